// Python classes of the TD setup studies: setup, sequential, countdown, combo,
// lines and risk level.
#include "bindings/python/frame.hpp"
#include "indicators/demark/td_combo.hpp"
#include "indicators/demark/td_countdown.hpp"
#include "indicators/demark/td_lines.hpp"
#include "indicators/demark/td_risk_level.hpp"
#include "indicators/demark/td_sequential.hpp"
#include "indicators/demark/td_setup.hpp"

namespace qx::py {

// value is read under a shared borrow. The repr takes its names from the constructor's parameters
// by position, so lookback and target must stay in the signature's order.
QX_CLASS(TDSetup) {
    return ClassDef<"TDSetup", TdSetupState>("TDSetup(lookback=4, target=9)")
        .constructor<&td_setup_state_new>()
        .update<&td_setup_step>()
        .candle_batch<Columns::HighLowClose, &td_setup_step>()
        .getter<&TdSetupState::value>("value")
        .repr_params<&TdSetupState::lookback, &TdSetupState::target>()
        .build();
}

// Three values per step, so batch returns an n by 3 Matrix.
QX_CLASS(TDSequential) {
    return ClassDef<"TDSequential", TdSequentialState>(
               "TDSequential(setup_lookback=4, setup_target=9, countdown_lookback=2, countdown_target=13)")
        .constructor<&td_sequential_state_new>()
        .update<&td_sequential_step>(nullptr, "Returns `(setup, countdown, direction)` or `None` during warmup.")
        .candle_batch<Columns::HighLowClose, &td_sequential_step>(
            "Batch returns shape `(n, 3)`: `[setup, countdown, direction]`.")
        .build();
}

// Reuses TdSequentialState and its constructor, so it takes the same four parameters as
// TDSequential; only the step differs.
QX_CLASS(TDCountdown) {
    return ClassDef<"TDCountdown", TdSequentialState>(
               "TDCountdown(setup_lookback=4, setup_target=9, countdown_lookback=2, countdown_target=13)")
        .constructor<&td_sequential_state_new>()
        .update<&td_countdown_step>()
        .candle_batch<Columns::HighLowClose, &td_countdown_step>()
        .build();
}

// Its own state, but the same four constructor parameters as TDSequential.
QX_CLASS(TDCombo) {
    return ClassDef<"TDCombo", TdComboState>(
               "TDCombo(setup_lookback=4, setup_target=9, countdown_lookback=2, countdown_target=13)")
        .constructor<&td_combo_state_new>()
        .update<&td_combo_step>()
        .candle_batch<Columns::HighLowClose, &td_combo_step>()
        .build();
}

// No repr_params here, so the repr is Python's default even though the constructor has parameters.
QX_CLASS(TDLines) {
    return ClassDef<"TDLines", TdLinesState>("TDLines(lookback=4, target=9)")
        .constructor<&td_lines_state_new>()
        .update<&td_lines_step>(nullptr,
                                "Returns `(resistance, support)` (with `NaN` for unset levels) or\n"
                                "`None` during warmup.")
        .candle_batch<Columns::HighLowClose, &td_lines_step>("Batch returns shape `(n, 2)`: `[resistance, support]`.")
        .build();
}

// Takes the same lookback and target as TDSetup but keeps its own state.
QX_CLASS(TDRiskLevel) {
    return ClassDef<"TDRiskLevel", TdRiskLevelState>("TDRiskLevel(lookback=4, target=9)")
        .constructor<&td_risk_level_state_new>()
        .update<&td_risk_level_step>(nullptr,
                                     "Returns `(buy_risk, sell_risk)` (with `NaN` for unset levels) or\n"
                                     "`None` during warmup.")
        .candle_batch<Columns::HighLowClose, &td_risk_level_step>(
            "Batch returns shape `(n, 2)`: `[buy_risk, sell_risk]`.")
        .build();
}

}  // namespace qx::py
