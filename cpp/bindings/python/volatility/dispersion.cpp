// Python classes of the dispersion measures: StdDev, UlcerIndex,
// ChaikinVolatility, and the relative volatility index RVIVolatility.
#include "bindings/python/frame.hpp"
#include "indicators/base/rvi_volatility.hpp"
#include "indicators/base/std_dev.hpp"
#include "indicators/volatility/chaikin_volatility.hpp"
#include "indicators/volatility/ulcer_index.hpp"

namespace qx::py {

// StdDev, UlcerIndex and RVIVolatility follow one pattern: a single-series batch plus
// batch_fast(), period and value getters, and only the period in the repr.
QX_CLASS(StdDev) {
    return ClassDef<"StdDev", StdDevState>("StdDev(period=20)")
        .constructor<&stddev_state_new>()
        .update<&stddev_update>()
        .batch<&stddev_batch>()
        .batch_fast()
        .getter<&StdDevState::period>("period")
        .getter<&StdDevState::value>("value")
        .repr_params<&StdDevState::period>()
        .build();
}

QX_CLASS(UlcerIndex) {
    return ClassDef<"UlcerIndex", UlcerIndexState>("UlcerIndex(period=14)")
        .constructor<&ulcer_index_state_new>()
        .update<&ulcer_index_update>()
        .batch<&ulcer_index_batch>()
        .batch_fast()
        .getter<&UlcerIndexState::period>("period")
        .getter<&UlcerIndexState::value>("value")
        .repr_params<&UlcerIndexState::period>()
        .build();
}

// ChaikinVolatility departs from that pattern. It takes a candle update over high and low and has
// no batch_fast. It exposes one "periods" getter, while its repr lists ema_period and roc_period
// separately.
QX_CLASS(ChaikinVolatility) {
    return ClassDef<"ChaikinVolatility", ChaikinVolatilityState>("ChaikinVolatility(ema_period=10, roc_period=10)")
        .constructor<&chaikin_volatility_state_new>()
        .update<&chaikin_volatility_update_candle>()
        .batch<&chaikin_volatility_column_batch>("batch($self, high, low)",
                                                 "Batch over input columns high, low (both equal length).",
                                                 "high and low must be equal length")
        .getter<&ChaikinVolatilityState::periods>("periods")
        .repr_params<&ChaikinVolatilityState::ema_period, &ChaikinVolatilityState::roc_period>()
        .build();
}

// RVIVolatility's default period is 10, against 20 for StdDev and 14 for UlcerIndex.
QX_CLASS(RVIVolatility) {
    return ClassDef<"RVIVolatility", RviVolatilityState>("RVIVolatility(period=10)")
        .constructor<&rvi_volatility_state_new>()
        .update<&rvi_volatility_update>()
        .batch<&rvi_volatility_batch>()
        .batch_fast()
        .getter<&RviVolatilityState::period>("period")
        .getter<&RviVolatilityState::value>("value")
        .repr_params<&RviVolatilityState::period>()
        .build();
}

}  // namespace qx::py
