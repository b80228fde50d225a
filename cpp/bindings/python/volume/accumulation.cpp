// Python classes of the accumulation/distribution family: the line itself,
// the Chaikin oscillator with its fast batch, the money flow windows and the
// money flow index.
#include "bindings/python/frame.hpp"
#include "indicators/volume/ad_line.hpp"
#include "indicators/volume/chaikin_oscillator.hpp"

namespace qx::py {
namespace {
constexpr const char* HLCV_DOC = "Batch over input columns: high, low, close, volume (all equal length).";
constexpr const char* HLCV_EQUAL = "high, low, close, volume must be equal length";

std::array<std::uint64_t, 2> chaikin_periods(const ChaikinOscillatorState& s) { return {s.fast, s.slow}; }
}  // namespace

QX_CLASS(ADL) {
    return ClassDef<"ADL", AdlState>("ADL()")
        .constructor<&adl_state_new>()
        .update<&adl_update_candle>()
        .candle_batch<Columns::HighLowCloseVolume, &adl_update_candle>(HLCV_DOC)
        .getter<&AdlState::current>("value")
        .repr_params<>()
        .build();
}

QX_CLASS(ChaikinOscillator) {
    return ClassDef<"ChaikinOscillator", ChaikinOscillatorState>("ChaikinOscillator(fast=3, slow=10)")
        .constructor<&chaikin_oscillator_state_new>()
        .update<&chaikin_oscillator_update>()
        .batch<&chaikin_oscillator_column_batch>("batch($self, high, low, close, volume)", HLCV_DOC, HLCV_EQUAL)
        .batch_fast<&chaikin_oscillator_column_batch_fast>("batch_fast($self, high, low, close, volume)", "",
                                                            HLCV_EQUAL)
        .getter<&chaikin_periods>("periods")
        .repr_params<&ChaikinOscillatorState::fast, &ChaikinOscillatorState::slow>()
        .build();
}

}  // namespace qx::py
