// Python classes of the RSI variants: RMI, IMI, TII, DynamicMomentumIndex,
// RSX, LaguerreRSI and ADAPTIVERSI.
#include "bindings/python/frame.hpp"
#include "indicators/momentum/adaptive_rsi.hpp"
#include "indicators/momentum/dynamic_momentum_index.hpp"
#include "indicators/momentum/intraday_momentum_index.hpp"
#include "indicators/momentum/laguerre_rsi.hpp"
#include "indicators/momentum/rmi.hpp"
#include "indicators/momentum/rsx.hpp"
#include "indicators/momentum/tii.hpp"

namespace qx::py {

// `period` has no default in the signature. The batch comes from imi_update over open, high, low
// and close through candle_batch_local, and the class has no repr.
QX_CLASS(IMI) {
    return ClassDef<"IMI", ImiState>("IMI(period)")
        .constructor<&imi_state_new>()
        .update<&imi_update>()
        .candle_batch_local<Columns::OpenHighLowClose, &imi_update>(
            "Batch over open/high/low/close input columns (the IMI needs the open).")
        .getter<&ImiState::period>("period")
        .build();
}

// gamma is the only parameter, exposed both as a getter and in the repr.
QX_CLASS(LaguerreRSI) {
    return ClassDef<"LaguerreRSI", LaguerreRsiState>("LaguerreRSI(gamma=0.5)")
        .constructor<&laguerre_rsi_state_new>()
        .update<&laguerre_rsi_update>()
        .batch<&laguerre_rsi_batch>()
        .batch_fast()
        .getter<&LaguerreRsiState::gamma>("gamma")
        .repr_params<&LaguerreRsiState::gamma>()
        .build();
}

// Both `period` and `momentum` are required, since the signature gives them no defaults.
QX_CLASS(RMI) {
    return ClassDef<"RMI", RmiState>("RMI(period, momentum)")
        .constructor<&rmi_state_new>()
        .update<&rmi_update>()
        .batch<&rmi_batch>()
        .batch_fast()
        .getter<&RmiState::period>("period")
        .getter<&RmiState::momentum>("momentum")
        .repr_params<&RmiState::period, &RmiState::momentum>()
        .build();
}

// TII exposes periods and value. Its repr lists sma_period and then dev_period.
QX_CLASS(TII) {
    return ClassDef<"TII", TiiState>("TII(sma_period=60, dev_period=30)")
        .constructor<&tii_state_new>()
        .update<&tii_update>()
        .batch<&tii_batch>()
        .batch_fast()
        .getter<&TiiState::periods>("periods")
        .getter<&TiiState::value>("value")
        .repr_params<&TiiState::sma_period, &TiiState::dev_period>()
        .build();
}

// The getter is named `length` while the signature says `period`. The repr comes from rsx_repr
// rather than repr_params.
QX_CLASS(RSX) {
    return ClassDef<"RSX", RsxState>("RSX(period=14)")
        .constructor<&rsx_state_new>()
        .update<&rsx_update>()
        .batch<&rsx_batch>()
        .batch_fast()
        .getter<&RsxState::length>("length")
        .repr<&rsx_repr>()
        .build();
}

// The Python name DynamicMomentumIndex is bound to DmiState and the dmi_* functions.
QX_CLASS(DynamicMomentumIndex) {
    return ClassDef<"DynamicMomentumIndex", DmiState>("DynamicMomentumIndex(period=14)")
        .constructor<&dmi_state_new>()
        .update<&dmi_update>()
        .batch<&dmi_batch>()
        .batch_fast()
        .getter<&DmiState::period>("period")
        .repr_params<&DmiState::period>()
        .build();
}

// The .name call adds AdaptiveRsi to the catalogue key ADAPTIVERSI, the same pattern as
// ADAPTIVECCI.
QX_CLASS(ADAPTIVERSI) {
    return ClassDef<"ADAPTIVERSI", AdaptiveRsiState>("ADAPTIVERSI(period=14)")
        .constructor<&adaptive_rsi_state_new>()
        .update<&adaptive_rsi_update>()
        .batch<&adaptive_rsi_batch>()
        .batch_fast()
        .getter<&AdaptiveRsiState::period>("period")
        .name<"AdaptiveRsi">()
        .repr_params<&AdaptiveRsiState::period>()
        .build();
}

}  // namespace qx::py
