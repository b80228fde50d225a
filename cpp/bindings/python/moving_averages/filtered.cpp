// Python classes of the filtered averages: GMA, SWMA, ALMA, JMA, T3, GD,
// HoltWinters and MedianMA.
#include "bindings/python/frame.hpp"
#include "indicators/moving_averages/alma.hpp"
#include "indicators/moving_averages/gma.hpp"
#include "indicators/moving_averages/holt_winters.hpp"
#include "indicators/moving_averages/jma.hpp"
#include "indicators/moving_averages/median_ma.hpp"
#include "indicators/moving_averages/swma.hpp"
#include "indicators/moving_averages/t3_gd.hpp"

namespace qx::py {

// GMA exposes period and shows it in the repr.
QX_CLASS(GMA) {
    return ClassDef<"GMA", GmaState>("GMA(period=14)")
        .constructor<&gma_state_new>()
        .update<&gma_update>()
        .batch<&gma_batch>()
        .batch_fast()
        .getter<&GmaState::period>("period")
        .repr_params<&GmaState::period>()
        .build();
}

// The batch is bound to swma_batch_into, not a function named swma_batch.
QX_CLASS(SWMA) {
    return ClassDef<"SWMA", SwmaState>("SWMA(period=14)")
        .constructor<&swma_state_new>()
        .update<&swma_update>()
        .batch<&swma_batch_into>()
        .batch_fast()
        .getter<&SwmaState::period>("period")
        .repr_params<&SwmaState::period>()
        .build();
}

// Each constructor argument (period, offset, sigma) has a getter and appears in the repr.
QX_CLASS(ALMA) {
    return ClassDef<"ALMA", AlmaState>("ALMA(period=9, offset=0.85, sigma=6.0)")
        .constructor<&alma_state_new>()
        .update<&alma_update>()
        .batch<&alma_batch>()
        .batch_fast()
        .getter<&AlmaState::period>("period")
        .getter<&AlmaState::offset>("offset")
        .getter<&AlmaState::sigma>("sigma")
        .repr_params<&AlmaState::period, &AlmaState::offset, &AlmaState::sigma>()
        .build();
}

// JMA has no getters, and its repr lists period, phase and power.
QX_CLASS(JMA) {
    return ClassDef<"JMA", JmaState>("JMA(period=14, phase=0.0, power=2)")
        .constructor<&jma_state_new>()
        .update<&jma_update>()
        .batch<&jma_batch>()
        .batch_fast()
        .repr_params<&JmaState::period, &JmaState::phase, &JmaState::power>()
        .build();
}

// The field `v` is exposed as `volume_factor`. `period` is required, and `v` defaults to 0.7.
QX_CLASS(T3) {
    return ClassDef<"T3", T3State>("T3(period, v=0.7)")
        .constructor<&t3_state_new>()
        .update<&t3_update>()
        .batch<&t3_batch>()
        .batch_fast()
        .getter<&T3State::period>("period")
        .getter<&T3State::v>("volume_factor")
        .getter<&T3State::value>("value")
        .repr_params<&T3State::period, &T3State::v>()
        .build();
}

// GD is set up like T3 but has no value getter.
QX_CLASS(GD) {
    return ClassDef<"GD", GdState>("GD(period, v=0.7)")
        .constructor<&gd_state_new>()
        .update<&gd_update>()
        .batch<&gd_batch>()
        .batch_fast()
        .getter<&GdState::period>("period")
        .getter<&GdState::v>("volume_factor")
        .repr_params<&GdState::period, &GdState::v>()
        .build();
}

// The getters level and trend read level_value and trend_value, and "value" reads forecast. The
// repr shows only alpha and beta.
QX_CLASS(HoltWinters) {
    return ClassDef<"HoltWinters", HoltWintersState>("HoltWinters(alpha=0.2, beta=0.1)")
        .constructor<&holt_winters_state_new>()
        .update<&holt_winters_update>()
        .batch<&holt_winters_batch>()
        .batch_fast()
        .getter<&HoltWintersState::alpha>("alpha")
        .getter<&HoltWintersState::beta>("beta")
        .getter<&HoltWintersState::level_value>("level")
        .getter<&HoltWintersState::trend_value>("trend")
        .getter<&HoltWintersState::forecast>("value")
        .repr_params<&HoltWintersState::alpha, &HoltWintersState::beta>()
        .build();
}

// MedianMA exposes period and shows it in the repr.
QX_CLASS(MedianMA) {
    return ClassDef<"MedianMA", MedianMaState>("MedianMA(period=14)")
        .constructor<&median_ma_state_new>()
        .update<&median_ma_update>()
        .batch<&median_ma_batch>()
        .batch_fast()
        .getter<&MedianMaState::period>("period")
        .repr_params<&MedianMaState::period>()
        .build();
}

}  // namespace qx::py
