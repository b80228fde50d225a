// Python classes of the rank and shape statistics of one series: rolling
// quantiles, interquartile range, percentile rank, median absolute deviation,
// the min-max scaler, Shannon and sample entropy, the Hurst exponent and
// autocorrelation.
#include "bindings/python/frame.hpp"
#include "indicators/statistics/order_statistics.hpp"
#include "indicators/statistics/shape_measures.hpp"

namespace qx::py {

// The single-period classes here share one sequence: state constructor, update, batch, a
// batch_fast with no function, then a period getter and repr.
QX_CLASS(MedianAbsoluteDeviation) {
    return ClassDef<"MedianAbsoluteDeviation", MadState>("MedianAbsoluteDeviation(period=20)")
        .constructor<&median_absolute_deviation_state_new>()
        .update<&median_absolute_deviation_update>()
        .batch<&median_absolute_deviation_batch>()
        .batch_fast()
        .getter<&MadState::period>("period")
        .repr_params<&MadState::period>()
        .build();
}

// Both parameters get their own getter rather than a grouped params, and both appear in repr in
// signature order.
QX_CLASS(Autocorrelation) {
    return ClassDef<"Autocorrelation", AutocorrelationState>("Autocorrelation(period=20, lag=1)")
        .constructor<&autocorrelation_state_new>()
        .update<&autocorrelation_update>()
        .batch<&autocorrelation_batch>()
        .batch_fast()
        .getter<&AutocorrelationState::period>("period")
        .getter<&AutocorrelationState::lag>("lag")
        .repr_params<&AutocorrelationState::period, &AutocorrelationState::lag>()
        .build();
}

// Its default window of 100 is the largest in this file; chunks, 4 by default, is exposed next to
// it.
QX_CLASS(HurstExponent) {
    return ClassDef<"HurstExponent", HurstExponentState>("HurstExponent(period=100, chunks=4)")
        .constructor<&hurst_exponent_state_new>()
        .update<&hurst_exponent_update>()
        .batch<&hurst_exponent_batch>()
        .batch_fast()
        .getter<&HurstExponentState::period>("period")
        .getter<&HurstExponentState::chunks>("chunks")
        .repr_params<&HurstExponentState::period, &HurstExponentState::chunks>()
        .build();
}

// RollingIqr and RollingPercentileRank each have their own state type and default to period 14.
QX_CLASS(RollingIqr) {
    return ClassDef<"RollingIqr", RollingIqrState>("RollingIqr(period=14)")
        .constructor<&rolling_iqr_state_new>()
        .update<&rolling_iqr_update>()
        .batch<&rolling_iqr_batch>()
        .batch_fast()
        .getter<&RollingIqrState::period>("period")
        .repr_params<&RollingIqrState::period>()
        .build();
}

// This class uses PercentileRankState with the same single-period layout as RollingIqr.
QX_CLASS(RollingPercentileRank) {
    return ClassDef<"RollingPercentileRank", PercentileRankState>("RollingPercentileRank(period=14)")
        .constructor<&rolling_percentile_rank_state_new>()
        .update<&rolling_percentile_rank_update>()
        .batch<&rolling_percentile_rank_batch>()
        .batch_fast()
        .getter<&PercentileRankState::period>("period")
        .repr_params<&PercentileRankState::period>()
        .build();
}

// quantile is a floating-point parameter, 0.5 by default. It is exposed by its own getter and
// shown in repr after period.
QX_CLASS(RollingQuantile) {
    return ClassDef<"RollingQuantile", RollingQuantileState>("RollingQuantile(period=20, quantile=0.5)")
        .constructor<&rolling_quantile_state_new>()
        .update<&rolling_quantile_update>()
        .batch<&rolling_quantile_batch>()
        .batch_fast()
        .getter<&RollingQuantileState::period>("period")
        .getter<&RollingQuantileState::quantile>("quantile")
        .repr_params<&RollingQuantileState::period, &RollingQuantileState::quantile>()
        .build();
}

// The ClassDef string uses SHANNONENT while .name<> is given ShannonEntropy. Unlike the period
// classes, it exposes value and params as getters from ShannonEntropyState members, and repr lists
// period and bins.
QX_CLASS(SHANNONENT) {
    return ClassDef<"SHANNONENT", ShannonEntropyState>("SHANNONENT(period=20, bins=8)")
        .constructor<&shannon_entropy_state_new>()
        .update<&shannon_entropy_update>()
        .batch<&shannon_entropy_batch>()
        .batch_fast()
        .name<"ShannonEntropy">()
        .getter<&ShannonEntropyState::value>("value")
        .getter<&ShannonEntropyState::params>("params")
        .repr_params<&ShannonEntropyState::period, &ShannonEntropyState::bins>()
        .build();
}

// This class has the same naming split as SHANNONENT, with SampleEntropy passed to .name<>. repr
// lists all three parameters: period, m and r_factor.
QX_CLASS(SAMPLEENT) {
    return ClassDef<"SAMPLEENT", SampleEntropyState>("SAMPLEENT(period=20, m=2, r_factor=0.2)")
        .constructor<&sample_entropy_state_new>()
        .update<&sample_entropy_update>()
        .batch<&sample_entropy_batch>()
        .batch_fast()
        .name<"SampleEntropy">()
        .getter<&SampleEntropyState::value>("value")
        .getter<&SampleEntropyState::params>("params")
        .repr_params<&SampleEntropyState::period, &SampleEntropyState::m, &SampleEntropyState::r_factor>()
        .build();
}

// The naming split appears again, with RollingMinMaxScaler passed to .name<>; only period is
// exposed as a getter.
QX_CLASS(ROLLINGMINMAX) {
    return ClassDef<"ROLLINGMINMAX", MinMaxScalerState>("ROLLINGMINMAX(period=20)")
        .constructor<&rolling_min_max_state_new>()
        .update<&rolling_min_max_update>()
        .batch<&rolling_min_max_batch>()
        .batch_fast()
        .name<"RollingMinMaxScaler">()
        .getter<&MinMaxScalerState::period>("period")
        .repr_params<&MinMaxScalerState::period>()
        .build();
}

}  // namespace qx::py
