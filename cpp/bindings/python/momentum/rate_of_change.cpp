// Python classes of the rate-of-change family (MOM, ROC, ROCP, ROCR, ROCR100),
// KST and Coppock.
#include "bindings/python/frame.hpp"
#include "indicators/momentum/coppock.hpp"
#include "indicators/momentum/kst.hpp"
#include "indicators/momentum/mom_roc.hpp"

namespace qx::py {
namespace {

// The five members share one surface; MOM alone has a `value` getter.
template <FixedString Cls, LagFormula F>
PyObject* lag_rate_class(const char* signature) {
    using S = LagRateState<F>;
    // def is kept as a local so the MOM-only getter can be added before build().
    auto def = ClassDef<Cls, S>(signature);
    // The `template` keyword is needed because ClassDef<Cls, S> depends on template parameters.
    def.template constructor<&lag_rate_new<F>>()
        .template update<&lag_rate_update<F>>()
        .template batch<&lag_rate_batch<F>>()
        .batch_fast()
        .template getter<&S::period>("period")
        .template repr_params<&S::period>();
    // if constexpr is resolved at compile time, so only the Mom instantiation refers to S::value.
    if constexpr (F == LagFormula::Mom) def.template getter<&S::value>("value");
    // build() runs after the optional getter, so MOM's class includes `value`.
    return def.build();
}

}  // namespace

// Each of these lines pairs a class name with its LagFormula. All five default to period=10.
QX_CLASS(MOM) { return lag_rate_class<"MOM", LagFormula::Mom>("MOM(period=10)"); }
QX_CLASS(ROC) { return lag_rate_class<"ROC", LagFormula::Roc>("ROC(period=10)"); }
QX_CLASS(ROCP) { return lag_rate_class<"ROCP", LagFormula::Rocp>("ROCP(period=10)"); }
QX_CLASS(ROCR) { return lag_rate_class<"ROCR", LagFormula::Rocr>("ROCR(period=10)"); }
QX_CLASS(ROCR100) { return lag_rate_class<"ROCR100", LagFormula::Rocr100>("ROCR100(period=10)"); }

// KST adds `classic` as a static factory and uses kst_repr instead of repr_params. It has no
// batch_fast.
QX_CLASS(KST) {
    return ClassDef<"KST", KstState>(
               "KST(roc1=10, roc2=15, roc3=20, roc4=30, sma1=10, sma2=10, sma3=10, sma4=15, signal=9)")
        .constructor<&kst_state_new>()
        .update<&kst_update>()
        .batch<&kst_batch>()
        .static_factory<&kst_classic>("classic")
        .repr<&kst_repr>()
        .build();
}

// The repr lists roc_long, roc_short and wma_period, the same order as the signature.
QX_CLASS(Coppock) {
    return ClassDef<"Coppock", CoppockState>("Coppock(roc_long=14, roc_short=11, wma_period=10)")
        .constructor<&coppock_state_new>()
        .update<&coppock_update>()
        .batch<&coppock_batch>()
        .batch_fast()
        .getter<&CoppockState::periods>("periods")
        .getter<&CoppockState::value>("value")
        .repr_params<&CoppockState::roc_long, &CoppockState::roc_short, &CoppockState::wma_period>()
        .build();
}

}  // namespace qx::py
