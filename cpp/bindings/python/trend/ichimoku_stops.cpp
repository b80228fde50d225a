// Python classes of Ichimoku and the window stops: Ichimoku, HiLoActivator
// and DonchianStop.
#include "bindings/python/frame.hpp"
#include "indicators/trend/hilo_stops.hpp"
#include "indicators/trend/ichimoku.hpp"

namespace qx::py {

QX_CLASS(Ichimoku) {
    // There are four integer periods. The getter exposes the single member periods, while the repr
    // lists the four separate fields tenkan_period, kijun_period, senkou_b_period and
    // displacement. The batch docstring is empty.
    return ClassDef<"Ichimoku", IchimokuState>(
               "Ichimoku(tenkan_period=9, kijun_period=26, senkou_b_period=52, displacement=26)")
        .constructor<&ichimoku_state_new>()
        .update<&ichimoku_update>()
        .batch<&ichimoku_batch>("batch($self, high, low, close)", "", "high, low, close must be equal length")
        .getter<&IchimokuState::periods>("periods")
        .repr_params<&IchimokuState::tenkan_period, &IchimokuState::kijun_period, &IchimokuState::senkou_b_period,
                     &IchimokuState::displacement>()
        .build();
}

QX_CLASS(HiLoActivator) {
    // HiLoActivator batches over three columns and exposes only period.
    return ClassDef<"HiLoActivator", HiLoActivatorState>("HiLoActivator(period=3)")
        .constructor<&hilo_activator_state_new>()
        .update<&hilo_activator_update>()
        .batch<&hilo_activator_batch>("batch($self, high, low, close)", "", "high, low, close must be equal length")
        .getter<&HiLoActivatorState::period>("period")
        .repr_params<&HiLoActivatorState::period>()
        .build();
}

QX_CLASS(DonchianStop) {
    // Unlike the other two classes here, DonchianStop batches over high and low only, and its
    // length message names just those two columns.
    return ClassDef<"DonchianStop", DonchianStopState>("DonchianStop(period=10)")
        .constructor<&donchian_stop_state_new>()
        .update<&donchian_stop_update>()
        .batch<&donchian_stop_batch>("batch($self, high, low)", "", "high and low must be equal length")
        .getter<&DonchianStopState::period>("period")
        .repr_params<&DonchianStopState::period>()
        .build();
}

}  // namespace qx::py
