// Python classes of the spread between two price series.
#include "bindings/python/frame.hpp"
#include "indicators/statistics/spread_measures.hpp"

namespace qx::py {

namespace {
// These texts have internal linkage, like those in pairs_hedge.cpp, so the duplicate names do not
// collide at link time.
constexpr const char* AB_LENGTH = "a and b must be equal length";
// AB_DOC is the batch docstring for OuHalfLife, SpreadHurst, DistanceSsd and VarianceRatio.
// SpreadBollingerBands uses its own text because it returns four columns.
constexpr const char* AB_DOC = "Batch over two equally-sized series: `a` and `b`.";
// The prices wording is used only by SpreadAr1Coefficient and PairSpreadZScore.
constexpr const char* AB_PRICES_DOC = "Batch over two equally-sized series of prices: `a` and `b`.";
}  // namespace

QX_CLASS(SpreadAr1Coefficient) {
    // SpreadAr1Coefficient and OuHalfLife both bind SpreadWindowState and share its period getter.
    // They differ only in their constructor, update and batch functions and in the default period:
    // 40 here, 60 for OuHalfLife.
    return ClassDef<"SpreadAr1Coefficient", SpreadWindowState>("SpreadAr1Coefficient(period=40)")
        .constructor<&spread_ar1_coefficient_state_new>()
        .update<&spread_ar1_coefficient_update>("update($self, a, b)")
        .batch<&spread_ar1_coefficient_batch>("batch($self, a, b)", AB_PRICES_DOC, AB_LENGTH)
        .getter<&SpreadWindowState::period>("period")
        .repr_params<&SpreadWindowState::period>()
        .build();
}

QX_CLASS(PairSpreadZScore) {
    using S = PairSpreadZScoreState;
    // The two windows are independent. beta_period and z_period each have a getter and both appear
    // in the repr, in that order.
    return ClassDef<"PairSpreadZScore", S>("PairSpreadZScore(beta_period=20, z_period=20)")
        .constructor<&pair_spread_z_score_state_new>()
        .update<&pair_spread_z_score_update>("update($self, a, b)")
        .batch<&pair_spread_z_score_batch>("batch($self, a, b)", AB_PRICES_DOC, AB_LENGTH)
        .getter<&S::beta_period>("beta_period")
        .getter<&S::z_period>("z_period")
        .repr_params<&S::beta_period, &S::z_period>()
        .build();
}

QX_CLASS(OuHalfLife) {
    // OuHalfLife shares SpreadWindowState with SpreadAr1Coefficient, so its period property and
    // repr read the same field.
    return ClassDef<"OuHalfLife", SpreadWindowState>("OuHalfLife(period=60)")
        .constructor<&ou_half_life_state_new>()
        .update<&ou_half_life_update>("update($self, a, b)")
        .batch<&ou_half_life_batch>("batch($self, a, b)", AB_DOC, AB_LENGTH)
        .getter<&SpreadWindowState::period>("period")
        .repr_params<&SpreadWindowState::period>()
        .build();
}

QX_CLASS(SpreadHurst) {
    // SpreadHurst binds its own SpreadHurstState rather than the shared window state used by the
    // two classes above.
    return ClassDef<"SpreadHurst", SpreadHurstState>("SpreadHurst(period=60)")
        .constructor<&spread_hurst_state_new>()
        .update<&spread_hurst_update>("update($self, a, b)")
        .batch<&spread_hurst_batch>("batch($self, a, b)", AB_DOC, AB_LENGTH)
        .getter<&SpreadHurstState::period>("period")
        .repr_params<&SpreadHurstState::period>()
        .build();
}

QX_CLASS(DistanceSsd) {
    // DistanceSsd takes one period, which is exposed and printed.
    return ClassDef<"DistanceSsd", DistanceSsdState>("DistanceSsd(period=20)")
        .constructor<&distance_ssd_state_new>()
        .update<&distance_ssd_update>("update($self, a, b)")
        .batch<&distance_ssd_batch>("batch($self, a, b)", AB_DOC, AB_LENGTH)
        .getter<&DistanceSsdState::period>("period")
        .repr_params<&DistanceSsdState::period>()
        .build();
}

QX_CLASS(VarianceRatio) {
    // q is a second integer parameter beside period. Both are exposed, and the repr prints period
    // first.
    return ClassDef<"VarianceRatio", VarianceRatioState>("VarianceRatio(period=60, q=2)")
        .constructor<&variance_ratio_state_new>()
        .update<&variance_ratio_update>("update($self, a, b)")
        .batch<&variance_ratio_batch>("batch($self, a, b)", AB_DOC, AB_LENGTH)
        .getter<&VarianceRatioState::period>("period")
        .getter<&VarianceRatioState::q>("q")
        .repr_params<&VarianceRatioState::period, &VarianceRatioState::q>()
        .build();
}

QX_CLASS(SpreadBollingerBands) {
    using S = SpreadBollingerBandsState;
    // num_std is the only double parameter in this file (default 2.0). The repr prints it after
    // period, and the four batch columns repeat the update tuple order.
    return ClassDef<"SpreadBollingerBands", S>("SpreadBollingerBands(period=20, num_std=2.0)")
        .constructor<&spread_bollinger_bands_state_new>()
        .update<&spread_bollinger_bands_update>("update($self, a, b)",
                                                "Returns `(middle, upper, lower, percent_b)` or `None` during warmup.")
        .batch<&spread_bollinger_bands_batch>(
            "batch($self, a, b)",
            "Batch over two equally-sized series. Returns a 2D array of shape\n`(n, 4)` with columns `[middle, "
            "upper, lower, percent_b]`. Warmup rows are\nNaN.",
            AB_LENGTH)
        .getter<&S::period>("period")
        .getter<&S::num_std>("num_std")
        .repr_params<&S::period, &S::num_std>()
        .build();
}

}  // namespace qx::py
