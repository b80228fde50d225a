// Python classes of the accumulation/distribution family: the line itself,
// the Chaikin oscillator with its fast batch, the money flow windows and the
// money flow index.
#include "bindings/python/frame.hpp"
#include "indicators/volume/ad_line.hpp"
#include "indicators/volume/chaikin_oscillator.hpp"
#include "indicators/volume/cmf.hpp"
#include "indicators/volume/column_route.hpp"
#include "indicators/volume/mfi.hpp"
#include "indicators/volume/twiggs_money_flow.hpp"

namespace qx::py {
namespace {
// The HLCV strings are shared by every class in this file. MFI takes only the signature and length
// requirement, with an empty doc.
constexpr const char* HLCV_DOC = "Batch over input columns: high, low, close, volume (all equal length).";
constexpr const char* HLCV_EQUAL = "high, low, close, volume must be equal length";
constexpr const char* HLCV_BATCH = "batch($self, high, low, close, volume)";

// ChaikinOscillatorState stores fast and slow as separate fields, so this builds the pair for the
// "periods" getter. With the defaults it yields {3, 10}.
std::array<std::uint64_t, 2> chaikin_periods(const ChaikinOscillatorState& s) { return {s.fast, s.slow}; }
}  // namespace

// ADL takes no arguments. Its running total is read as "value" through the current member, and
// repr_params<>() names no fields.
QX_CLASS(ADL) {
    return ClassDef<"ADL", AdlState>("ADL()")
        .constructor<&adl_state_new>()
        .update<&adl_update_candle>()
        .batch<&adl_column_batch>(HLCV_BATCH, HLCV_DOC, HLCV_EQUAL)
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

// The class is registered as ChaikinMoneyFlow, and name<> supplies the extra string "CMF".
QX_CLASS(ChaikinMoneyFlow) {
    return ClassDef<"ChaikinMoneyFlow", CmfState>("ChaikinMoneyFlow(period=20)")
        .constructor<&cmf_state_new>()
        .update<&cmf_update>()
        .batch<&cmf_batch>(HLCV_BATCH, HLCV_DOC, HLCV_EQUAL)
        .getter<&CmfState::period>("period")
        .repr_params<&CmfState::period>()
        .name<"CMF">()
        .build();
}

QX_CLASS(TwiggsMoneyFlow) {
    return ClassDef<"TwiggsMoneyFlow", TwiggsMoneyFlowState>("TwiggsMoneyFlow(period=21)")
        .constructor<&twiggs_money_flow_state_new>()
        .update<&twiggs_update>()
        .batch<&volume_batch_hlcv<&twiggs_update, TwiggsMoneyFlowState>>(
            HLCV_BATCH, "Batch over high, low, close, volume series (all 1-D, equal length).", HLCV_EQUAL)
        .getter<&TwiggsMoneyFlowState::period>("period")
        .repr_params<&TwiggsMoneyFlowState::period>()
        .build();
}

// No getters and the interpreter's own repr.
QX_CLASS(MFI) {
    return ClassDef<"MFI", MfiState>("MFI(period=14)")
        .constructor<&mfi_state_new>()
        .update<&mfi_update>()
        .batch<&volume_batch_hlcv<&mfi_update, MfiState>>(HLCV_BATCH, "", HLCV_EQUAL)
        .build();
}

}  // namespace qx::py
