// Python classes of hedge ratios and econometric tests on two price series,
// and the relative strength of one series against another.
#include "bindings/python/frame.hpp"
#include "indicators/statistics/econometric_tests.hpp"
#include "indicators/statistics/hedge_ratios.hpp"
#include "indicators/statistics/relative_strength_ab.hpp"

namespace qx::py {

namespace {
// The anonymous namespace gives this text internal linkage, so pairs_spread.cpp can define its own
// AB_LENGTH without a link clash. It is the unequal-length message for every batch below that
// takes `a` and `b`. Beta is the exception: it names its columns asset and benchmark and passes
// its own message.
constexpr const char* AB_LENGTH = "a and b must be equal length";
}  // namespace

// Argument order matters: update and batch both take asset first and benchmark second. The period
// getter and the repr both read BetaState::period, so the printed repr always matches the
// property.
QX_CLASS(Beta) {
    return ClassDef<"Beta", BetaState>("Beta(period=20)")
        .constructor<&beta_state_new>()
        .update<&beta_update>("update($self, asset, benchmark)")
        .batch<&beta_batch>("batch($self, asset, benchmark)",
                            "Batch over two equally-sized series: asset and benchmark.",
                            "asset and benchmark must be equal length")
        .getter<&BetaState::period>("period")
        .repr_params<&BetaState::period>()
        .build();
}

// PairwiseBeta binds its own PairwiseBetaState rather than BetaState. Its batch docstring
// describes the inputs as prices, which Beta's does not.
QX_CLASS(PairwiseBeta) {
    return ClassDef<"PairwiseBeta", PairwiseBetaState>("PairwiseBeta(period=20)")
        .constructor<&pairwise_beta_state_new>()
        .update<&pairwise_beta_update>("update($self, a, b)")
        .batch<&pairwise_beta_batch>("batch($self, a, b)",
                                     "Batch over two equally-sized series of prices: `a` and `b`.", AB_LENGTH)
        .getter<&PairwiseBetaState::period>("period")
        .repr_params<&PairwiseBetaState::period>()
        .build();
}

// BetaNeutralSpread is built on BetaState, the same state type as Beta, but binds its own
// constructor, update and batch functions. The two classes therefore share the period field and
// its getter and differ only in those three functions.
QX_CLASS(BetaNeutralSpread) {
    return ClassDef<"BetaNeutralSpread", BetaState>("BetaNeutralSpread(period=20)")
        .constructor<&beta_neutral_spread_state_new>()
        .update<&beta_neutral_spread_update>("update($self, a, b)")
        .batch<&beta_neutral_spread_batch>("batch($self, a, b)", "Batch over two equally-sized series: `a` and `b`.",
                                           AB_LENGTH)
        .getter<&BetaState::period>("period")
        .repr_params<&BetaState::period>()
        .build();
}

QX_CLASS(KalmanHedgeRatio) {
    using S = KalmanHedgeState;
    // Both constructor parameters are doubles exposed through getters, and the repr prints them in
    // the order delta, observation_var. The batch columns follow the same order as the update
    // tuple, so row i of the batch lines up with the i-th update result, and warmup rows are NaN
    // where update gives None.
    return ClassDef<"KalmanHedgeRatio", S>("KalmanHedgeRatio(delta=1e-4, observation_var=1e-3)")
        .constructor<&kalman_hedge_ratio_state_new>()
        .update<&kalman_hedge_update>("update($self, a, b)",
                                      "Returns `(hedge_ratio, intercept, spread)` or `None` during warmup.")
        .batch<&kalman_hedge_ratio_batch>("batch($self, a, b)",
                                          "Batch over two equally-sized series. Returns a 2D array of shape\n`(n, "
                                          "3)` with columns `[hedge_ratio, intercept, spread]`. Warmup rows are\nNaN.",
                                          AB_LENGTH)
        .getter<&S::delta>("delta")
        .getter<&S::observation_var>("observation_var")
        .repr_params<&S::delta, &S::observation_var>()
        .build();
}

QX_CLASS(Cointegration) {
    using S = CointegrationState;
    // There are two integer knobs: period for the window and adf_lags for the unit-root test. Both
    // have getters and both appear in the repr, in that order. The third column, adf_stat,
    // corresponds to the last element of the update tuple.
    return ClassDef<"Cointegration", S>("Cointegration(period=30, adf_lags=1)")
        .constructor<&cointegration_state_new>()
        .update<&cointegration_update>("update($self, a, b)",
                                       "Returns `(hedge_ratio, spread, adf_stat)` or `None` during warmup.")
        .batch<&cointegration_batch>("batch($self, a, b)",
                                     "Batch over two equally-sized series. Returns a 2D array of shape\n`(n, 3)` "
                                     "with columns `[hedge_ratio, spread, adf_stat]`. Warmup rows are\nNaN.",
                                     AB_LENGTH)
        .getter<&S::period>("period")
        .getter<&S::adf_lags>("adf_lags")
        .repr_params<&S::period, &S::adf_lags>()
        .build();
}

QX_CLASS(GrangerCausality) {
    using S = GrangerCausalityState;
    // An empty docstring is passed to batch, so it carries only its signature and the shared
    // length message. period and lag are both exposed and printed.
    return ClassDef<"GrangerCausality", S>("GrangerCausality(period=60, lag=1)")
        .constructor<&granger_causality_state_new>()
        .update<&granger_causality_update>("update($self, a, b)")
        .batch<&granger_causality_batch>("batch($self, a, b)", "", AB_LENGTH)
        .getter<&S::period>("period")
        .getter<&S::lag>("lag")
        .repr_params<&S::period, &S::lag>()
        .build();
}

QX_CLASS(HasbrouckInformationShare) {
    using S = HasbrouckInformationShareState;
    // As with GrangerCausality, batch gets an empty docstring, and only period is exposed and
    // printed.
    return ClassDef<"HasbrouckInformationShare", S>("HasbrouckInformationShare(period=20)")
        .constructor<&hasbrouck_information_share_state_new>()
        .update<&hasbrouck_information_share_update>("update($self, a, b)")
        .batch<&hasbrouck_information_share_batch>("batch($self, a, b)", "", AB_LENGTH)
        .getter<&S::period>("period")
        .repr_params<&S::period>()
        .build();
}

QX_CLASS(RelativeStrengthAB) {
    using S = RelativeStrengthState;
    // ma_period and rsi_period are separate parameters, each with its own getter, and the repr
    // lists them in that order. The batch columns repeat the update tuple order: ratio, ratio_ma,
    // ratio_rsi.
    return ClassDef<"RelativeStrengthAB", S>("RelativeStrengthAB(ma_period=20, rsi_period=14)")
        .constructor<&relative_strength_ab_state_new>()
        .update<&relative_strength_update>("update($self, a, b)",
                                           "Returns `(ratio, ratio_ma, ratio_rsi)` or `None` during warmup.")
        .batch<&relative_strength_ab_batch>("batch($self, a, b)",
                                            "Batch over two equally-sized series. Returns a 2D array of shape\n`(n, "
                                            "3)` with columns `[ratio, ratio_ma, ratio_rsi]`. Warmup rows are\nNaN.",
                                            AB_LENGTH)
        .getter<&S::ma_period>("ma_period")
        .getter<&S::rsi_period>("rsi_period")
        .repr_params<&S::ma_period, &S::rsi_period>()
        .build();
}

}  // namespace qx::py
