// Normalised average true range: the ATR as a percentage of the close.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "indicators/volatility/atr.hpp"

namespace qx {

struct NatrState {
    AtrState atr;
    std::optional<double> last_value;

    bool is_ready() const { return last_value.has_value(); }
    std::uint64_t warmup_period() const { return atr.period; }
    std::uint64_t period() const { return atr.period; }
    std::optional<double> value() const { return last_value; }
    void reset() {
        atr.reset();
        last_value.reset();
    }
};

Result<NatrState> natr_state_new(std::uint64_t period);

// (atr * 100) / close, the product rounded first; a zero close gives 0.0.
inline std::optional<double> natr_update(NatrState& s, const Candle& c) {
    const std::optional<double> a = atr_update(s.atr, c.high, c.low, c.close);
    if (!a) return std::nullopt;
    const double v = c.close == 0.0 ? 0.0 : (*a * 100.0) / c.close;
    s.last_value = v;
    return v;
}

// The column batch of NATR: row i is what natr_update gives for the candle
// (close, high, low, close, volume 0), NaN where it gives nothing. The rows
// before the first candle that fails are taken; that candle's first failing
// check is the error, with the state as the step leaves it after those rows.
// Columns are equally long (the caller checked, with its own text).
Status natr_column_batch(NatrState& s, std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::span<double> out);

}  // namespace qx
