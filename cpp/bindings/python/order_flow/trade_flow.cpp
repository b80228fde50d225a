// Python classes of the signed trade-flow and informed-trading measures:
// update(price, size, is_buy), batch over the three columns.
#include "bindings/python/frame.hpp"
#include "bindings/python/order_flow/trade_face.hpp"
#include "indicators/order_flow/book_input.hpp"
#include "indicators/order_flow/informed_trading.hpp"
#include "indicators/order_flow/trade_flow.hpp"

namespace qx::py {

// This expands to a chained call that starts with its own leading dot. It is written right after
// .constructor<...>() with no dot in between, adding update and batch through trade_update and
// trade_batch for the given step.
#define QX_TRADE_METHODS(S, STEP)                                      \
    .update<&trade_update<&STEP, S>>(TRADE_UPDATE)                     \
        .batch<&trade_batch<&STEP, S>>(TRADE_BATCH, "", TRADE_LENGTH)

QX_CLASS(SignedVolume) {
    using S = SignedVolumeState;
    // This takes no argument, so repr_params is empty. The trade methods come from the macro.
    return ClassDef<"SignedVolume", S>("SignedVolume()")
        .constructor<&signed_volume_state_new>() QX_TRADE_METHODS(S, signed_volume_step)
        .repr_params<>()
        .build();
}

QX_CLASS(CumulativeVolumeDelta) {
    using S = CumulativeVolumeDeltaState;
    // Like SignedVolume, this has no parameter, with its own state and step.
    return ClassDef<"CumulativeVolumeDelta", S>("CumulativeVolumeDelta()")
        .constructor<&cumulative_volume_delta_state_new>() QX_TRADE_METHODS(S, cumulative_volume_delta_step)
        .repr_params<>()
        .build();
}

QX_CLASS(TradeImbalance) {
    using S = TradeImbalanceState;
    // window is the constructor argument repr prints back.
    return ClassDef<"TradeImbalance", S>("TradeImbalance(window)")
        .constructor<&trade_imbalance_state_new>() QX_TRADE_METHODS(S, trade_imbalance_step)
        .repr_params<&S::window>()
        .build();
}

QX_CLASS(TradeSignAutocorrelation) {
    using S = TradeSignAutocorrelationState;
    // period is kept on the state and shown by repr.
    return ClassDef<"TradeSignAutocorrelation", S>("TradeSignAutocorrelation(period)")
        .constructor<&trade_sign_autocorrelation_state_new>() QX_TRADE_METHODS(S, trade_sign_autocorrelation_step)
        .repr_params<&S::period>()
        .build();
}

QX_CLASS(Pin) {
    using S = PinState;
    // .name<"PIN">() sets a name that differs from the "Pin" given to ClassDef. Check both when
    // renaming.
    return ClassDef<"Pin", S>("Pin(window)")
        .constructor<&pin_state_new>() QX_TRADE_METHODS(S, pin_step)
        .name<"PIN">()
        .repr_params<&S::window>()
        .build();
}

QX_CLASS(Vpin) {
    using S = VpinState;
    // This is the only trade class with two parameters. repr prints bucket_volume and num_buckets
    // in that order, matching the constructor text.
    return ClassDef<"Vpin", S>("Vpin(bucket_volume, num_buckets)")
        .constructor<&vpin_state_new>() QX_TRADE_METHODS(S, vpin_step)
        .repr_params<&S::bucket_volume, &S::num_buckets>()
        .build();
}

#undef QX_TRADE_METHODS

}  // namespace qx::py
