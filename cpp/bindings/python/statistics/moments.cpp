// Python classes of the moment statistics of one series: the rolling
// variance family, the least-squares residual deviations, skewness, kurtosis
// and Jarque-Bera, the log return and R-squared.
#include "bindings/python/frame.hpp"
#include "indicators/statistics/r_squared.hpp"
#include "indicators/statistics/rolling_moments.hpp"

namespace qx::py {

// Variance, ZScore and CoefficientOfVariation share VarianceState and variance_state_new, so all
// three take one period, 20 by default, and differ only in the update and batch functions.
// batch_fast() is called here with no function, unlike Skewness.
QX_CLASS(Variance) {
    return ClassDef<"Variance", VarianceState>("Variance(period=20)")
        .constructor<&variance_state_new>()
        .update<&variance_update>()
        .batch<&variance_batch>()
        .batch_fast()
        .getter<&VarianceState::period>("period")
        .repr_params<&VarianceState::period>()
        .build();
}

// ZScore uses the same state as Variance; z_score_update and z_score_batch produce its values.
QX_CLASS(ZScore) {
    return ClassDef<"ZScore", VarianceState>("ZScore(period=20)")
        .constructor<&variance_state_new>()
        .update<&z_score_update>()
        .batch<&z_score_batch>()
        .batch_fast()
        .getter<&VarianceState::period>("period")
        .repr_params<&VarianceState::period>()
        .build();
}

// This is the third class built on VarianceState, with its own update and batch pair.
QX_CLASS(CoefficientOfVariation) {
    return ClassDef<"CoefficientOfVariation", VarianceState>("CoefficientOfVariation(period=20)")
        .constructor<&variance_state_new>()
        .update<&coefficient_of_variation_update>()
        .batch<&coefficient_of_variation_batch>()
        .batch_fast()
        .getter<&VarianceState::period>("period")
        .repr_params<&VarianceState::period>()
        .build();
}

// This is the only class in this file that passes its own function, skewness_batch_fast, to
// batch_fast. Kurtosis shares HigherMomentState but not this function.
QX_CLASS(Skewness) {
    return ClassDef<"Skewness", HigherMomentState>("Skewness(period=20)")
        .constructor<&skewness_state_new>()
        .update<&skewness_update>()
        .batch<&skewness_batch>()
        .batch_fast<&skewness_batch_fast>()
        .getter<&HigherMomentState::period>("period")
        .repr_params<&HigherMomentState::period>()
        .build();
}

// Kurtosis shares HigherMomentState with Skewness but is built by kurtosis_state_new.
QX_CLASS(Kurtosis) {
    return ClassDef<"Kurtosis", HigherMomentState>("Kurtosis(period=20)")
        .constructor<&kurtosis_state_new>()
        .update<&kurtosis_update>()
        .batch<&kurtosis_batch>()
        .batch_fast()
        .getter<&HigherMomentState::period>("period")
        .repr_params<&HigherMomentState::period>()
        .build();
}

// StandardError and DetrendedStdDev share DetrendState, each with its own constructor, and default
// to period 14 rather than 20.
QX_CLASS(StandardError) {
    return ClassDef<"StandardError", DetrendState>("StandardError(period=14)")
        .constructor<&standard_error_state_new>()
        .update<&standard_error_update>()
        .batch<&standard_error_batch>()
        .batch_fast()
        .getter<&DetrendState::period>("period")
        .repr_params<&DetrendState::period>()
        .build();
}

QX_CLASS(DetrendedStdDev) {
    return ClassDef<"DetrendedStdDev", DetrendState>("DetrendedStdDev(period=14)")
        .constructor<&detrended_std_dev_state_new>()
        .update<&detrended_std_dev_update>()
        .batch<&detrended_std_dev_batch>()
        .batch_fast()
        .getter<&DetrendState::period>("period")
        .repr_params<&DetrendState::period>()
        .build();
}

// RSquared has its own state type, also defaulting to period 14.
QX_CLASS(RSquared) {
    return ClassDef<"RSquared", RSquaredState>("RSquared(period=14)")
        .constructor<&r_squared_state_new>()
        .update<&r_squared_update>()
        .batch<&r_squared_batch>()
        .batch_fast()
        .getter<&RSquaredState::period>("period")
        .repr_params<&RSquaredState::period>()
        .build();
}

// Its default period of 1 is the smallest default window of any class in this file.
QX_CLASS(LogReturn) {
    return ClassDef<"LogReturn", LogReturnState>("LogReturn(period=1)")
        .constructor<&log_return_state_new>()
        .update<&log_return_update>()
        .batch<&log_return_batch>()
        .batch_fast()
        .getter<&LogReturnState::period>("period")
        .repr_params<&LogReturnState::period>()
        .build();
}

// The ClassDef string and the signature text both say JARQUEBERA, while .name<> is given
// JarqueBera. The remaining calls follow the single-period pattern of the other classes.
QX_CLASS(JARQUEBERA) {
    return ClassDef<"JARQUEBERA", JarqueBeraState>("JARQUEBERA(period=20)")
        .constructor<&jarque_bera_state_new>()
        .update<&jarque_bera_update>()
        .batch<&jarque_bera_batch>()
        .batch_fast()
        .name<"JarqueBera">()
        .getter<&JarqueBeraState::period>("period")
        .repr_params<&JarqueBeraState::period>()
        .build();
}

}  // namespace qx::py
