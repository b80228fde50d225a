// Python classes of the channels and bands: the price channels Donchian,
// FractalChaosBands and HurstChannel; the sorted-window bands MedianChannel,
// QuartileBands and BomarBands; the average envelopes MaEnvelope,
// AccelerationBands and VwapStdDevBands; the regression bands LinRegChannel,
// StandardErrorBands and ProjectionBands.
#include "bindings/python/frame.hpp"
#include "indicators/volatility/bomar_bands.hpp"
#include "indicators/volatility/donchian.hpp"
#include "indicators/volatility/fractal_chaos_bands.hpp"
#include "indicators/volatility/hurst_channel.hpp"
#include "indicators/volatility/median_channel.hpp"
#include "indicators/volatility/quartile_bands.hpp"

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

QX_CLASS(MedianChannel) {
    return ClassDef<"MedianChannel", MedianChannelState>("MedianChannel(period=20, multiplier=2.0)")
        .constructor<&median_channel_state_new>()
        .update<&median_channel_update>()
        .batch<&median_channel_batch>()
        .build();
}

QX_CLASS(QuartileBands) {
    return ClassDef<"QuartileBands", QuartileBandsState>("QuartileBands(period=20)")
        .constructor<&quartile_bands_state_new>()
        .update<&quartile_bands_update>()
        .batch<&quartile_bands_batch>()
        .build();
}

QX_CLASS(BomarBands) {
    return ClassDef<"BomarBands", BomarBandsState>("BomarBands(period=20, coverage=0.85)")
        .constructor<&bomar_bands_state_new>()
        .update<&bomar_bands_update>()
        .batch<&bomar_bands_batch>()
        .build();
}

}  // namespace qx::py
