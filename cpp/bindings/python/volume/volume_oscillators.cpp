// Python classes of the volume oscillators and indices: VolumeOscillator,
// VolumeWeightedMacd, KVO, VZO, ForceIndex, DemandIndex and VolumeRsi.
#include "bindings/python/frame.hpp"
#include "indicators/volume/demand_index.hpp"
#include "indicators/volume/force_index.hpp"
#include "indicators/volume/klinger.hpp"
#include "indicators/volume/volume_oscillators.hpp"
#include "indicators/volume/volume_rsi.hpp"

namespace qx::py {
namespace {
// Shared by KVO and DemandIndex, whose batches both run the blocked local loop over the four
// columns.
constexpr const char* HLCV_DOC = "Batch over high/low/close/volume input columns.";
// Shared by ForceIndex, which routes to its own batch function, and VolumeRsi, which runs the
// blocked local loop. The two paths differ even though their text is the same.
constexpr const char* CV_SERIES_DOC = "Batch over close + volume series (both 1-D, equal length).";
}  // namespace

QX_CLASS(VolumeOscillator) {
    // Python sees the single member periods, while the repr lists fast and slow as separate
    // fields. The one volume column stands in for every price in the block check, so each value
    // only needs to be finite and non-negative.
    return ClassDef<"VolumeOscillator", VolumeOscillatorState>("VolumeOscillator(fast=14, slow=28)")
        .constructor<&volume_oscillator_state_new>()
        .update<&volume_oscillator_update>()
        .candle_batch_route<Columns::Volume, &volume_oscillator_column_batch>("Batch over a 1-D volume series.")
        .getter<&VolumeOscillatorState::periods>("periods")
        .repr_params<&VolumeOscillatorState::fast, &VolumeOscillatorState::slow>()
        .build();
}

QX_CLASS(VolumeWeightedMacd) {
    // Routed to volume_weighted_macd_column_batch. The getter and repr split as in
    // VolumeOscillator, with signal added to the repr.
    return ClassDef<"VolumeWeightedMacd", VolumeWeightedMacdState>("VolumeWeightedMacd(fast=12, slow=26, signal=9)")
        .constructor<&volume_weighted_macd_state_new>()
        .update<&volume_weighted_macd_update>()
        .candle_batch_route<Columns::CloseVolume, &volume_weighted_macd_column_batch>(
            "Batch over close + volume series. Returns shape `(n, 3)` with\n"
            "columns `[macd, signal, histogram]`; warmup rows are `NaN`.")
        .getter<&VolumeWeightedMacdState::periods>("periods")
        .repr_params<&VolumeWeightedMacdState::fast, &VolumeWeightedMacdState::slow,
                     &VolumeWeightedMacdState::signal>()
        .build();
}

QX_CLASS(KVO) {
    // HighLowCloseVolume lets close stand in for open, so a row passes when high, low and close
    // are finite, low <= close <= high, and volume is finite and non-negative.
    return ClassDef<"KVO", KvoState>("KVO(fast=34, slow=55)")
        .constructor<&kvo_state_new>()
        .update<&kvo_update>()
        .candle_batch_local<Columns::HighLowCloseVolume, &kvo_update>(HLCV_DOC)
        .getter<&KvoState::periods>("periods")
        .repr_params<&KvoState::fast, &KvoState::slow>()
        .build();
}

QX_CLASS(VZO) {
    // If a row is bad, the rows before it stay applied to the state and the error is returned. The
    // output past the failing block is left unwritten.
    return ClassDef<"VZO", VzoState>("VZO(period=14)")
        .constructor<&vzo_state_new>()
        .update<&vzo_update>()
        .candle_batch_local<Columns::CloseVolume, &vzo_update>("Batch over close + volume input columns.")
        .getter<&VzoState::period>("period")
        .repr_params<&VzoState::period>()
        .build();
}

QX_CLASS(ForceIndex) {
    // Routed to force_index_batch, so any checking and failure rule for rows come from that
    // function, not from the blocked local loop.
    return ClassDef<"ForceIndex", ForceIndexState>("ForceIndex(period=13)")
        .constructor<&force_index_state_new>()
        .update<&force_index_update>()
        .candle_batch_route<Columns::CloseVolume, &force_index_batch>(CV_SERIES_DOC)
        .getter<&ForceIndexState::period>("period")
        .repr_params<&ForceIndexState::period>()
        .build();
}

QX_CLASS(DemandIndex) {
    return ClassDef<"DemandIndex", DemandIndexState>("DemandIndex(period=10)")
        .constructor<&demand_index_state_new>()
        .update<&demand_index_update>()
        .candle_batch_local<Columns::HighLowCloseVolume, &demand_index_update>(HLCV_DOC)
        .getter<&DemandIndexState::period>("period")
        .repr_params<&DemandIndexState::period>()
        .build();
}

QX_CLASS(VolumeRsi) {
    return ClassDef<"VolumeRsi", VolumeRsiState>("VolumeRsi(period=14)")
        .constructor<&volume_rsi_state_new>()
        .update<&volume_rsi_update>()
        .candle_batch_local<Columns::CloseVolume, &volume_rsi_update>(CV_SERIES_DOC)
        .getter<&VolumeRsiState::period>("period")
        .repr_params<&VolumeRsiState::period>()
        .build();
}

}  // namespace qx::py
