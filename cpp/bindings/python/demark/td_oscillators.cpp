// Python classes of the TD averages and oscillators: moving average,
// DeMarker, pressure, range expansion index and D-wave.
#include "bindings/python/frame.hpp"
#include "indicators/demark/td_demarker.hpp"
#include "indicators/demark/td_dwave.hpp"
#include "indicators/demark/td_moving_average.hpp"
#include "indicators/demark/td_pressure.hpp"
#include "indicators/demark/td_rei.hpp"

namespace qx::py {

// The empty doc is paired with an equal_length text, which replaces the column set's mismatch
// message with this class's own.
QX_CLASS(TDMovingAverage) {
    return ClassDef<"TDMovingAverage", TdMovingAverageState>("TDMovingAverage(period_st1=5, period_st2=13)")
        .constructor<&td_moving_average_state_new>()
        .update<&td_moving_average_step>(nullptr, "Returns `(st1, st2)`.")
        .candle_batch<Columns::HighLow, &td_moving_average_step>("", "high, low must be equal length")
        .build();
}

// period and value are read-only; the repr shows period, matched by position to the constructor's
// only parameter.
QX_CLASS(TDDeMarker) {
    return ClassDef<"TDDeMarker", TdDeMarkerState>("TDDeMarker(period=14)")
        .constructor<&td_demarker_state_new>()
        .update<&td_demarker_step>()
        .candle_batch<Columns::HighLow, &td_demarker_step>()
        .getter<&TdDeMarkerState::period>("period")
        .getter<&TdDeMarkerState::value>("value")
        .repr_params<&TdDeMarkerState::period>()
        .build();
}

// The only batch here that takes volume; a length mismatch reports the column set's own text.
QX_CLASS(TDPressure) {
    return ClassDef<"TDPressure", TdPressureState>("TDPressure(period=5)")
        .constructor<&td_pressure_state_new>()
        .update<&td_pressure_step>()
        .candle_batch<Columns::OpenHighLowCloseVolume, &td_pressure_step>(
            "Batch over input columns: open, high, low, close, volume.")
        .getter<&TdPressureState::period>("period")
        .getter<&TdPressureState::value>("value")
        .repr_params<&TdPressureState::period>()
        .build();
}

// Like TDMovingAverage, it gives its own text for columns of different lengths.
QX_CLASS(TDREI) {
    return ClassDef<"TDREI", TdReiState>("TDREI(period=5)")
        .constructor<&td_rei_state_new>()
        .update<&td_rei_step>()
        .candle_batch<Columns::HighLowClose, &td_rei_step>("", "high, low and close must be equal length")
        .getter<&TdReiState::period>("period")
        .getter<&TdReiState::value>("value")
        .repr_params<&TdReiState::period>()
        .build();
}

// The batch reads high, low and close; update takes the whole candle.
QX_CLASS(TDDWave) {
    return ClassDef<"TDDWave", TdDWaveState>("TDDWave(strength=2)")
        .constructor<&td_dwave_state_new>()
        .update<&td_dwave_step>()
        .candle_batch<Columns::HighLowClose, &td_dwave_step>()
        .build();
}

}  // namespace qx::py
