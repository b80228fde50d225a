// Python classes of the mean-deviation ratios: SharpeRatio, M2Measure and
// InformationRatio.
#include "bindings/python/frame.hpp"
#include "bindings/python/risk/risk_face.hpp"
#include "indicators/risk/mean_deviation_ratios.hpp"

namespace qx::py {

QX_CLASS(SharpeRatio) {
    // SharpeRatio reads one series, so update and batch take no texts. risk_free defaults to 0.0
    // in the signature and is exposed as a getter.
    return ClassDef<"SharpeRatio", SharpeRatioState>("SharpeRatio(period, risk_free=0.0)")
        .constructor<&sharpe_ratio_state_new>()
        .update<&sharpe_ratio_update>()
        .batch<&sharpe_ratio_batch>()
        .batch_fast()
        .getter<&SharpeRatioState::period>("period")
        .getter<&SharpeRatioState::risk_free>("risk_free")
        .repr_params<&SharpeRatioState::period, &SharpeRatioState::risk_free>()
        .build();
}

QX_CLASS(M2Measure) {
    // None of M2Measure's three parameters has a default in its text. repr prints them in the
    // constructor's order: period, risk_free, benchmark_stddev.
    return ClassDef<"M2Measure", M2MeasureState>("M2Measure(period, risk_free, benchmark_stddev)")
        .constructor<&m2_measure_state_new>()
        .update<&m2_measure_update>()
        .batch<&m2_measure_batch>()
        .batch_fast()
        .getter<&M2MeasureState::period>("period")
        .getter<&M2MeasureState::risk_free>("risk_free")
        .getter<&M2MeasureState::benchmark_stddev>("benchmark_stddev")
        .repr_params<&M2MeasureState::period, &M2MeasureState::risk_free, &M2MeasureState::benchmark_stddev>()
        .build();
}

QX_CLASS(InformationRatio) {
    // InformationRatio reads asset and benchmark series, so it uses the shared pair texts and
    // length message. It is the one class in this file without batch_fast.
    return ClassDef<"InformationRatio", InformationRatioState>("InformationRatio(period)")
        .constructor<&information_ratio_state_new>()
        .update<&information_ratio_update>(PAIR_UPDATE)
        .batch<&information_ratio_batch>(PAIR_BATCH, "", ASSET_BENCHMARK_LENGTH)
        .getter<&InformationRatioState::period>("period")
        .repr_params<&InformationRatioState::period>()
        .build();
}

}  // namespace qx::py
