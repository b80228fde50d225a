// Python classes of the channels and bands: the price channels Donchian,
// FractalChaosBands and HurstChannel; the sorted-window bands MedianChannel,
// QuartileBands and BomarBands; the average envelopes MaEnvelope,
// AccelerationBands and VwapStdDevBands; the regression bands LinRegChannel,
// StandardErrorBands and ProjectionBands.
#include "bindings/python/frame.hpp"
#include "indicators/volatility/acceleration_bands.hpp"
#include "indicators/volatility/bomar_bands.hpp"
#include "indicators/volatility/donchian.hpp"
#include "indicators/volatility/fractal_chaos_bands.hpp"
#include "indicators/volatility/hurst_channel.hpp"
#include "indicators/volatility/linreg_channel.hpp"
#include "indicators/volatility/ma_envelope.hpp"
#include "indicators/volatility/median_channel.hpp"
#include "indicators/volatility/projection_bands.hpp"
#include "indicators/volatility/quartile_bands.hpp"
#include "indicators/volatility/vwap_std_dev_bands.hpp"

namespace qx::py {

// Donchian batches over high and low only, with no close column and an empty doc. name<> supplies
// the extra string "DonchianChannels".
QX_CLASS(Donchian) {
    return ClassDef<"Donchian", DonchianState>("Donchian(period=20)")
        .constructor<&donchian_state_new>()
        .update<&donchian_update>()
        .batch<&donchian_batch>("batch($self, high, low)", "", "high and low must be equal length")
        .name<"DonchianChannels">()
        .build();
}

// FractalChaosBands is configured by k rather than a period. Its candle_batch runs high and low
// through fractal_chaos_bands_update, so batch rows keep the same None-until-confirmed behaviour
// as streaming.
QX_CLASS(FractalChaosBands) {
    return ClassDef<"FractalChaosBands", FractalChaosBandsState>("FractalChaosBands(k=2)")
        .constructor<&fractal_chaos_bands_state_new>()
        .update<&fractal_chaos_bands_update>(nullptr,
                                             "Returns `(upper, lower)` or `None` until both fractals have confirmed.")
        .candle_batch<Columns::HighLow, &fractal_chaos_bands_update>("Returns shape `(n, 2)` columns `[upper, lower]`.")
        .build();
}

// HurstChannel batches by replaying hurst_channel_update over high, low and close, with no custom
// doc and no getters.
QX_CLASS(HurstChannel) {
    return ClassDef<"HurstChannel", HurstChannelState>("HurstChannel(period=10, multiplier=0.5)")
        .constructor<&hurst_channel_state_new>()
        .update<&hurst_channel_update>()
        .candle_batch<Columns::HighLowClose, &hurst_channel_update>()
        .build();
}

// MedianChannel, QuartileBands and BomarBands bind batch with no strings, unlike the classes in
// this file that spell out their input columns.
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

// BomarBands takes a coverage parameter in place of the multiplier used by MedianChannel.
QX_CLASS(BomarBands) {
    return ClassDef<"BomarBands", BomarBandsState>("BomarBands(period=20, coverage=0.85)")
        .constructor<&bomar_bands_state_new>()
        .update<&bomar_bands_update>()
        .batch<&bomar_bands_batch>()
        .build();
}

QX_CLASS(MaEnvelope) {
    return ClassDef<"MaEnvelope", MaEnvelopeState>("MaEnvelope(period=20, percent=0.025)")
        .constructor<&ma_envelope_state_new>()
        .update<&ma_envelope_update>(nullptr, "Returns `(upper, middle, lower)` or `None` during warmup.")
        .batch<&ma_envelope_batch>(nullptr, "Batch returns shape `(n, 3)` columns `[upper, middle, lower]`.")
        .build();
}

// AccelerationBands names high, low and close in its batch signature and leaves the batch doc
// empty.
QX_CLASS(AccelerationBands) {
    return ClassDef<"AccelerationBands", AccelerationBandsState>("AccelerationBands(period=20, factor=4.0)")
        .constructor<&acceleration_bands_state_new>()
        .update<&acceleration_bands_update>()
        .batch<&acceleration_bands_batch>("batch($self, high, low, close)", "", "high, low, close must be equal length")
        .build();
}

// VwapStdDevBands has no period argument, only a multiplier. It is the one class in this file
// whose batch needs volume as a fourth column, and its four outputs follow the BollingerBands
// order.
QX_CLASS(VwapStdDevBands) {
    return ClassDef<"VwapStdDevBands", VwapStdDevBandsState>("VwapStdDevBands(multiplier=2.0)")
        .constructor<&vwap_std_dev_bands_state_new>()
        .update<&vwap_std_dev_bands_update>(nullptr,
                                            "Returns `(upper, middle, lower, stddev)` or `None` until volume is non-zero.")
        .batch<&vwap_std_dev_bands_batch>("batch($self, high, low, close, volume)",
                                          "Returns shape `(n, 4)` columns `[upper, middle, lower, stddev]`.",
                                          "high, low, close, volume must be equal length")
        .build();
}

// LinRegChannel and StandardErrorBands share RegressionChannelState, regression_channel_update and
// regression_channel_batch. They differ only in constructor and default period (20 versus 21), so
// a change to the shared update or batch changes both classes.
QX_CLASS(LinRegChannel) {
    return ClassDef<"LinRegChannel", RegressionChannelState>("LinRegChannel(period=20, multiplier=2.0)")
        .constructor<&linreg_channel_state_new>()
        .update<&regression_channel_update>()
        .batch<&regression_channel_batch>()
        .build();
}

QX_CLASS(StandardErrorBands) {
    return ClassDef<"StandardErrorBands", RegressionChannelState>("StandardErrorBands(period=21, multiplier=2.0)")
        .constructor<&standard_error_bands_state_new>()
        .update<&regression_channel_update>()
        .batch<&regression_channel_batch>()
        .build();
}

// ProjectionBands keeps a ProjectionWindow. It streams through a candle update but batches over
// high and low only.
QX_CLASS(ProjectionBands) {
    return ClassDef<"ProjectionBands", ProjectionWindow>("ProjectionBands(period=14)")
        .constructor<&projection_window_new>()
        .update<&projection_bands_candle_update>()
        .batch<&projection_bands_batch>("batch($self, high, low)", "", "high and low must be equal length")
        .build();
}

}  // namespace qx::py
