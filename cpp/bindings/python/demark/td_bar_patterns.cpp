// Python classes of the TD bar patterns.
#include "bindings/python/frame.hpp"
#include "indicators/demark/td_bar_patterns.hpp"

namespace qx::py {

// The two-bar patterns share TwoBarState; repr_params with no members lists no fields, so the repr
// carries the class name alone.
QX_CLASS(TDClop) {
    return ClassDef<"TDClop", TwoBarState>("TDClop()")
        .constructor<&two_bar_state_new>()
        .update<&td_clop_step>()
        .candle_batch<Columns::OpenHighLowClose, &td_clop_step>()
        .repr_params<>()
        .build();
}

QX_CLASS(TDClopwin) {
    return ClassDef<"TDClopwin", TwoBarState>("TDClopwin()")
        .constructor<&two_bar_state_new>()
        .update<&td_clopwin_step>()
        .candle_batch<Columns::OpenHighLowClose, &td_clopwin_step>()
        .repr_params<>()
        .build();
}

// Each class here runs one step for update and for every batch row, so both paths give the same
// values.
QX_CLASS(TDCamouflage) {
    return ClassDef<"TDCamouflage", TwoBarState>("TDCamouflage()")
        .constructor<&two_bar_state_new>()
        .update<&td_camouflage_step>()
        .candle_batch<Columns::OpenHighLowClose, &td_camouflage_step>()
        .repr_params<>()
        .build();
}

QX_CLASS(TDPropulsion) {
    return ClassDef<"TDPropulsion", TwoBarState>("TDPropulsion()")
        .constructor<&two_bar_state_new>()
        .update<&td_propulsion_step>()
        .candle_batch<Columns::OpenHighLowClose, &td_propulsion_step>()
        .repr_params<>()
        .build();
}

// TDOpen adds no repr slot, so its repr is Python's default object repr.
QX_CLASS(TDOpen) {
    return ClassDef<"TDOpen", TwoBarState>("TDOpen()")
        .constructor<&two_bar_state_new>()
        .update<&td_open_step>()
        .candle_batch<Columns::OpenHighLowClose, &td_open_step>()
        .build();
}

// TDTrap and TDDifferential keep three bars of history in ThreeBarState, made by
// three_bar_state_new.
QX_CLASS(TDTrap) {
    return ClassDef<"TDTrap", ThreeBarState>("TDTrap()")
        .constructor<&three_bar_state_new>()
        .update<&td_trap_step>()
        .candle_batch<Columns::OpenHighLowClose, &td_trap_step>()
        .repr_params<>()
        .build();
}

QX_CLASS(TDDifferential) {
    return ClassDef<"TDDifferential", ThreeBarState>("TDDifferential()")
        .constructor<&three_bar_state_new>()
        .update<&td_differential_step>()
        .candle_batch<Columns::HighLowClose, &td_differential_step>()
        .build();
}

}  // namespace qx::py
