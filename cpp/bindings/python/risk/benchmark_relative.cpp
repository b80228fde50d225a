// Python classes of the benchmark-relative measures: Alpha and TreynorRatio.
#include "bindings/python/frame.hpp"
#include "bindings/python/risk/risk_face.hpp"
#include "indicators/risk/benchmark_relative.hpp"

namespace qx::py {

QX_CLASS(Alpha) {
    // Alpha and TreynorRatio share BenchmarkRelativeState and its period and risk_free getters.
    // Each has its own constructor and step functions. Both read two series, asset and benchmark,
    // checked for equal length.
    return ClassDef<"Alpha", BenchmarkRelativeState>("Alpha(period, risk_free=0.0)")
        .constructor<&alpha_state_new>()
        .update<&alpha_update>(PAIR_UPDATE)
        .batch<&alpha_batch>(PAIR_BATCH, "", ASSET_BENCHMARK_LENGTH)
        .getter<&BenchmarkRelativeState::period>("period")
        .getter<&BenchmarkRelativeState::risk_free>("risk_free")
        .repr_params<&BenchmarkRelativeState::period, &BenchmarkRelativeState::risk_free>()
        .build();
}

QX_CLASS(TreynorRatio) {
    // TreynorRatio has the same two parameters as Alpha, with risk_free defaulting to 0.0 in the
    // signature text. Only treynor_ratio_* differs.
    return ClassDef<"TreynorRatio", BenchmarkRelativeState>("TreynorRatio(period, risk_free=0.0)")
        .constructor<&treynor_ratio_state_new>()
        .update<&treynor_ratio_update>(PAIR_UPDATE)
        .batch<&treynor_ratio_batch>(PAIR_BATCH, "", ASSET_BENCHMARK_LENGTH)
        .getter<&BenchmarkRelativeState::period>("period")
        .getter<&BenchmarkRelativeState::risk_free>("risk_free")
        .repr_params<&BenchmarkRelativeState::period, &BenchmarkRelativeState::risk_free>()
        .build();
}

}  // namespace qx::py
