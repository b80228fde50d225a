// Python classes of the average true range and what is built on it: ATR, the
// ratios NATR and VolatilityRatio, and the channels AtrBands, StarcBands and
// Keltner.
#include "bindings/python/frame.hpp"
#include "indicators/volatility/atr.hpp"
#include "indicators/volatility/atr_bands.hpp"
#include "indicators/volatility/keltner.hpp"
#include "indicators/volatility/natr.hpp"
#include "indicators/volatility/starc_bands.hpp"
#include "indicators/volatility/volatility_ratio.hpp"

namespace qx::py {
namespace {
// These three strings are shared by ATR, NATR, VolatilityRatio and AtrBands, which all batch over
// high, low and close.
constexpr const char* HLC_BATCH = "batch($self, high, low, close)";
constexpr const char* HLC_EQUAL = "high, low, close must be equal length";
constexpr const char* HLC_DOC = "Batch over input columns: high, low, close (all 1-D, equal length).";
}  // namespace

QX_CLASS(ATR) {
    return ClassDef<"ATR", AtrState>("ATR(period=14)")
        .constructor<&atr_state_new>()
        .update<&atr_update_candle>()
        .batch<&atr_column_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .batch_fast<&atr_column_batch_fast>("batch_fast($self, high, low, close)", "", HLC_EQUAL)
        .getter<&AtrState::period>("period")
        .repr_params<&AtrState::period>()
        .build();
}

// NATR mirrors ATR but has no fast batch, and it also exposes its last value. VolatilityRatio
// below exposes only the period.
QX_CLASS(NATR) {
    return ClassDef<"NATR", NatrState>("NATR(period=14)")
        .constructor<&natr_state_new>()
        .update<&natr_update>()
        .batch<&natr_column_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .getter<&NatrState::period>("period")
        .getter<&NatrState::value>("value")
        .repr_params<&NatrState::period>()
        .build();
}

QX_CLASS(VolatilityRatio) {
    return ClassDef<"VolatilityRatio", VolatilityRatioState>("VolatilityRatio(period=14)")
        .constructor<&volatility_ratio_state_new>()
        .update<&volatility_ratio_update>()
        .batch<&volatility_ratio_column_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .getter<&VolatilityRatioState::period>("period")
        .repr_params<&VolatilityRatioState::period>()
        .build();
}

// AtrBands registers no getters or repr_params, and its batch doc is empty.
QX_CLASS(AtrBands) {
    return ClassDef<"AtrBands", AtrBandsState>("AtrBands(period=14, multiplier=3.0)")
        .constructor<&atr_bands_state_new>()
        .update<&atr_bands_update>()
        .batch<&atr_bands_column_batch>(HLC_BATCH, "", HLC_EQUAL)
        .build();
}

// StarcBands has no dedicated batch function. candle_batch runs the high, low and close columns
// through the same starc_bands_update used for streaming, so batch and per-candle results come
// from one code path.
QX_CLASS(StarcBands) {
    return ClassDef<"StarcBands", StarcBandsState>("StarcBands(sma_period=6, atr_period=15, multiplier=2.0)")
        .constructor<&starc_bands_state_new>()
        .update<&starc_bands_update>()
        .candle_batch<Columns::HighLowClose, &starc_bands_update>()
        .build();
}

// Keltner takes separate EMA and ATR periods. Its update yields a three-tuple and its candle_batch
// an (n, 3) array in the same upper, middle, lower order. Like StarcBands, its batch reuses
// keltner_update. name<> supplies the extra string "KeltnerChannels".
QX_CLASS(Keltner) {
    return ClassDef<"Keltner", KeltnerState>("Keltner(ema_period=20, atr_period=10, multiplier=2.0)")
        .constructor<&keltner_state_new>()
        .update<&keltner_update>(nullptr, "Returns `(upper, middle, lower)` or None during warmup.")
        .candle_batch<Columns::HighLowClose, &keltner_update>("Returns shape `(n, 3)` for `[upper, middle, lower]`.")
        .name<"KeltnerChannels">()
        .build();
}

}  // namespace qx::py
