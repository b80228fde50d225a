// Python classes of the per-bar volume measures: Equivolume, CandleVolume,
// MarketFacilitationIndex, IntradayIntensity, BetterVolume, EaseOfMovement and
// TSV.
#include "bindings/python/frame.hpp"
#include "indicators/volume/better_volume.hpp"
#include "indicators/volume/ease_of_movement.hpp"
#include "indicators/volume/volume_bars.hpp"

namespace qx::py {

// Equivolume and CandleVolume share VolumeBoxState and its constructor. They differ only in the
// update step and in the three columns their batch reads.
QX_CLASS(Equivolume) {
    // The batch reads high, low and volume. The block check lets low stand in for open and close,
    // so a row passes when high and low are finite with low <= high and volume is finite and
    // non-negative.
    return ClassDef<"Equivolume", VolumeBoxState>("Equivolume(period=20)")
        .constructor<&volume_box_state_new>()
        .update<&equivolume_update>(nullptr, "Returns `(height, width)`.")
        .candle_batch_local<Columns::HighLowVolume, &equivolume_update>()
        .build();
}

QX_CLASS(CandleVolume) {
    // OpenCloseVolume checks open and close each as a flat candle with the row's volume. Any
    // finite open and close pass whatever their order: open 5, close 3, volume 0 is accepted.
    return ClassDef<"CandleVolume", VolumeBoxState>("CandleVolume(period=20)")
        .constructor<&volume_box_state_new>()
        .update<&candle_volume_update>(nullptr, "Returns `(body, width)`.")
        .candle_batch_local<Columns::OpenCloseVolume, &candle_volume_update>()
        .build();
}

QX_CLASS(MarketFacilitationIndex) {
    // candle_batch_route hands the columns to market_facilitation_index_batch instead of the
    // blocked loop behind candle_batch_local, so row failures are handled by that function.
    return ClassDef<"MarketFacilitationIndex", MarketFacilitationIndexState>("MarketFacilitationIndex()")
        .constructor<&market_facilitation_index_state_new>()
        .update<&market_facilitation_index_update>()
        .candle_batch_route<Columns::HighLowVolume, &market_facilitation_index_batch>(
            "Batch over high/low/volume input columns.")
        .repr_params<>()
        .build();
}

QX_CLASS(IntradayIntensity) {
    // The local batch steps a copy of the state in blocks of 1024 rows. A block with an invalid
    // row goes through the checked row loop, which keeps the rows before it applied and returns
    // the error.
    return ClassDef<"IntradayIntensity", IntradayIntensityState>("IntradayIntensity()")
        .constructor<&intraday_intensity_state_new>()
        .update<&intraday_intensity_update>()
        .candle_batch_local<Columns::HighLowCloseVolume, &intraday_intensity_update>(
            "Batch over high, low, close, volume series (all 1-D, equal length).")
        .repr_params<>()
        .build();
}

QX_CLASS(BetterVolume) {
    // All five columns give the full candle check: finite prices, low <= open, close <= high, and
    // volume that is finite and non-negative.
    return ClassDef<"BetterVolume", BetterVolumeState>("BetterVolume(period=14)")
        .constructor<&better_volume_state_new>()
        .update<&better_volume_update>()
        .candle_batch_local<Columns::OpenHighLowCloseVolume, &better_volume_update>(
            "Batch over open, high, low, close, volume series (all 1-D, equal length).")
        .getter<&BetterVolumeState::period>("period")
        .repr_params<&BetterVolumeState::period>()
        .build();
}

QX_CLASS(EaseOfMovement) {
    return ClassDef<"EaseOfMovement", EaseOfMovementState>("EaseOfMovement(period=14, divisor=100000000.0)")
        .constructor<&ease_of_movement_state_new>()
        .update<&ease_of_movement_update>()
        .candle_batch_route<Columns::HighLowVolume, &ease_of_movement_batch>(
            "Batch over input columns: high, low, volume (all equal length).")
        .getter<&EaseOfMovementState::period>("period")
        .getter<&EaseOfMovementState::divisor>("divisor")
        .repr_params<&EaseOfMovementState::period, &EaseOfMovementState::divisor>()
        .build();
}

QX_CLASS(TSV) {
    return ClassDef<"TSV", TsvState>("TSV(period=18)")
        .constructor<&tsv_state_new>()
        .update<&tsv_update>()
        .candle_batch_local<Columns::CloseVolume, &tsv_update>("Batch over close + volume input columns.")
        .getter<&TsvState::period>("period")
        .repr_params<&TsvState::period>()
        .build();
}

}  // namespace qx::py
