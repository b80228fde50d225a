// Python classes of the trailing stops and exits: SuperTrend, the ATR stops
// (AtrTrailingStop, VoltyStop, YoyoExit, AtrRatchet), ChandelierExit,
// ModifiedMaStop, ChandeKrollStop, KaseDevStop, ElderSafeZone, the price
// stops (PercentageTrailingStop, StepTrailingStop, RenkoTrailingStop),
// TimeBasedStop and Nrtr.
#include "bindings/python/frame.hpp"
#include "indicators/trend/atr_trailing_stops.hpp"
#include "indicators/trend/chande_kroll.hpp"
#include "indicators/trend/chandelier.hpp"
#include "indicators/trend/elder_safezone.hpp"
#include "indicators/trend/kase_devstop.hpp"
#include "indicators/trend/modified_ma_stop.hpp"
#include "indicators/trend/nrtr.hpp"
#include "indicators/trend/supertrend.hpp"
#include "indicators/trend/time_based_stop.hpp"
#include "indicators/trend/trailing_stops.hpp"

namespace qx::py {
namespace {
// These texts have internal linkage. VALUE_DIRECTION_DOC is the batch docstring for six classes:
// SuperTrend, KaseDevStop, ElderSafeZone, AtrRatchet, Nrtr and ModifiedMaStop.
constexpr const char* HLC_BATCH = "batch($self, high, low, close)";
constexpr const char* HLC_EQUAL = "high, low, close must be equal length";
constexpr const char* VALUE_DIRECTION_DOC =
    "Batch over input columns high, low, close. Returns shape `(n, 2)` with\n"
    "columns `[value, direction]`; warmup rows are `NaN`.";
}  // namespace

QX_CLASS(SuperTrend) {
    // The getter exposes a single params member, while the repr prints atr_period and multiplier
    // as separate fields. That params-getter / separate-fields split repeats for most stops below.
    return ClassDef<"SuperTrend", SuperTrendState>("SuperTrend(atr_period=10, multiplier=3.0)")
        .constructor<&supertrend_state_new>()
        .update<&supertrend_update>()
        .batch<&supertrend_batch>(HLC_BATCH, VALUE_DIRECTION_DOC, HLC_EQUAL)
        .getter<&SuperTrendState::params>("params")
        .repr_params<&SuperTrendState::atr_period, &SuperTrendState::multiplier>()
        .build();
}

QX_CLASS(ChandelierExit) {
    // ChandelierExit's two batch columns are both stop levels, long and short, rather than a value
    // and a direction, so it passes its own docstring.
    return ClassDef<"ChandelierExit", ChandelierExitState>("ChandelierExit(period=22, multiplier=3.0)")
        .constructor<&chandelier_exit_state_new>()
        .update<&chandelier_exit_update>()
        .batch<&chandelier_exit_batch>(HLC_BATCH,
                                       "Batch over input columns high, low, close. Returns shape `(n, 2)` with\n"
                                       "columns `[long_stop, short_stop]`; warmup rows are `NaN`.",
                                       HLC_EQUAL)
        .getter<&ChandelierExitState::params>("params")
        .repr_params<&ChandelierExitState::period, &ChandelierExitState::multiplier>()
        .build();
}

QX_CLASS(ChandeKrollStop) {
    // There are three parameters: atr_period, atr_multiplier and stop_period, printed in that
    // order. The two batch columns are the long and short stops.
    return ClassDef<"ChandeKrollStop", ChandeKrollState>(
               "ChandeKrollStop(atr_period=10, atr_multiplier=1.0, stop_period=9)")
        .constructor<&chande_kroll_state_new>()
        .update<&chande_kroll_update>()
        .batch<&chande_kroll_batch>(HLC_BATCH,
                                    "Batch over input columns high, low, close. Returns shape `(n, 2)` with\n"
                                    "columns `[stop_long, stop_short]`; warmup rows are `NaN`.",
                                    HLC_EQUAL)
        .getter<&ChandeKrollState::params>("params")
        .repr_params<&ChandeKrollState::atr_period, &ChandeKrollState::atr_multiplier,
                     &ChandeKrollState::stop_period>()
        .build();
}

QX_CLASS(AtrTrailingStop) {
    // AtrTrailingStop's batch docstring does not describe the output shape, unlike the
    // value/direction stops.
    return ClassDef<"AtrTrailingStop", AtrTrailingStopState>("AtrTrailingStop(atr_period=14, multiplier=3.0)")
        .constructor<&atr_trailing_stop_state_new>()
        .update<&atr_trailing_stop_update>()
        .batch<&atr_trailing_stop_batch>(HLC_BATCH, "Batch over input columns high, low, close (all equal length).",
                                         HLC_EQUAL)
        .getter<&AtrTrailingStopState::params>("params")
        .repr_params<&AtrTrailingStopState::atr_period, &AtrTrailingStopState::multiplier>()
        .build();
}

QX_CLASS(VoltyStop) {
    // VoltyStop passes an empty batch docstring. It has the same two parameters as
    // AtrTrailingStop, with a default multiplier of 2.0.
    return ClassDef<"VoltyStop", VoltyStopState>("VoltyStop(atr_period=14, multiplier=2.0)")
        .constructor<&volty_stop_state_new>()
        .update<&volty_stop_update>()
        .batch<&volty_stop_batch>(HLC_BATCH, "", HLC_EQUAL)
        .getter<&VoltyStopState::params>("params")
        .repr_params<&VoltyStopState::atr_period, &VoltyStopState::multiplier>()
        .build();
}

QX_CLASS(YoyoExit) {
    // YoyoExit exposes in_trade as a property beside params, but the repr prints only atr_period
    // and multiplier.
    return ClassDef<"YoyoExit", YoyoExitState>("YoyoExit(atr_period=14, multiplier=2.0)")
        .constructor<&yoyo_exit_state_new>()
        .update<&yoyo_exit_update>()
        .batch<&yoyo_exit_batch>(HLC_BATCH, "", HLC_EQUAL)
        .getter<&YoyoExitState::params>("params")
        .getter<&YoyoExitState::in_trade>("in_trade")
        .repr_params<&YoyoExitState::atr_period, &YoyoExitState::multiplier>()
        .build();
}

QX_CLASS(PercentageTrailingStop) {
    // The three price stops share TrailingStopState and trailing_stop_state_new. The one field,
    // parameter, is exposed under a different Python name in each: percent here, then step_size
    // and block_size. The batch takes no signature or length text and is followed by batch_fast.
    return ClassDef<"PercentageTrailingStop", TrailingStopState>("PercentageTrailingStop(percent=5.0)")
        .constructor<&trailing_stop_state_new>()
        .update<&percentage_trailing_stop_update>()
        .batch<&percentage_trailing_stop_batch>()
        .batch_fast()
        .getter<&TrailingStopState::parameter>("percent")
        .repr_params<&TrailingStopState::parameter>()
        .build();
}

QX_CLASS(StepTrailingStop) {
    // Same state and constructor as PercentageTrailingStop. Here parameter is exposed and printed
    // as step_size.
    return ClassDef<"StepTrailingStop", TrailingStopState>("StepTrailingStop(step_size=1.0)")
        .constructor<&trailing_stop_state_new>()
        .update<&step_trailing_stop_update>()
        .batch<&step_trailing_stop_batch>()
        .batch_fast()
        .getter<&TrailingStopState::parameter>("step_size")
        .repr_params<&TrailingStopState::parameter>()
        .build();
}

QX_CLASS(RenkoTrailingStop) {
    // Same state and constructor again, with parameter exposed and printed as block_size.
    return ClassDef<"RenkoTrailingStop", TrailingStopState>("RenkoTrailingStop(block_size=1.0)")
        .constructor<&trailing_stop_state_new>()
        .update<&renko_trailing_stop_update>()
        .batch<&renko_trailing_stop_batch>()
        .batch_fast()
        .getter<&TrailingStopState::parameter>("block_size")
        .repr_params<&TrailingStopState::parameter>()
        .build();
}

QX_CLASS(KaseDevStop) {
    // dev is a double beside the integer period. The repr prints both, and the batch uses the
    // value/direction docstring.
    return ClassDef<"KaseDevStop", KaseDevStopState>("KaseDevStop(period=30, dev=1.0)")
        .constructor<&kase_devstop_state_new>()
        .update<&kase_devstop_update>()
        .batch<&kase_devstop_batch>(HLC_BATCH, VALUE_DIRECTION_DOC, HLC_EQUAL)
        .getter<&KaseDevStopState::params>("params")
        .repr_params<&KaseDevStopState::period, &KaseDevStopState::dev>()
        .build();
}

QX_CLASS(ElderSafeZone) {
    // coeff is a double beside period, printed after it.
    return ClassDef<"ElderSafeZone", ElderSafeZoneState>("ElderSafeZone(period=14, coeff=2.0)")
        .constructor<&elder_safezone_state_new>()
        .update<&elder_safezone_update>()
        .batch<&elder_safezone_batch>(HLC_BATCH, VALUE_DIRECTION_DOC, HLC_EQUAL)
        .getter<&ElderSafeZoneState::params>("params")
        .repr_params<&ElderSafeZoneState::period, &ElderSafeZoneState::coeff>()
        .build();
}

QX_CLASS(AtrRatchet) {
    // There are three parameters: the ATR period, the starting multiplier and its increment. The
    // repr prints all three in that order.
    return ClassDef<"AtrRatchet", AtrRatchetState>("AtrRatchet(atr_period=14, start_mult=4.0, increment=0.1)")
        .constructor<&atr_ratchet_state_new>()
        .update<&atr_ratchet_update>()
        .batch<&atr_ratchet_batch>(HLC_BATCH, VALUE_DIRECTION_DOC, HLC_EQUAL)
        .getter<&AtrRatchetState::params>("params")
        .repr_params<&AtrRatchetState::atr_period, &AtrRatchetState::start_mult, &AtrRatchetState::increment>()
        .build();
}

QX_CLASS(Nrtr) {
    // candle_batch receives nrtr_update itself with the HighLowClose column set, so the batch
    // reuses the per-bar update rather than a separate batch function. pct is the only parameter.
    return ClassDef<"Nrtr", NrtrState>("Nrtr(pct=2.0)")
        .constructor<&nrtr_state_new>()
        .update<&nrtr_update>()
        .candle_batch<Columns::HighLowClose, &nrtr_update>(VALUE_DIRECTION_DOC)
        .getter<&NrtrState::pct>("pct")
        .repr_params<&NrtrState::pct>()
        .build();
}

QX_CLASS(ModifiedMaStop) {
    // ModifiedMaStop exposes period directly rather than through a params getter.
    return ClassDef<"ModifiedMaStop", ModifiedMaStopState>("ModifiedMaStop(period=14)")
        .constructor<&modified_ma_stop_state_new>()
        .update<&modified_ma_stop_update>()
        .batch<&modified_ma_stop_batch>(HLC_BATCH, VALUE_DIRECTION_DOC, HLC_EQUAL)
        .getter<&ModifiedMaStopState::period>("period")
        .repr_params<&ModifiedMaStopState::period>()
        .build();
}

QX_CLASS(TimeBasedStop) {
    // candle_batch reuses time_based_stop_update over the high, low and close columns. The
    // docstring states that prices are ignored and the output counts bars; max_bars is the only
    // parameter.
    return ClassDef<"TimeBasedStop", TimeBasedStopState>("TimeBasedStop(max_bars=5)")
        .constructor<&time_based_stop_state_new>()
        .update<&time_based_stop_update>()
        .candle_batch<Columns::HighLowClose, &time_based_stop_update>(
            "Batch over input columns: high, low, close (all 1-D, equal length).\n"
            "Ignores price; counts bars. Returns progress in `[0, 1]`.")
        .getter<&TimeBasedStopState::max_bars>("max_bars")
        .repr_params<&TimeBasedStopState::max_bars>()
        .build();
}

}  // namespace qx::py
