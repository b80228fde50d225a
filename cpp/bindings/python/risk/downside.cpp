// Python classes of the downside and threshold ratios and the K-ratio:
// SortinoRatio, UpsidePotentialRatio, OmegaRatio and KRatio.
#include "bindings/python/frame.hpp"
#include "indicators/risk/downside_ratios.hpp"
#include "indicators/risk/k_ratio.hpp"

namespace qx::py {

QX_CLASS(SortinoRatio) {
    // Unlike the two-series risk classes, update and batch here are registered without texts.
    // Every class in this file also calls batch_fast. The mar parameter is exposed both as a
    // getter and in repr.
    return ClassDef<"SortinoRatio", SortinoRatioState>("SortinoRatio(period, mar=0.0)")
        .constructor<&sortino_ratio_state_new>()
        .update<&sortino_ratio_update>()
        .batch<&sortino_ratio_batch>()
        .batch_fast()
        .getter<&SortinoRatioState::period>("period")
        .getter<&SortinoRatioState::mar>("mar")
        .repr_params<&SortinoRatioState::period, &SortinoRatioState::mar>()
        .build();
}

QX_CLASS(UpsidePotentialRatio) {
    // This has the same parameter pair as SortinoRatio, period and mar defaulting to 0.0, but its
    // own state type and functions.
    return ClassDef<"UpsidePotentialRatio", UpsidePotentialRatioState>("UpsidePotentialRatio(period, mar=0.0)")
        .constructor<&upside_potential_ratio_state_new>()
        .update<&upside_potential_ratio_update>()
        .batch<&upside_potential_ratio_batch>()
        .batch_fast()
        .getter<&UpsidePotentialRatioState::period>("period")
        .getter<&UpsidePotentialRatioState::mar>("mar")
        .repr_params<&UpsidePotentialRatioState::period, &UpsidePotentialRatioState::mar>()
        .build();
}

QX_CLASS(OmegaRatio) {
    // OmegaRatio names its second parameter threshold, not mar. The getter name, the repr member
    // and the constructor text all carry that name and must agree.
    return ClassDef<"OmegaRatio", OmegaRatioState>("OmegaRatio(period, threshold=0.0)")
        .constructor<&omega_ratio_state_new>()
        .update<&omega_ratio_update>()
        .batch<&omega_ratio_batch>()
        .batch_fast()
        .getter<&OmegaRatioState::period>("period")
        .getter<&OmegaRatioState::threshold>("threshold")
        .repr_params<&OmegaRatioState::period, &OmegaRatioState::threshold>()
        .build();
}

QX_CLASS(KRatio) {
    // KRatio has one parameter, period, with 30 as the default in its signature text.
    return ClassDef<"KRatio", KRatioState>("KRatio(period=30)")
        .constructor<&k_ratio_state_new>()
        .update<&k_ratio_update>()
        .batch<&k_ratio_batch>()
        .batch_fast()
        .getter<&KRatioState::period>("period")
        .repr_params<&KRatioState::period>()
        .build();
}

}  // namespace qx::py
