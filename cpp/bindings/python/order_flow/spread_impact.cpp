// Python classes of the spread and price-impact measures and the footprint.
#include "bindings/python/frame.hpp"
#include "bindings/python/order_flow/trade_face.hpp"
#include "indicators/order_flow/book_input.hpp"
#include "indicators/order_flow/footprint.hpp"
#include "indicators/order_flow/spread_impact.hpp"

namespace qx::py {

QX_CLASS(AmihudIlliquidity) {
    using S = AmihudIlliquidityState;
    return ClassDef<"AmihudIlliquidity", S>("AmihudIlliquidity(period)")
        .constructor<&amihud_illiquidity_state_new>()
        .update<&trade_update<&amihud_illiquidity_step, S>>(TRADE_UPDATE)
        .batch<&trade_batch<&amihud_illiquidity_step, S>>(TRADE_BATCH, "", TRADE_LENGTH)
        .repr_params<&S::period>()
        .build();
}

QX_CLASS(RollMeasure) {
    using S = RollMeasureState;
    return ClassDef<"RollMeasure", S>("RollMeasure(period)")
        .constructor<&roll_measure_state_new>()
        .update<&trade_update<&roll_measure_step, S>>(TRADE_UPDATE)
        .batch<&trade_batch<&roll_measure_step, S>>(TRADE_BATCH, "", TRADE_LENGTH)
        .repr_params<&S::period>()
        .build();
}

QX_CLASS(EffectiveSpread) {
    using S = EffectiveSpreadState;
    return ClassDef<"EffectiveSpread", S>("EffectiveSpread()")
        .constructor<&effective_spread_state_new>()
        .update<&mid_trade_update<&effective_spread_step, S>>(MID_TRADE_UPDATE)
        .batch<&mid_trade_batch<&effective_spread_step, S>>(MID_TRADE_BATCH, "", MID_TRADE_LENGTH)
        .repr_params<>()
        .build();
}

QX_CLASS(RealizedSpread) {
    using S = RealizedSpreadState;
    return ClassDef<"RealizedSpread", S>("RealizedSpread(horizon)")
        .constructor<&realized_spread_state_new>()
        .update<&mid_trade_update<&realized_spread_step, S>>(MID_TRADE_UPDATE)
        .batch<&mid_trade_batch<&realized_spread_step, S>>(MID_TRADE_BATCH, "", MID_TRADE_LENGTH)
        .repr_params<&S::horizon>()
        .build();
}

QX_CLASS(KylesLambda) {
    using S = KylesLambdaState;
    return ClassDef<"KylesLambda", S>("KylesLambda(window)")
        .constructor<&kyles_lambda_state_new>()
        .update<&mid_trade_update<&kyles_lambda_step, S>>(MID_TRADE_UPDATE)
        .batch<&mid_trade_batch<&kyles_lambda_step, S>>(MID_TRADE_BATCH, "", MID_TRADE_LENGTH)
        .repr_params<&S::window>()
        .build();
}

// update gives the whole ladder as a Matrix, batch a list of them. The
// batch's trades are kept once that list exists (staged): a failed allocation
// on the way, in a table or in the list, leaves the ladder as it was.
QX_CLASS(Footprint) {
    using S = FootprintState;
    return ClassDef<"Footprint", S>("Footprint(tick_size)")
        .constructor<&footprint_state_new>()
        .update<&footprint_update>(TRADE_UPDATE)
        .method<"batch", &footprint_batch, Borrow::Staged>(TRADE_BATCH, "", TRADE_LENGTH)
        .repr_params<&S::tick_size>()
        .build();
}

}  // namespace qx::py
