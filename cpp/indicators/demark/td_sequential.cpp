/*
 * Builds the bar window shared by the countdown studies after checking each parameter, then wraps
 * it in a TD sequential state. That state starts with zero counts and no qualifier.
 */
#include "indicators/demark/td_sequential.hpp"

#include "core/period.hpp"

namespace qx {

Result<TdCountdownWindow> td_countdown_window_new(std::uint64_t setup_lookback, std::uint64_t setup_target,
                                                  std::uint64_t countdown_lookback, std::uint64_t countdown_target) {
    // The first zero parameter, in argument order, decides which error is returned.
    for (std::uint64_t v : {setup_lookback, setup_target, countdown_lookback, countdown_target})
        if (auto e = check_nonzero(v)) return *e;
    TdCountdownWindow s;
    s.setup_lookback = setup_lookback;
    s.setup_target = setup_target;
    s.countdown_lookback = countdown_lookback;
    s.countdown_target = countdown_target;
    // w is the larger lookback, so ago(n) = bars[w - n] stays in range for both lookbacks. Setup 4
    // and countdown 2 give w = 4, with ago(4) at index 0 and ago(2) at index 2.
    s.w = setup_lookback > countdown_lookback ? setup_lookback : countdown_lookback;
    checked_add(s.w, 1);  // the warm-up count must be representable
    s.bars = WindowRing<TdBar>(s.w);
    return s;
}

Result<TdSequentialState> td_sequential_state_new(std::uint64_t setup_lookback, std::uint64_t setup_target,
                                                  std::uint64_t countdown_lookback, std::uint64_t countdown_target) {
    auto w = td_countdown_window_new(setup_lookback, setup_target, countdown_lookback, countdown_target);
    if (!w.ok()) return w.error();
    TdSequentialState s;
    s.win = std::move(w).value();
    return s;
}

}  // namespace qx
