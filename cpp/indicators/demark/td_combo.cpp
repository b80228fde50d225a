/*
 * Builds a TD combo state by running the four parameters through the shared countdown window
 * constructor and passing any error on unchanged.
 */
#include "indicators/demark/td_combo.hpp"

namespace qx {

Result<TdComboState> td_combo_state_new(std::uint64_t setup_lookback, std::uint64_t setup_target,
                                        std::uint64_t countdown_lookback, std::uint64_t countdown_target) {
    auto w = td_countdown_window_new(setup_lookback, setup_target, countdown_lookback, countdown_target);
    if (!w.ok()) return w.error();
    TdComboState s;
    s.win = std::move(w).value();
    return s;
}

}  // namespace qx
