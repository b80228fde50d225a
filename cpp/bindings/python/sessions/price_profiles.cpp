// Python classes of the price profiles of a rolling candle window:
// VolumeProfile, TpoProfile, ValueArea, CompositeProfile, NakedPoc,
// SinglePrints, ProfileShape and HighLowVolumeNodes. Batch rows are the
// candles of the named columns (open and close at a price the profiles never
// read), validated in the candle order.
#include "bindings/python/frame.hpp"
#include "indicators/sessions/naked_poc.hpp"
#include "indicators/sessions/price_profile.hpp"
#include "indicators/sessions/profile_features.hpp"
#include "indicators/sessions/value_area.hpp"

namespace qx::py {

// VolumeProfile and TpoProfile share PriceProfileState and price_profile_update; only the
// constructor and the batch columns differ. Batch width grows with bin_count: the default of 50
// gives 52 columns, first the two price bounds, then one column per bin.
QX_CLASS(VolumeProfile) {
    return ClassDef<"VolumeProfile", PriceProfileState>("VolumeProfile(period=20, bin_count=50)")
        .constructor<&volume_profile_state_new>()
        .update<&price_profile_update>(
            nullptr, "Streaming update. Returns `(price_low, price_high, bins)` once warm, else `None`.")
        .candle_batch<Columns::HighLowVolume, &price_profile_update>(
            "Batch over input columns high, low, volume. Returns shape `(n, bin_count + 2)`\n"
            "with columns `[price_low, price_high, bin_0, ..., bin_{k-1}]`; warmup rows are `NaN`.")
        .getter<&price_profile_params>("params")
        .repr_params<&PriceProfileState::period, &PriceProfileState::bin_count>()
        .build();
}

// This class reads no volume, so its batch takes only high and low. It is the one profile here
// that passes a third string to candle_batch, stating that high and low must be equal length. Its
// default period is 30, against VolumeProfile's 20.
QX_CLASS(TpoProfile) {
    return ClassDef<"TpoProfile", PriceProfileState>("TpoProfile(period=30, bin_count=50)")
        .constructor<&tpo_profile_state_new>()
        .update<&price_profile_update>(
            nullptr, "Streaming update. Returns `(price_low, price_high, counts)` once warm, else `None`.")
        .candle_batch<Columns::HighLow, &price_profile_update>(
            "Batch over input columns high, low. Returns shape `(n, bin_count + 2)`\n"
            "with columns `[price_low, price_high, count_0, ..., count_{k-1}]`; warmup rows are `NaN`.",
            "high, low must be equal length")
        .getter<&price_profile_params>("params")
        .repr_params<&PriceProfileState::period, &PriceProfileState::bin_count>()
        .build();
}

// ValueArea takes three constructor parameters. value_area_params groups them under the params
// getter, and repr lists all three in signature order. CompositeProfile below reuses this state
// type and update function.
QX_CLASS(ValueArea) {
    return ClassDef<"ValueArea", ValueAreaState>("ValueArea(period=20, bin_count=50, value_area_pct=0.70)")
        .constructor<&value_area_state_new>()
        .update<&value_area_update>()
        .candle_batch<Columns::HighLowVolume, &value_area_update>(
            "Batch over input columns high, low, volume. Returns shape `(n, 3)`\n"
            "with columns `[poc, vah, val]`; warmup rows are `NaN`.")
        .getter<&value_area_params>("params")
        .repr_params<&ValueAreaState::period, &ValueAreaState::bin_count, &ValueAreaState::value_area_pct>()
        .build();
}

// This class has the same state and update as ValueArea but is built by its own constructor, with
// a default bin_count of 24 instead of 50. It registers no params getter, so its parameters show
// only in repr.
QX_CLASS(CompositeProfile) {
    return ClassDef<"CompositeProfile", ValueAreaState>("CompositeProfile(period=20, bin_count=24, value_area_pct=0.70)")
        .constructor<&composite_profile_state_new>()
        .update<&value_area_update>()
        .candle_batch<Columns::HighLowVolume, &value_area_update>(
            "Batch over high, low, volume columns. Returns shape `(n, 3)` `[poc, vah, val]`.")
        .repr_params<&ValueAreaState::period, &ValueAreaState::bin_count, &ValueAreaState::value_area_pct>()
        .build();
}

// The window parameter here is session_len rather than period. Batch also reads close, so it takes
// four input columns where the other volume classes take three.
QX_CLASS(NakedPoc) {
    return ClassDef<"NakedPoc", NakedPocState>("NakedPoc(session_len=20, bin_count=24)")
        .constructor<&naked_poc_state_new>()
        .update<&naked_poc_update>()
        .candle_batch<Columns::HighLowCloseVolume, &naked_poc_update>(
            "Batch over high, low, close, volume series (all 1-D, equal length).")
        .repr_params<&NakedPocState::session_len, &NakedPocState::bin_count>()
        .build();
}

// SinglePrints, ProfileShape and HighLowVolumeNodes share ProfileFeatureState, each with its own
// constructor and update function. SinglePrints alone ignores volume and batches over just high
// and low.
QX_CLASS(SinglePrints) {
    return ClassDef<"SinglePrints", ProfileFeatureState>("SinglePrints(period=20, bin_count=24)")
        .constructor<&single_prints_state_new>()
        .update<&single_prints_update>()
        .candle_batch<Columns::HighLow, &single_prints_update>("Batch over high, low series (1-D, equal length).")
        .repr_params<&ProfileFeatureState::period, &ProfileFeatureState::bin_count>()
        .build();
}

// ProfileShape reads volume as well, so its batch needs three equal-length columns.
QX_CLASS(ProfileShape) {
    return ClassDef<"ProfileShape", ProfileFeatureState>("ProfileShape(period=20, bin_count=24)")
        .constructor<&profile_shape_state_new>()
        .update<&profile_shape_update>()
        .candle_batch<Columns::HighLowVolume, &profile_shape_update>(
            "Batch over high, low, volume series (1-D, equal length).")
        .repr_params<&ProfileFeatureState::period, &ProfileFeatureState::bin_count>()
        .build();
}

// Each batch row holds two values, hvn then lvn. None of the three ProfileFeatureState classes
// registers a params getter; period and bin_count appear only in repr.
QX_CLASS(HighLowVolumeNodes) {
    return ClassDef<"HighLowVolumeNodes", ProfileFeatureState>("HighLowVolumeNodes(period=20, bin_count=24)")
        .constructor<&high_low_volume_nodes_state_new>()
        .update<&volume_nodes_update>()
        .candle_batch<Columns::HighLowVolume, &volume_nodes_update>(
            "Batch over high, low, volume columns. Returns shape `(n, 2)` `[hvn, lvn]`.")
        .repr_params<&ProfileFeatureState::period, &ProfileFeatureState::bin_count>()
        .build();
}

}  // namespace qx::py
