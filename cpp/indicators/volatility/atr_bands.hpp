// Bands at multiplier x ATR around the close. The band formula and the
// multiplier rule here are shared by the other ATR channels (StarcBands,
// Keltner).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/volatility/atr.hpp"

namespace qx {

// (centre + d, centre, centre - d) with the half-width d = atr * multiplier
// rounded once.
inline std::array<double, 3> atr_band(double centre, double atr, double multiplier) {
    const double d = atr * multiplier;
    return {centre + d, centre, centre - d};
}

// A channel around `centre`: for an average of the close the caller has
// stepped the average already (it steps on every candle, first); the ATR
// steps here. A triple once both give a value.
inline std::optional<std::array<double, 3>> average_band(std::optional<double> centre, AtrState& atr,
                                                         const Candle& c, double multiplier) {
    const std::optional<double> a = atr_update(atr, c.high, c.low, c.close);
    if (!centre || !a) return std::nullopt;
    return atr_band(*centre, *a, multiplier);
}

struct AtrBandsState {
    AtrState atr;
    double multiplier = 0.0;

    bool is_ready() const { return atr.seeded; }
    std::uint64_t warmup_period() const { return atr.period; }
    void reset() { atr.reset(); }
};

// The multiplier is tested before the period.
Result<AtrBandsState> atr_bands_state_new(std::uint64_t period, double multiplier);

// Centred on the candle's own close.
inline std::optional<std::array<double, 3>> atr_bands_update(AtrBandsState& s, const Candle& c) {
    return average_band(c.close, s.atr, c, s.multiplier);
}

// The column batch of AtrBands: row i is what atr_bands_update gives for the
// candle (close, high, low, close, volume 0), NaN rows where it gives nothing.
// The rows before the first candle that fails are taken; that candle's first
// failing check is the error. Columns are equally long (the caller checked).
Status atr_bands_column_batch(AtrBandsState& s, std::span<const double> high, std::span<const double> low,
                              std::span<const double> close, Rows<3> out);

}  // namespace qx
