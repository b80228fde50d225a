// Python classes of the volatility estimators: the range-based estimators
// (Parkinson, Garman-Klass, Rogers-Satchell, Yang-Zhang), the volatility
// models (EWMA, GARCH(1,1)), the return-based measures (historical and
// realized volatility, bipower variation, the jump indicator), volatility of
// volatility and the volatility cone.
#include "bindings/python/frame.hpp"
#include "indicators/volatility/bipower_variation.hpp"
#include "indicators/volatility/historical_volatility.hpp"
#include "indicators/volatility/jump_indicator.hpp"
#include "indicators/volatility/range_volatility.hpp"
#include "indicators/volatility/realized_volatility.hpp"
#include "indicators/volatility/volatility_cone.hpp"
#include "indicators/volatility/volatility_models.hpp"
#include "indicators/volatility/volatility_of_volatility.hpp"
#include "indicators/volatility/yang_zhang.hpp"

namespace qx::py {

namespace {
// The HL strings are used only by ParkinsonVolatility. The OHLC strings serve Garman-Klass,
// Rogers-Satchell and Yang-Zhang.
constexpr const char* HL_DOC = "Batch over input columns high, low (both equal length).";
constexpr const char* OHLC_DOC = "Batch over input columns open, high, low, close (all equal length).";
constexpr const char* HL_SIG = "batch($self, high, low)";
constexpr const char* OHLC_SIG = "batch($self, open, high, low, close)";
constexpr const char* HL_LENGTH = "high and low must be equal length";
constexpr const char* OHLC_LENGTH = "open, high, low, close must be equal length";
}  // namespace

// The three range estimators below share RangeVolState and range_vol_state_new, so they accept the
// same period and trading_periods arguments and expose the same "periods" getter. They differ only
// in their update and batch functions. Parkinson alone batches over high and low without open and
// close.
QX_CLASS(ParkinsonVolatility) {
    return ClassDef<"ParkinsonVolatility", RangeVolState>("ParkinsonVolatility(period=20, trading_periods=252)")
        .constructor<&range_vol_state_new>()
        .update<&parkinson_update_candle>()
        .batch<&parkinson_batch>(HL_SIG, HL_DOC, HL_LENGTH)
        .getter<&RangeVolState::periods>("periods")
        .repr_params<&RangeVolState::period, &RangeVolState::trading_periods>()
        .build();
}

// Garman-Klass needs all four OHLC columns, so it uses the OHLC signature and length requirement.
QX_CLASS(GarmanKlassVolatility) {
    return ClassDef<"GarmanKlassVolatility", RangeVolState>("GarmanKlassVolatility(period=20, trading_periods=252)")
        .constructor<&range_vol_state_new>()
        .update<&garman_klass_update_candle>()
        .batch<&garman_klass_batch>(OHLC_SIG, OHLC_DOC, OHLC_LENGTH)
        .getter<&RangeVolState::periods>("periods")
        .repr_params<&RangeVolState::period, &RangeVolState::trading_periods>()
        .build();
}

// Rogers-Satchell uses the shared range state and OHLC columns like Garman-Klass; only its update
// and batch functions differ.
QX_CLASS(RogersSatchellVolatility) {
    return ClassDef<"RogersSatchellVolatility", RangeVolState>(
               "RogersSatchellVolatility(period=20, trading_periods=252)")
        .constructor<&range_vol_state_new>()
        .update<&rogers_satchell_update_candle>()
        .batch<&rogers_satchell_batch>(OHLC_SIG, OHLC_DOC, OHLC_LENGTH)
        .getter<&RangeVolState::periods>("periods")
        .repr_params<&RangeVolState::period, &RangeVolState::trading_periods>()
        .build();
}

// Yang-Zhang has its own state and, besides periods, a read-only "k" getter. k is not among the
// constructor arguments in the docstring.
QX_CLASS(YangZhangVolatility) {
    return ClassDef<"YangZhangVolatility", YangZhangState>("YangZhangVolatility(period=20, trading_periods=252)")
        .constructor<&yang_zhang_state_new>()
        .update<&yang_zhang_update_candle>()
        .batch<&yang_zhang_batch>(OHLC_SIG, OHLC_DOC, OHLC_LENGTH)
        .getter<&YangZhangState::periods>("periods")
        .getter<&YangZhangState::k>("k")
        .repr_params<&YangZhangState::period, &YangZhangState::trading_periods>()
        .build();
}

// The trailing underscore in lambda_ exists because lambda is a Python keyword and cannot be used
// as a keyword argument name. No repr_params are registered, so the parameter does not appear in
// the repr.
QX_CLASS(EwmaVolatility) {
    return ClassDef<"EwmaVolatility", EwmaVolatilityState>("EwmaVolatility(lambda_=0.94)")
        .constructor<&ewma_volatility_state_new>()
        .update<&ewma_volatility_update>()
        .batch<&ewma_volatility_batch>()
        .batch_fast()
        .getter<&EwmaVolatilityState::lambda_>("lambda_")
        .getter<&EwmaVolatilityState::value>("value")
        .build();
}

// With the defaults, alpha + beta = 0.98. In the standard GARCH(1,1) model the long-run variance
// is omega / (1 − alpha − beta) = 0.000002 / 0.02 = 0.0001.
QX_CLASS(Garch11) {
    return ClassDef<"Garch11", Garch11State>("Garch11(omega=0.000002, alpha=0.1, beta=0.88)")
        .constructor<&garch11_state_new>()
        .update<&garch11_update>()
        .batch<&garch11_batch>()
        .batch_fast()
        .getter<&Garch11State::params>("params")
        .getter<&Garch11State::unconditional_variance>("unconditional_variance")
        .getter<&Garch11State::value>("value")
        .build();
}

// HistoricalVolatility takes the same period and trading_periods pair as the range estimators. It
// batches a single series and adds batch_fast() and a value getter.
QX_CLASS(HistoricalVolatility) {
    return ClassDef<"HistoricalVolatility", HistoricalVolatilityState>(
               "HistoricalVolatility(period=20, trading_periods=252)")
        .constructor<&historical_volatility_state_new>()
        .update<&historical_volatility_update>()
        .batch<&historical_volatility_batch>()
        .batch_fast()
        .getter<&HistoricalVolatilityState::periods>("periods")
        .getter<&HistoricalVolatilityState::value>("value")
        .repr_params<&HistoricalVolatilityState::period, &HistoricalVolatilityState::trading_periods>()
        .build();
}

// RealizedVolatility takes only a period and has no value getter.
QX_CLASS(RealizedVolatility) {
    return ClassDef<"RealizedVolatility", RealizedVolatilityState>("RealizedVolatility(period=20)")
        .constructor<&realized_volatility_state_new>()
        .update<&realized_volatility_update>()
        .batch<&realized_volatility_batch>()
        .batch_fast()
        .getter<&RealizedVolatilityState::period>("period")
        .repr_params<&RealizedVolatilityState::period>()
        .build();
}

// JumpIndicator is the only class in this file whose threshold is both a getter and a repr field.
QX_CLASS(JumpIndicator) {
    return ClassDef<"JumpIndicator", JumpIndicatorState>("JumpIndicator(period=20, threshold=3.0)")
        .constructor<&jump_indicator_state_new>()
        .update<&jump_indicator_update>()
        .batch<&jump_indicator_batch>()
        .batch_fast()
        .getter<&JumpIndicatorState::period>("period")
        .getter<&JumpIndicatorState::threshold>("threshold")
        .repr_params<&JumpIndicatorState::period, &JumpIndicatorState::threshold>()
        .build();
}

// BipowerVariation follows the RealizedVolatility pattern, with only a period.
QX_CLASS(BipowerVariation) {
    return ClassDef<"BipowerVariation", BipowerVariationState>("BipowerVariation(period=20)")
        .constructor<&bipower_variation_state_new>()
        .update<&bipower_variation_update>()
        .batch<&bipower_variation_batch>()
        .batch_fast()
        .getter<&BipowerVariationState::period>("period")
        .repr_params<&BipowerVariationState::period>()
        .build();
}

// VolatilityOfVolatility has two window arguments, both defaulting to 20. They are read together
// through "windows", and no repr_params are registered.
QX_CLASS(VolatilityOfVolatility) {
    return ClassDef<"VolatilityOfVolatility", VolatilityOfVolatilityState>(
               "VolatilityOfVolatility(vol_window=20, vov_window=20)")
        .constructor<&volatility_of_volatility_state_new>()
        .update<&volatility_of_volatility_update>()
        .batch<&volatility_of_volatility_batch>()
        .batch_fast()
        .getter<&VolatilityOfVolatilityState::windows>("windows")
        .getter<&VolatilityOfVolatilityState::value>("value")
        .build();
}

// VolatilityCone batches over high, low and close with an empty doc. Its window and lookback are
// read through one "windows" getter, with no repr_params.
QX_CLASS(VolatilityCone) {
    return ClassDef<"VolatilityCone", VolatilityConeState>("VolatilityCone(window=20, lookback=60)")
        .constructor<&volatility_cone_state_new>()
        .update<&volatility_cone_update>()
        .batch<&volatility_cone_batch>("batch($self, high, low, close)", "", "high, low, close must be equal length")
        .getter<&VolatilityConeState::windows>("windows")
        .build();
}

}  // namespace qx::py
