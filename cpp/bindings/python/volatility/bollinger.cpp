// Python classes of the Bollinger window: BollingerBands, the derivatives
// BollingerBandwidth, PercentB and DoubleBollinger, and TtmSqueeze.
#include "bindings/python/frame.hpp"
#include "indicators/volatility/bollinger.hpp"
#include "indicators/volatility/bollinger_derivatives.hpp"
#include "indicators/volatility/ttm_squeeze.hpp"

namespace qx::py {

// Update returns a four-tuple and batch an (n, 4) array in the order upper, middle, lower, stddev.
// batch_fast is bound to its own bollinger_batch_fast rather than the no-argument form used by the
// two classes below.
QX_CLASS(BollingerBands) {
    return ClassDef<"BollingerBands", BollingerState>("BollingerBands(period=20, multiplier=2.0)")
        .constructor<&bollinger_state_new>()
        .update<&bollinger_update>(nullptr, "Returns `(upper, middle, lower, stddev)` or `None` during warmup.")
        .batch<&bollinger_batch>(nullptr, "Batch returns shape `(n, 4)` columns `[upper, middle, lower, stddev]`.")
        .batch_fast<&bollinger_batch_fast>()
        .getter<&BollingerState::period>("period")
        .getter<&BollingerState::multiplier>("multiplier")
        .repr_params<&BollingerState::period, &BollingerState::multiplier>()
        .build();
}

// BollingerBandwidth and PercentB share BollingerValueState and bollinger_value_state_new, so they
// take the same period and multiplier arguments. Only the update and batch functions differ, and
// both expose last_value under the name "value". A change to the shared state or constructor
// affects both.
QX_CLASS(BollingerBandwidth) {
    return ClassDef<"BollingerBandwidth", BollingerValueState>("BollingerBandwidth(period=20, multiplier=2.0)")
        .constructor<&bollinger_value_state_new>()
        .update<&bollinger_bandwidth_update>()
        .batch<&bollinger_bandwidth_batch>()
        .batch_fast()
        .getter<&BollingerValueState::period>("period")
        .getter<&BollingerValueState::multiplier>("multiplier")
        .getter<&BollingerValueState::last_value>("value")
        .repr_params<&BollingerValueState::period, &BollingerValueState::multiplier>()
        .build();
}

QX_CLASS(PercentB) {
    return ClassDef<"PercentB", BollingerValueState>("PercentB(period=20, multiplier=2.0)")
        .constructor<&bollinger_value_state_new>()
        .update<&percent_b_update>()
        .batch<&percent_b_batch>()
        .batch_fast()
        .getter<&BollingerValueState::period>("period")
        .getter<&BollingerValueState::multiplier>("multiplier")
        .getter<&BollingerValueState::last_value>("value")
        .repr_params<&BollingerValueState::period, &BollingerValueState::multiplier>()
        .build();
}

// One window carries two multiplier pairs: k_inner and k_outer. The five outputs run from
// upper_outer down to lower_outer, and update and batch use the same order. No getters or
// repr_params are registered.
QX_CLASS(DoubleBollinger) {
    return ClassDef<"DoubleBollinger", DoubleBollingerState>("DoubleBollinger(period=20, k_inner=1.0, k_outer=2.0)")
        .constructor<&double_bollinger_state_new>()
        .update<&double_bollinger_update>(nullptr,
                                          "Returns `(upper_outer, upper_inner, middle, lower_inner, lower_outer)`.")
        .batch<&double_bollinger_batch>(nullptr,
                                        "Returns shape `(n, 5)` columns\n"
                                        "`[upper_outer, upper_inner, middle, lower_inner, lower_outer]`.")
        .build();
}

// TtmSqueeze takes one period plus two multipliers, bb_mult for the Bollinger side and kc_mult for
// the Keltner side. Its candle_batch reuses ttm_squeeze_update_candle over high, low and close, so
// each batch row matches what streaming would return for that candle.
QX_CLASS(TtmSqueeze) {
    return ClassDef<"TtmSqueeze", TtmSqueezeState>("TtmSqueeze(period=20, bb_mult=2.0, kc_mult=1.5)")
        .constructor<&ttm_squeeze_state_new>()
        .update<&ttm_squeeze_update_candle>(nullptr,
                                            "Returns `(squeeze, momentum)` or `None` during warmup. `squeeze` is\n"
                                            "`1.0` while BB \u2282 KC, `0.0` otherwise.")
        .candle_batch<Columns::HighLowClose, &ttm_squeeze_update_candle>(
            "Returns shape `(n, 2)` columns `[squeeze, momentum]`.")
        .build();
}

}  // namespace qx::py
