// Python classes of the channels and bands: the price channels Donchian,
// FractalChaosBands and HurstChannel; the sorted-window bands MedianChannel,
// QuartileBands and BomarBands; the average envelopes MaEnvelope,
// AccelerationBands and VwapStdDevBands; the regression bands LinRegChannel,
// StandardErrorBands and ProjectionBands.
#include "bindings/python/frame.hpp"
#include "indicators/volatility/donchian.hpp"
#include "indicators/volatility/fractal_chaos_bands.hpp"
#include "indicators/volatility/hurst_channel.hpp"

namespace qx::py {

QX_CLASS(Donchian) {
    return ClassDef<"Donchian", DonchianState>("Donchian(period=20)")
        .constructor<&donchian_state_new>()
        .update<&donchian_update>()
        .candle_batch<Columns::HighLow, &donchian_update>()
        .name<"DonchianChannels">()
        .build();
}

QX_CLASS(FractalChaosBands) {
    return ClassDef<"FractalChaosBands", FractalChaosBandsState>("FractalChaosBands(k=2)")
        .constructor<&fractal_chaos_bands_state_new>()
        .update<&fractal_chaos_bands_update>(nullptr,
                                             "Returns `(upper, lower)` or `None` until both fractals have confirmed.")
        .candle_batch<Columns::HighLow, &fractal_chaos_bands_update>("Returns shape `(n, 2)` columns `[upper, lower]`.")
        .build();
}

QX_CLASS(HurstChannel) {
    return ClassDef<"HurstChannel", HurstChannelState>("HurstChannel(period=10, multiplier=0.5)")
        .constructor<&hurst_channel_state_new>()
        .update<&hurst_channel_update>()
        .candle_batch<Columns::HighLowClose, &hurst_channel_update>()
        .build();
}

}  // namespace qx::py
