// Python classes of the trend-free one-candle shapes: Doji, Takuri, Hammer,
// HangingMan, InvertedHammer, ShootingStar, OpeningMarubozu, ClosingMarubozu.
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/shape_patterns.hpp"

namespace qx::py {

// Doji is the only class in this file built from pattern_def instead of pattern_class, because it
// takes a signed flag. It adds its own constructor doji_state_new, a no-argument is_signed method,
// and doji_repr in place of the empty repr_params.
QX_CLASS(Doji) {
    return pattern_def<"Doji", DojiRule>("Doji(signed=False)")
        .constructor<&doji_state_new>()
        .noargs<&doji_is_signed>("is_signed")
        .repr<&doji_repr>()
        .build();
}

// The remaining shapes take no parameters.
QX_CLASS(Takuri) { return pattern_class<"Takuri", TakuriRule>(); }
QX_CLASS(Hammer) { return pattern_class<"Hammer", HammerRule>(); }
QX_CLASS(HangingMan) { return pattern_class<"HangingMan", HangingManRule>(); }
QX_CLASS(InvertedHammer) { return pattern_class<"InvertedHammer", InvertedHammerRule>(); }
QX_CLASS(ShootingStar) { return pattern_class<"ShootingStar", ShootingStarRule>(); }
QX_CLASS(OpeningMarubozu) { return pattern_class<"OpeningMarubozu", OpeningMarubozuRule>(); }
QX_CLASS(ClosingMarubozu) { return pattern_class<"ClosingMarubozu", ClosingMarubozuRule>(); }

}  // namespace qx::py
