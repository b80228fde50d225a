// Python classes of the candle price transforms: AVGPRICE, TypicalPrice,
// MedianPrice, WeightedClose and TrueRange.
#include "bindings/python/frame.hpp"
#include "indicators/trend/price_transforms.hpp"

namespace qx::py {
namespace {
constexpr const char* HLC_DOC = "Batch over input columns high, low, close (all equal length).";
}  // namespace

QX_CLASS(AVGPRICE) {
    return ClassDef<"AVGPRICE", PriceTransformState>("AVGPRICE()")
        .constructor<&price_transform_state_new>()
        .update<&avgprice_update>()
        .candle_batch<Columns::OpenHighLowClose, &avgprice_update>(
            "Batch over input columns: open, high, low, close (all 1-D, equal length).")
        .repr_params<>()
        .build();
}

QX_CLASS(TypicalPrice) {
    return ClassDef<"TypicalPrice", PriceTransformState>("TypicalPrice()")
        .constructor<&price_transform_state_new>()
        .update<&typical_price_update>()
        .candle_batch<Columns::HighLowClose, &typical_price_update>(HLC_DOC)
        .repr_params<>()
        .build();
}

QX_CLASS(MedianPrice) {
    return ClassDef<"MedianPrice", PriceTransformState>("MedianPrice()")
        .constructor<&price_transform_state_new>()
        .update<&median_price_update>()
        .candle_batch<Columns::HighLow, &median_price_update>("Batch over input columns high, low (both equal length).")
        .repr_params<>()
        .build();
}

QX_CLASS(WeightedClose) {
    return ClassDef<"WeightedClose", PriceTransformState>("WeightedClose()")
        .constructor<&price_transform_state_new>()
        .update<&weighted_close_update>()
        .candle_batch<Columns::HighLowClose, &weighted_close_update>(HLC_DOC)
        .repr_params<>()
        .build();
}

QX_CLASS(TrueRange) {
    return ClassDef<"TrueRange", TrueRangeState>("TrueRange()")
        .constructor<&true_range_state_new>()
        .update<&true_range_update>()
        .candle_batch<Columns::HighLowClose, &true_range_update>(HLC_DOC)
        .repr_params<>()
        .build();
}

}  // namespace qx::py
