// Python classes of the adaptive and filtered averages.
#include "bindings/python/frame.hpp"
#include "core/repr.hpp"
#include "indicators/moving_averages/adaptive_laguerre.hpp"
#include "indicators/moving_averages/alma.hpp"
#include "indicators/moving_averages/evwma.hpp"
#include "indicators/moving_averages/frama.hpp"
#include "indicators/moving_averages/gma.hpp"
#include "indicators/moving_averages/holt_winters.hpp"
#include "indicators/moving_averages/jma.hpp"
#include "indicators/moving_averages/kama.hpp"
#include "indicators/moving_averages/mama.hpp"
#include "indicators/moving_averages/mcginley_dynamic.hpp"
#include "indicators/moving_averages/median_ma.hpp"
#include "indicators/moving_averages/swma.hpp"
#include "indicators/moving_averages/t3_gd.hpp"
#include "indicators/moving_averages/vidya.hpp"

namespace qx::py {
namespace {

// KAMA keeps only the smoothing constants of `fast` and `slow`, so it has
// nothing to print but its name.
std::string kama_repr(const KamaState&) { return "KAMA"; }
std::uint64_t kama_warmup(const KamaState& s) { return s.er_period + 1; }

std::string mcginley_repr(const McGinleyState& s) {
    return ReprBuilder("McGinleyDynamic").field("period", s.period).str();
}

std::string evwma_repr(const EvwmaState& s) { return ReprBuilder("EVWMA").field("period", s.period).str(); }

std::string vidya_repr(const VidyaState& s) {
    return ReprBuilder("VIDYA").field("period", s.period).field("cmo_period", s.cmo_period).str();
}
std::uint64_t vidya_warmup(const VidyaState& s) { return s.cmo_period + 1; }

std::string frama_repr(const FramaState& s) { return ReprBuilder("FRAMA").field("period", s.period).str(); }

std::string mama_repr(const MamaState& s) {
    return ReprBuilder("MAMA").field("fast_limit", s.fast_limit).field("slow_limit", s.slow_limit).str();
}
std::string fama_repr(const FamaState& s) {
    return ReprBuilder("FAMA").field("fast_limit", s.engine.fast_limit).field("slow_limit", s.engine.slow_limit).str();
}
std::uint64_t mama_warmup(const MamaState&) { return MAMA_WARMUP; }
std::uint64_t fama_warmup(const FamaState&) { return MAMA_WARMUP; }
void mama_batch_rows(MamaState& s, std::span<const double> in, Rows<2> out) { mama_batch(s, in, out.data); }

std::string laguerre_repr(const AdaptiveLaguerreState& s) {
    return ReprBuilder("AdaptiveLaguerre").field("period", s.period).str();
}

std::string gma_repr(const GmaState& s) { return ReprBuilder("GMA").field("period", s.period).str(); }

std::string swma_repr(const SwmaState& s) { return ReprBuilder("SWMA").field("period", s.period).str(); }

std::string alma_repr(const AlmaState& s) {
    return ReprBuilder("ALMA").field("period", s.period).field("offset", s.offset).field("sigma", s.sigma).str();
}

std::string jma_repr(const JmaState& s) {
    return ReprBuilder("JMA").field("period", s.period).field("phase", s.phase).field("power", s.power).str();
}
std::uint64_t jma_warmup(const JmaState&) { return 1; }

// The keyword and the printed form say `v`; the getter says `volume_factor`.
std::string t3_repr(const T3State& s) { return ReprBuilder("T3").field("period", s.period).field("v", s.v).str(); }
std::uint64_t t3_warmup(const T3State& s) { return 6 * s.period - 5; }
std::string gd_repr(const GdState& s) { return ReprBuilder("GD").field("period", s.period).field("v", s.v).str(); }
std::uint64_t gd_warmup(const GdState& s) { return 2 * s.period - 1; }

std::string holt_winters_repr(const HoltWintersState& s) {
    return ReprBuilder("HoltWinters").field("alpha", s.alpha).field("beta", s.beta).str();
}
std::uint64_t holt_winters_warmup(const HoltWintersState&) { return 2; }

std::string median_ma_repr(const MedianMaState& s) {
    return ReprBuilder("MedianMA").field("period", s.period).str();
}

}  // namespace

QX_CLASS(KAMA) {
    return ClassDef<"KAMA", KamaState>("KAMA(er_period=10, fast=2, slow=30)")
        .constructor<&kama_state_new>()
        .update<&kama_update>()
        .batch<&kama_batch>()
        .batch_fast<&kama_batch>()
        .reset<&KamaState::reset>()
        .name<"KAMA">()
        .is_ready<&KamaState::is_ready>()
        .warmup_period<&kama_warmup>()
        .repr<&kama_repr>()
        .build();
}

QX_CLASS(McGinleyDynamic) {
    return ClassDef<"McGinleyDynamic", McGinleyState>("McGinleyDynamic(period=10)")
        .constructor<&mcginley_state_new>()
        .update<&mcginley_update>()
        .batch<&mcginley_batch>()
        .batch_fast<&mcginley_batch>()
        .getter<&McGinleyState::period>("period")
        .reset<&McGinleyState::reset>()
        .name<"McGinleyDynamic">()
        .is_ready<&McGinleyState::is_ready>()
        .warmup_period<&McGinleyState::period>()
        .repr<&mcginley_repr>()
        .build();
}

QX_CLASS(EVWMA) {
    return ClassDef<"EVWMA", EvwmaState>("EVWMA(period=20)")
        .constructor<&evwma_state_new>()
        .update<&evwma_update_candle>("update($self, candle)")
        .batch<&evwma_batch>("batch($self, close, volume)", "", "close and volume must be equal length")
        .getter<&EvwmaState::period>("period")
        .reset<&EvwmaState::reset>()
        .name<"EVWMA">()
        .is_ready<&EvwmaState::is_ready>()
        .warmup_period<&EvwmaState::period>()
        .repr<&evwma_repr>()
        .build();
}

QX_CLASS(VIDYA) {
    return ClassDef<"VIDYA", VidyaState>("VIDYA(period=14, cmo_period=9)")
        .constructor<&vidya_state_new>()
        .update<&vidya_update>()
        .batch<&vidya_batch>()
        .batch_fast<&vidya_batch>()
        .reset<&VidyaState::reset>()
        .name<"VIDYA">()
        .is_ready<&VidyaState::is_ready>()
        .warmup_period<&vidya_warmup>()
        .repr<&vidya_repr>()
        .build();
}

QX_CLASS(FRAMA) {
    return ClassDef<"FRAMA", FramaState>("FRAMA(period=16)")
        .constructor<&frama_state_new>()
        .update<&frama_update>()
        .batch<&frama_batch>()
        .batch_fast<&frama_batch>()
        .getter<&FramaState::period>("period")
        .reset<&FramaState::reset>()
        .name<"FRAMA">()
        .is_ready<&FramaState::is_ready>()
        .warmup_period<&FramaState::period>()
        .repr<&frama_repr>()
        .build();
}

QX_CLASS(MAMA) {
    return ClassDef<"MAMA", MamaState>("MAMA(fast_limit=0.5, slow_limit=0.05)")
        .constructor<&mama_state_new>()
        .update<&mama_update>("update($self, value)", "Returns `(mama, fama)` or `None` during warmup.")
        .batch<&mama_batch_rows>("batch($self, prices)", "Batch returns shape `(n, 2)` columns `[mama, fama]`. Warmup rows NaN.")
        .getter<&MamaState::limits>("limits")
        .reset<&MamaState::reset>()
        .name<"MAMA">()
        .is_ready<&MamaState::is_ready>()
        .warmup_period<&mama_warmup>()
        .repr<&mama_repr>()
        .build();
}

QX_CLASS(FAMA) {
    return ClassDef<"FAMA", FamaState>("FAMA(fast_limit=0.5, slow_limit=0.05)")
        .constructor<&fama_state_new>()
        .update<&fama_update>()
        .batch<&fama_batch>()
        .batch_fast<&fama_batch>()
        .getter<&FamaState::limits>("limits")
        .getter<&FamaState::value>("value")
        .reset<&FamaState::reset>()
        .name<"FAMA">()
        .is_ready<&FamaState::is_ready>()
        .warmup_period<&fama_warmup>()
        .repr<&fama_repr>()
        .build();
}

QX_CLASS(AdaptiveLaguerre) {
    return ClassDef<"AdaptiveLaguerre", AdaptiveLaguerreState>("AdaptiveLaguerre(period=13)")
        .constructor<&adaptive_laguerre_state_new>()
        .update<&adaptive_laguerre_update>()
        .batch<&adaptive_laguerre_batch>()
        .batch_fast<&adaptive_laguerre_batch>()
        .getter<&AdaptiveLaguerreState::period>("period")
        .reset<&AdaptiveLaguerreState::reset>()
        .name<"AdaptiveLaguerre">()
        .is_ready<&AdaptiveLaguerreState::is_ready>()
        .warmup_period<&AdaptiveLaguerreState::period>()
        .repr<&laguerre_repr>()
        .build();
}

QX_CLASS(GMA) {
    return ClassDef<"GMA", GmaState>("GMA(period=14)")
        .constructor<&gma_state_new>()
        .update<&gma_update>()
        .batch<&gma_batch>()
        .batch_fast<&gma_batch>()
        .getter<&GmaState::period>("period")
        .reset<&GmaState::reset>()
        .name<"GMA">()
        .is_ready<&GmaState::is_ready>()
        .warmup_period<&GmaState::period>()
        .repr<&gma_repr>()
        .build();
}

QX_CLASS(SWMA) {
    return ClassDef<"SWMA", SwmaState>("SWMA(period=14)")
        .constructor<&swma_state_new>()
        .update<&swma_update>()
        .batch<&swma_batch_into>()
        .batch_fast<&swma_batch_into>()
        .getter<&SwmaState::period>("period")
        .reset<&SwmaState::reset>()
        .name<"SWMA">()
        .is_ready<&SwmaState::is_ready>()
        .warmup_period<&SwmaState::period>()
        .repr<&swma_repr>()
        .build();
}

QX_CLASS(ALMA) {
    return ClassDef<"ALMA", AlmaState>("ALMA(period=9, offset=0.85, sigma=6.0)")
        .constructor<&alma_state_new>()
        .update<&alma_update>()
        .batch<&alma_batch>()
        .batch_fast<&alma_batch>()
        .getter<&AlmaState::period>("period")
        .getter<&AlmaState::offset>("offset")
        .getter<&AlmaState::sigma>("sigma")
        .reset<&AlmaState::reset>()
        .name<"ALMA">()
        .is_ready<&AlmaState::is_ready>()
        .warmup_period<&AlmaState::period>()
        .repr<&alma_repr>()
        .build();
}

QX_CLASS(JMA) {
    return ClassDef<"JMA", JmaState>("JMA(period=14, phase=0.0, power=2)")
        .constructor<&jma_state_new>()
        .update<&jma_update>()
        .batch<&jma_batch>()
        .batch_fast<&jma_batch>()
        .reset<&JmaState::reset>()
        .name<"JMA">()
        .is_ready<&JmaState::is_ready>()
        .warmup_period<&jma_warmup>()
        .repr<&jma_repr>()
        .build();
}

QX_CLASS(T3) {
    return ClassDef<"T3", T3State>("T3(period, v=0.7)")
        .constructor<&t3_state_new>()
        .update<&t3_update>()
        .batch<&t3_batch>()
        .batch_fast<&t3_batch>()
        .getter<&T3State::period>("period")
        .getter<&T3State::v>("volume_factor")
        .getter<&T3State::value>("value")
        .reset<&T3State::reset>()
        .name<"T3">()
        .is_ready<&T3State::is_ready>()
        .warmup_period<&t3_warmup>()
        .repr<&t3_repr>()
        .build();
}

QX_CLASS(GD) {
    return ClassDef<"GD", GdState>("GD(period, v=0.7)")
        .constructor<&gd_state_new>()
        .update<&gd_update>()
        .batch<&gd_batch>()
        .batch_fast<&gd_batch>()
        .getter<&GdState::period>("period")
        .getter<&GdState::v>("volume_factor")
        .reset<&GdState::reset>()
        .name<"GD">()
        .is_ready<&GdState::is_ready>()
        .warmup_period<&gd_warmup>()
        .repr<&gd_repr>()
        .build();
}

QX_CLASS(HoltWinters) {
    return ClassDef<"HoltWinters", HoltWintersState>("HoltWinters(alpha=0.2, beta=0.1)")
        .constructor<&holt_winters_state_new>()
        .update<&holt_winters_update>()
        .batch<&holt_winters_batch>()
        .batch_fast<&holt_winters_batch>()
        .getter<&HoltWintersState::alpha>("alpha")
        .getter<&HoltWintersState::beta>("beta")
        .getter<&HoltWintersState::level_value>("level")
        .getter<&HoltWintersState::trend_value>("trend")
        .getter<&HoltWintersState::forecast>("value")
        .reset<&HoltWintersState::reset>()
        .name<"HoltWinters">()
        .is_ready<&HoltWintersState::is_ready>()
        .warmup_period<&holt_winters_warmup>()
        .repr<&holt_winters_repr>()
        .build();
}

QX_CLASS(MedianMA) {
    return ClassDef<"MedianMA", MedianMaState>("MedianMA(period=14)")
        .constructor<&median_ma_state_new>()
        .update<&median_ma_update>()
        .batch<&median_ma_batch>()
        .batch_fast<&median_ma_batch>()
        .getter<&MedianMaState::period>("period")
        .reset<&MedianMaState::reset>()
        .name<"MedianMA">()
        .is_ready<&MedianMaState::is_ready>()
        .warmup_period<&MedianMaState::period>()
        .repr<&median_ma_repr>()
        .build();
}

}  // namespace qx::py
