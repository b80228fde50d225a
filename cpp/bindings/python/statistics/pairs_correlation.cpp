// Python classes of the correlation of two series: Pearson, Spearman and
// Kendall over the pairs, correlation and covariance of their changes, and
// the lead-lag cross-correlation.
#include "bindings/python/frame.hpp"
#include "indicators/statistics/pair_correlation.hpp"

namespace qx::py {

namespace {
// The length messages use the same argument names as the signature strings, x and y or a and b.
// They are passed to batch after the docstring, and for Pearson to batch_fast as well.
constexpr const char* XY_LENGTH = "x and y must be equal length";
constexpr const char* AB_LENGTH = "a and b must be equal length";
// PAIR_DOC serves the x, y classes and AB_DOC the a, b ones.
constexpr const char* PAIR_DOC = "Batch over two equally-sized series.";
constexpr const char* AB_DOC = "Batch over two equally-sized series: `a` and `b`.";
}  // namespace

QX_CLASS(PearsonCorrelation) {
    // The text "update($self, x, y)" parses to two required parameters, since parse_signature
    // drops $self, so update requires both x and y. Pearson is the only class here with a
    // batch_fast, given an empty docstring.
    return ClassDef<"PearsonCorrelation", PearsonState>("PearsonCorrelation(period=20)")
        .constructor<&pearson_correlation_state_new>()
        .update<&pearson_correlation_update>("update($self, x, y)")
        .batch<&pearson_batch>("batch($self, x, y)", PAIR_DOC, XY_LENGTH)
        .batch_fast<&pearson_batch_fast>("batch_fast($self, x, y)", "", XY_LENGTH)
        .getter<&PearsonState::period>("period")
        .repr_params<&PearsonState::period>()
        .build();
}

// No batch_fast is registered for SpearmanCorrelation or KendallTau.
QX_CLASS(SpearmanCorrelation) {
    return ClassDef<"SpearmanCorrelation", SpearmanCorrelationState>("SpearmanCorrelation(period=20)")
        .constructor<&spearman_correlation_state_new>()
        .update<&spearman_correlation_update>("update($self, x, y)")
        .batch<&spearman_correlation_batch>("batch($self, x, y)", PAIR_DOC, XY_LENGTH)
        .getter<&SpearmanCorrelationState::period>("period")
        .repr_params<&SpearmanCorrelationState::period>()
        .build();
}

// Alone among the pair classes, it also exposes value as a getter.
QX_CLASS(KendallTau) {
    return ClassDef<"KendallTau", KendallTauState>("KendallTau(period=20)")
        .constructor<&kendall_tau_state_new>()
        .update<&kendall_tau_update>("update($self, x, y)")
        .batch<&kendall_tau_batch>("batch($self, x, y)", PAIR_DOC, XY_LENGTH)
        .getter<&KendallTauState::period>("period")
        .getter<&KendallTauState::value>("value")
        .repr_params<&KendallTauState::period>()
        .build();
}

// RollingCorrelation and RollingCovariance share ReturnPairState and take a and b rather than x
// and y.
QX_CLASS(RollingCorrelation) {
    return ClassDef<"RollingCorrelation", ReturnPairState>("RollingCorrelation(period=20)")
        .constructor<&rolling_correlation_state_new>()
        .update<&rolling_correlation_update>("update($self, a, b)")
        .batch<&rolling_correlation_batch>("batch($self, a, b)", AB_DOC, AB_LENGTH)
        .getter<&ReturnPairState::period>("period")
        .repr_params<&ReturnPairState::period>()
        .build();
}

// Only the update and batch functions differ from RollingCorrelation.
QX_CLASS(RollingCovariance) {
    return ClassDef<"RollingCovariance", ReturnPairState>("RollingCovariance(period=20)")
        .constructor<&rolling_covariance_state_new>()
        .update<&rolling_covariance_update>("update($self, a, b)")
        .batch<&rolling_covariance_batch>("batch($self, a, b)", AB_DOC, AB_LENGTH)
        .getter<&ReturnPairState::period>("period")
        .repr_params<&ReturnPairState::period>()
        .build();
}

// S shortens the state name for the member pointers given to the getters and repr.
QX_CLASS(LeadLagCrossCorrelation) {
    using S = LeadLagCrossCorrelationState;
    // The two parameters are window, rather than period, and max_lag. Each batch row has two
    // columns, lag then correlation, matching the pair that update returns.
    return ClassDef<"LeadLagCrossCorrelation", S>("LeadLagCrossCorrelation(window=20, max_lag=10)")
        .constructor<&lead_lag_cross_correlation_state_new>()
        .update<&lead_lag_cross_correlation_update>(
            "update($self, a, b)",
            "Returns `(lag, correlation)` or `None` during warmup. A positive lag\nmeans `a` leads `b`.")
        .batch<&lead_lag_cross_correlation_batch>(
            "batch($self, a, b)",
            "Batch over two equally-sized series: `a` and `b`. Returns a 2D array of\nshape `(n, 2)` with "
            "columns `[lag, correlation]`. Warmup rows are NaN.",
            AB_LENGTH)
        .getter<&S::window>("window")
        .getter<&S::max_lag>("max_lag")
        .repr_params<&S::window, &S::max_lag>()
        .build();
}

}  // namespace qx::py
