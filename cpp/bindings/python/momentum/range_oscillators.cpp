// Python classes of the range oscillators: the stochastic family (Stochastic,
// WilliamsR, SMI, KasePermissionStochastic), the CCI family (CCI,
// StochasticCCI, ADAPTIVECCI), UltimateOscillator and BalanceOfPower.
#include <array>
#include <cstdint>

#include "bindings/python/frame.hpp"
#include "core/candle_columns.hpp"
#include "indicators/momentum/adaptive_cci.hpp"
#include "indicators/momentum/balance_of_power.hpp"
#include "indicators/momentum/cci.hpp"
#include "indicators/momentum/kase_permission_stochastic.hpp"
#include "indicators/momentum/smi.hpp"
#include "indicators/momentum/stochastic.hpp"
#include "indicators/momentum/ultimate_oscillator.hpp"
#include "indicators/momentum/williams_r.hpp"

namespace qx::py {
namespace {
// Call signature shared by Stochastic, WilliamsR, SMI, KasePermissionStochastic and
// UltimateOscillator.
constexpr const char* HLC_BATCH = "batch($self, high, low, close)";
// Length-mismatch message passed as the batch's third argument. SMI spells its message differently
// and does not use this constant.
constexpr const char* HLC_EQUAL = "high, low, close must be equal length";
}  // namespace

// The stochastic classes take three input columns and register no batch_fast. The empty second
// argument leaves the batch docstring text empty.
QX_CLASS(Stochastic) {
    return ClassDef<"Stochastic", StochasticState>("Stochastic(k_period=14, d_period=3)")
        .constructor<&stochastic_state_new>()
        .update<&stochastic_update>()
        .batch<&stochastic_batch>(HLC_BATCH, "", HLC_EQUAL)
        .getter<&StochasticState::periods>("periods")
        .repr_params<&StochasticState::k_period, &StochasticState::d_period>()
        .build();
}

// WilliamsR registers no getters and no repr parameters, only construction, update and batch.
QX_CLASS(WilliamsR) {
    return ClassDef<"WilliamsR", WilliamsRState>("WilliamsR(period=14)")
        .constructor<&williams_r_state_new>()
        .update<&williams_r_update>()
        .batch<&williams_r_batch>(HLC_BATCH, "", HLC_EQUAL)
        .build();
}

// The repr lists period, d_period and d2_period, the same order as the signature.
QX_CLASS(SMI) {
    return ClassDef<"SMI", SmiState>("SMI(period=5, d_period=3, d2_period=3)")
        .constructor<&smi_state_new>()
        .update<&smi_update>()
        .batch<&smi_batch>(HLC_BATCH, "", "high, low and close must be equal length")
        .repr_params<&SmiState::period, &SmiState::d_period, &SmiState::d2_period>()
        .build();
}

// Like WilliamsR, this class has no getters and no repr parameters.
QX_CLASS(KasePermissionStochastic) {
    return ClassDef<"KasePermissionStochastic", KasePermissionStochasticState>(
               "KasePermissionStochastic(length=9, smooth=3)")
        .constructor<&kase_permission_stochastic_state_new>()
        .update<&kase_permission_stochastic_update>()
        .batch<&kase_permission_stochastic_batch>(HLC_BATCH, "", HLC_EQUAL)
        .build();
}

// CCI has no separate batch function. candle_batch builds one from cci_update over the
// HighLowClose columns, so batch and update compute each bar through the same path.
QX_CLASS(CCI) {
    return ClassDef<"CCI", CciState>("CCI(period=20)")
        .constructor<&cci_state_new>()
        .update<&cci_update>()
        .candle_batch<Columns::HighLowClose, &cci_update>()
        .getter<&CciState::period>("period")
        .repr_params<&CciState::period>()
        .build();
}

// Uses the same candle_batch pattern as CCI, with stochastic_cci_update as the per-bar step.
QX_CLASS(StochasticCCI) {
    return ClassDef<"StochasticCCI", StochasticCciState>("StochasticCCI(period=14)")
        .constructor<&stochastic_cci_state_new>()
        .update<&stochastic_cci_update>()
        .candle_batch<Columns::HighLowClose, &stochastic_cci_update>()
        .getter<&StochasticCciState::period>("period")
        .repr_params<&StochasticCciState::period>()
        .build();
}

// Uses the same candle_batch pattern as CCI. The .name call adds the separate name AdaptiveCci to
// the catalogue key ADAPTIVECCI.
QX_CLASS(ADAPTIVECCI) {
    return ClassDef<"ADAPTIVECCI", AdaptiveCciState>("ADAPTIVECCI(period=20)")
        .constructor<&adaptive_cci_state_new>()
        .update<&adaptive_cci_update>()
        .candle_batch<Columns::HighLowClose, &adaptive_cci_update>()
        .getter<&AdaptiveCciState::period>("period")
        .name<"AdaptiveCci">()
        .repr_params<&AdaptiveCciState::period>()
        .build();
}

// The "value" getter reads last_value. The repr lists short, mid and long periods, the same order
// as the constructor.
QX_CLASS(UltimateOscillator) {
    return ClassDef<"UltimateOscillator", UltimateOscillatorState>("UltimateOscillator(short=7, mid=14, long=28)")
        .constructor<&ultimate_oscillator_state_new>()
        .update<&ultimate_oscillator_update>()
        .batch<&ultimate_oscillator_batch>(HLC_BATCH, "", HLC_EQUAL)
        .getter<&UltimateOscillatorState::periods>("periods")
        .getter<&UltimateOscillatorState::last_value>("value")
        .repr_params<&UltimateOscillatorState::short_period, &UltimateOscillatorState::mid_period,
                     &UltimateOscillatorState::long_period>()
        .build();
}

// Open comes first in the four batch columns. The signature takes no constructor arguments, and
// repr_params has an empty list.
QX_CLASS(BalanceOfPower) {
    return ClassDef<"BalanceOfPower", BalanceOfPowerState>("BalanceOfPower()")
        .constructor<&balance_of_power_state_new>()
        .update<&balance_of_power_update>()
        .batch<&balance_of_power_batch>("batch($self, open, high, low, close)",
                                        "Batch over input columns open, high, low, close (all equal length).",
                                        "open, high, low, close must be equal length")
        .repr_params<>()
        .build();
}

}  // namespace qx::py
