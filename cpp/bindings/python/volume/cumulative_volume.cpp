// Python classes of the cumulative volume lines (OBV, VolumePriceTrend, NVI,
// PVI, TradeVolumeIndex) and of the Williams accumulation/distribution (Wad,
// AdOscillator).
#include "bindings/python/frame.hpp"
#include "indicators/volume/column_route.hpp"
#include "indicators/volume/cumulative_volume.hpp"
#include "indicators/volume/williams_ad.hpp"

namespace qx::py {
namespace {
// CV_DOC and CV_DOC_1D differ only in whether the doc says the columns are 1-D and of equal
// length. The HLC strings serve Wad and AdOscillator.
constexpr const char* CV_DOC = "Batch over close + volume series.";
constexpr const char* CV_DOC_1D = "Batch over close + volume series (both 1-D, equal length).";
constexpr const char* CV_BATCH = "batch($self, close, volume)";
constexpr const char* CV_EQUAL = "close and volume must be equal length";
constexpr const char* HLC_BATCH = "batch($self, high, low, close)";
constexpr const char* HLC_EQUAL = "high, low, close must be equal length";
}  // namespace

// OBV's batch is generated from obv_update by volume_batch_cv over close and volume. The running
// line is read as "value" through current.
QX_CLASS(OBV) {
    return ClassDef<"OBV", VolumeLineState>("OBV()")
        .constructor<&volume_line_state_new>()
        .update<&obv_update>()
        .batch<&volume_batch_cv<&obv_update, VolumeLineState>>(CV_BATCH, CV_DOC, CV_EQUAL)
        .getter<&VolumeLineState::current>("value")
        .repr_params<>()
        .build();
}

// VolumePriceTrend shares VolumeLineState and its constructor with OBV, but it binds a dedicated
// vpt_column_batch instead of the generated close/volume route. name<> supplies the extra string
// "VPT".
QX_CLASS(VolumePriceTrend) {
    return ClassDef<"VolumePriceTrend", VolumeLineState>("VolumePriceTrend()")
        .constructor<&volume_line_state_new>()
        .update<&vpt_update>()
        .batch<&vpt_column_batch>(CV_BATCH, CV_DOC_1D, CV_EQUAL)
        .getter<&VolumeLineState::current>("value")
        .repr_params<>()
        .name<"VPT">()
        .build();
}

// The reprs leave the baseline out.
QX_CLASS(NVI) {
    // NVI and PVI share VolumeIndexState and volume_index_state_new, so both take a baseline. Only
    // their update functions differ, and each generated batch follows its own update. Neither
    // registers getters.
    return ClassDef<"NVI", VolumeIndexState>("NVI(baseline=1000.0)")
        .constructor<&volume_index_state_new>()
        .update<&nvi_update>()
        .batch<&volume_batch_cv<&nvi_update, VolumeIndexState>>(CV_BATCH, CV_DOC, CV_EQUAL)
        .repr_params<>()
        .build();
}

QX_CLASS(PVI) {
    return ClassDef<"PVI", VolumeIndexState>("PVI(baseline=1000.0)")
        .constructor<&volume_index_state_new>()
        .update<&pvi_update>()
        .batch<&volume_batch_cv<&pvi_update, VolumeIndexState>>(CV_BATCH, "", CV_EQUAL)
        .repr_params<>()
        .build();
}

QX_CLASS(TradeVolumeIndex) {
    // TradeVolumeIndex takes min_tick instead of a period, and min_tick is both a getter and the
    // only repr field.
    return ClassDef<"TradeVolumeIndex", TradeVolumeIndexState>("TradeVolumeIndex(min_tick=0.25)")
        .constructor<&trade_volume_index_state_new>()
        .update<&trade_volume_index_update>()
        .batch<&volume_batch_cv<&trade_volume_index_update, TradeVolumeIndexState>>(CV_BATCH, CV_DOC_1D, CV_EQUAL)
        .getter<&TradeVolumeIndexState::min_tick>("min_tick")
        .repr_params<&TradeVolumeIndexState::min_tick>()
        .build();
}

// Wad and AdOscillator take no volume. Their batches are generated by volume_batch_hlc from the
// update functions over high, low and close.
QX_CLASS(Wad) {
    return ClassDef<"Wad", WadState>("Wad()")
        .constructor<&wad_state_new>()
        .update<&wad_update>()
        .batch<&volume_batch_hlc<&wad_update, WadState>>(HLC_BATCH, "Batch over high, low, close series (all 1-D, equal length).", HLC_EQUAL)
        .repr_params<>()
        .build();
}

// name<> supplies the extra string "WilliamsAdOscillator" for this class.
QX_CLASS(AdOscillator) {
    return ClassDef<"AdOscillator", AdOscillatorState>("AdOscillator()")
        .constructor<&ad_oscillator_state_new>()
        .update<&ad_oscillator_update>()
        .batch<&volume_batch_hlc<&ad_oscillator_update, AdOscillatorState>>(HLC_BATCH, "Batch over high/low/close input columns.", HLC_EQUAL)
        .repr_params<>()
        .name<"WilliamsAdOscillator">()
        .build();
}

}  // namespace qx::py
