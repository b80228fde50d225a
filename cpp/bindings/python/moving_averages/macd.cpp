// Python classes of the MACD family: MACD, MACDFIX, MacdHistogram, MACDEXT,
// PPO, APO and PpoHistogram.
#include "bindings/python/frame.hpp"
#include "indicators/moving_averages/macd.hpp"
#include "indicators/moving_averages/macdext.hpp"
#include "indicators/moving_averages/ppo.hpp"

namespace qx::py {
namespace {
// Shared update docstring for the classes that return a three-value tuple: MACD, MACDFIX and
// MACDEXT.
constexpr const char* TRIPLE_UPDATE_DOC = "Returns `(macd, signal, histogram)` or `None` during warmup.";
// Shared batch docstring, which lists the columns in the same order as the tuple in
// TRIPLE_UPDATE_DOC.
constexpr const char* TRIPLE_BATCH_DOC =
    "Batch over a series of closes. Returns a 2D array of shape `(n, 3)`\n"
    "with columns `[macd, signal, histogram]`. Warmup rows are NaN.";
// Used only by MACDFIX, whose fast batch may differ from batch by a few units in the last place.
constexpr const char* MACDFIX_FAST_DOC =
    "Opt-in fast batch, shape `(n, 3)` like `batch`; each value agrees with\n"
    "`batch` to within a few units in the last place.";
}  // namespace

// update and batch get nullptr in the signature slot together with the shared triple docstrings.
// batch_fast is bound to its own function, macd_batch_fast.
QX_CLASS(MACD) {
    return ClassDef<"MACD", MacdState>("MACD(fast=12, slow=26, signal=9)")
        .constructor<&macd_state_new>()
        .update<&macd_update>(nullptr, TRIPLE_UPDATE_DOC)
        .batch<&macd_batch>(nullptr, TRIPLE_BATCH_DOC)
        .batch_fast<&macd_batch_fast>()
        .getter<&MacdState::periods>("periods")
        .repr_params<&MacdState::fast_period, &MacdState::slow_period, &MacdState::signal_period>()
        .build();
}

// Reuses MacdState with MACD's update and batch functions. Only the constructor differs, and only
// the signal period is exposed and shown in repr.
QX_CLASS(MACDFIX) {
    return ClassDef<"MACDFIX", MacdState>("MACDFIX(signal=9)")
        .constructor<&macdfix_state_new>()
        .update<&macd_update>(nullptr, TRIPLE_UPDATE_DOC)
        .batch<&macd_batch>(nullptr, TRIPLE_BATCH_DOC)
        .batch_fast<&macd_batch_fast>(nullptr, MACDFIX_FAST_DOC)
        .getter<&MacdState::signal_period>("signal_period")
        .repr_params<&MacdState::signal_period>()
        .build();
}

// Binds its own state type with the MACD defaults. batch_fast is enabled without a function
// argument.
QX_CLASS(MacdHistogram) {
    return ClassDef<"MacdHistogram", MacdHistogramState>("MacdHistogram(fast=12, slow=26, signal=9)")
        .constructor<&macd_histogram_state_new>()
        .update<&macd_histogram_update>()
        .batch<&macd_histogram_batch>()
        .batch_fast()
        .repr_params<&MacdHistogramState::fast_period, &MacdHistogramState::slow_period,
                     &MacdHistogramState::signal_period>()
        .build();
}

// Each of the three averages takes a type code defaulting to 0. repr comes from macdext_repr
// rather than from repr parameters, and no batch_fast is bound.
QX_CLASS(MACDEXT) {
    return ClassDef<"MACDEXT", MacdExtState>(
               "MACDEXT(fast=12, fast_matype=0, slow=26, slow_matype=0, signal=9, signal_matype=0)")
        .constructor<&macdext_state_new>()
        .update<&macdext_update>(nullptr, TRIPLE_UPDATE_DOC)
        .batch<&macdext_batch>(nullptr, TRIPLE_BATCH_DOC)
        .repr<&macdext_repr>()
        .build();
}

// Exposes both the periods and the current value as getters, and repr lists fast then slow.
QX_CLASS(PPO) {
    return ClassDef<"PPO", PpoState>("PPO(fast=12, slow=26)")
        .constructor<&ppo_state_new>()
        .update<&ppo_update>()
        .batch<&ppo_batch>()
        .batch_fast()
        .getter<&PpoState::periods>("periods")
        .getter<&PpoState::value>("value")
        .repr_params<&PpoState::fast, &PpoState::slow>()
        .build();
}

// Same parameters and defaults as PPO, but with no getters.
QX_CLASS(APO) {
    return ClassDef<"APO", ApoState>("APO(fast=12, slow=26)")
        .constructor<&apo_state_new>()
        .update<&apo_update>()
        .batch<&apo_batch>()
        .batch_fast()
        .repr_params<&ApoState::fast, &ApoState::slow>()
        .build();
}

// Adds a signal period, 9 by default, to the PPO pair, and repr shows all three.
QX_CLASS(PpoHistogram) {
    return ClassDef<"PpoHistogram", PpoHistogramState>("PpoHistogram(fast=12, slow=26, signal=9)")
        .constructor<&ppo_histogram_state_new>()
        .update<&ppo_histogram_update>()
        .batch<&ppo_histogram_batch>()
        .batch_fast()
        .repr_params<&PpoHistogramState::fast, &PpoHistogramState::slow, &PpoHistogramState::signal>()
        .build();
}

}  // namespace qx::py
