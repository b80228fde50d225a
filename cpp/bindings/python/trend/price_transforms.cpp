// Python classes of the candle price transforms: AVGPRICE, TypicalPrice,
// MedianPrice, WeightedClose and TrueRange.
#include "bindings/python/frame.hpp"
#include "indicators/trend/price_transforms.hpp"

namespace qx::py {
namespace {
// These texts have internal linkage. The three HLC texts serve TypicalPrice, WeightedClose and
// TrueRange. AVGPRICE (four columns) and MedianPrice (two columns) pass their own signature,
// docstring and length message.
constexpr const char* HLC_DOC = "Batch over input columns high, low, close (all equal length).";
constexpr const char* HLC_BATCH = "batch($self, high, low, close)";
constexpr const char* HLC_EQUAL = "high, low, close must be equal length";
}  // namespace

QX_CLASS(AVGPRICE) {
    // AVGPRICE, TypicalPrice, MedianPrice and WeightedClose all bind PriceTransformState and
    // price_transform_state_new. They differ only in their update and batch functions. The
    // signature shows no parameters, and repr_params<>() prints none.
    return ClassDef<"AVGPRICE", PriceTransformState>("AVGPRICE()")
        .constructor<&price_transform_state_new>()
        .update<&avgprice_update>()
        .batch<&avgprice_batch>("batch($self, open, high, low, close)",
                                "Batch over input columns: open, high, low, close (all 1-D, equal length).",
                                "open, high, low, close must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(TypicalPrice) {
    // Same state and constructor as AVGPRICE, but the batch takes three columns.
    return ClassDef<"TypicalPrice", PriceTransformState>("TypicalPrice()")
        .constructor<&price_transform_state_new>()
        .update<&typical_price_update>()
        .batch<&typical_price_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .repr_params<>()
        .build();
}

QX_CLASS(MedianPrice) {
    // MedianPrice takes only high and low, so it cannot use the three-column HLC texts.
    return ClassDef<"MedianPrice", PriceTransformState>("MedianPrice()")
        .constructor<&price_transform_state_new>()
        .update<&median_price_update>()
        .batch<&median_price_batch>("batch($self, high, low)", "Batch over input columns high, low (both equal length).",
                                    "high and low must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(WeightedClose) {
    // Same state and constructor as TypicalPrice, with weighted_close_update and
    // weighted_close_batch swapped in.
    return ClassDef<"WeightedClose", PriceTransformState>("WeightedClose()")
        .constructor<&price_transform_state_new>()
        .update<&weighted_close_update>()
        .batch<&weighted_close_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .repr_params<>()
        .build();
}

QX_CLASS(TrueRange) {
    // TrueRange is the only class here with its own state type and constructor, TrueRangeState and
    // true_range_state_new.
    return ClassDef<"TrueRange", TrueRangeState>("TrueRange()")
        .constructor<&true_range_state_new>()
        .update<&true_range_update>()
        .batch<&true_range_batch>(HLC_BATCH, HLC_DOC, HLC_EQUAL)
        .repr_params<>()
        .build();
}

}  // namespace qx::py
