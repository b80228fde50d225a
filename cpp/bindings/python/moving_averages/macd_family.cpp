// Python classes of the MACD family and the oscillators built from averages.
#include <array>

#include "bindings/python/frame.hpp"
#include "core/repr.hpp"
#include "indicators/moving_averages/alligator.hpp"
#include "indicators/moving_averages/awesome_oscillator.hpp"
#include "indicators/moving_averages/elder.hpp"
#include "indicators/moving_averages/macd.hpp"
#include "indicators/moving_averages/macdext.hpp"
#include "indicators/moving_averages/ppo.hpp"
#include "indicators/moving_averages/stc.hpp"
#include "indicators/moving_averages/wave_trend.hpp"

namespace qx::py {
namespace {

using U3 = std::array<std::uint64_t, 3>;
using U2 = std::array<std::uint64_t, 2>;

// Docstrings shared by the triple-output classes. Both describe the columns in the order macd,
// signal, histogram.
constexpr const char* TRIPLE_UPDATE_DOC = "Returns `(macd, signal, histogram)` or `None` during warmup.";
constexpr const char* TRIPLE_BATCH_DOC =
    "Batch over a series of closes. Returns a 2D array of shape `(n, 3)`\n"
    "with columns `[macd, signal, histogram]`. Warmup rows are NaN.";
// Attached only to MACDFIX's batch_fast. It states that the results match batch only to within a
// few units in the last place.
constexpr const char* MACDFIX_FAST_DOC =
    "Opt-in fast batch, shape `(n, 3)` like `batch`; each value agrees with\n"
    "`batch` to within a few units in the last place.";
// Length-mismatch messages for the two-column and three-column batch signatures used by the
// candle-based classes at the end of this file.
constexpr const char* HL_EQUAL = "high and low must be equal length";
constexpr const char* HLC_EQUAL = "high, low, close must be equal length";

// ---- MACD, MACDFIX, MacdHistogram

struct MacdHistogramState {
    // The wrapped MACD state holds all the periods and running values; the histogram class adds no
    // state of its own.
    MacdState macd;
    // Readiness and reset both delegate to the inner MACD, so the histogram is ready exactly when
    // the full triple is.
    bool is_ready() const { return macd.is_ready(); }
    void reset() { macd.reset(); }
};

// Builds the inner MACD with the same three periods. Any error from macd_state_new is returned
// unchanged, since this function adds no checks of its own.
Result<MacdHistogramState> macd_histogram_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
    auto m = macd_state_new(fast, slow, signal);
    if (!m.ok()) return m.error();
    return MacdHistogramState{std::move(m).value()};
}
// Runs one full MACD step and keeps only index 2, the histogram of the (macd, signal, histogram)
// triple. While the MACD is warming up, the empty result passes straight through.
std::optional<double> macd_histogram_update(MacdHistogramState& s, double x) {
    const auto t = macd_update(s.macd, x);
    if (!t) return std::nullopt;
    return (*t)[2];
}
// Forwards to macd_histogram_batch on the inner state. The same function is bound as both batch
// and batch_fast below, so the two give identical output.
void macd_histogram_rows(MacdHistogramState& s, std::span<const double> in, std::span<double> out) {
    macd_histogram_batch(s.macd, in, out);
}

// Row adapters. Rows<3> carries three columns per input value, and only its data span is handed to
// the batch routine.
void macd_rows(MacdState& s, std::span<const double> in, Rows<3> out) { batch_macd(s, in, out.data); }
// Fast variant bound to batch_fast for MACD and MACDFIX. As MACDFIX_FAST_DOC says, its values may
// differ slightly from those of macd_rows.
void macd_rows_fast(MacdState& s, std::span<const double> in, Rows<3> out) {
    macd_batch_fast_into(s, in, out.data);
}
std::uint64_t macd_warmup(const MacdState& s) { return s.warmup(); }
// Returns the periods in the order fast, slow, signal, which gives (12, 26, 9) with the defaults.
// This is what the MACD periods getter returns.
U3 macd_periods(const MacdState& s) { return {s.fast_period, s.slow_period, s.signal_period}; }
// MACDFIX exposes only the signal period, since its constructor takes only that argument.
std::uint64_t macdfix_signal(const MacdState& s) { return s.signal_period; }
// Lists fast, slow and signal in the constructor's argument order.
std::string macd_repr(const MacdState& s) {
    return ReprBuilder("MACD")
        .field("fast", s.fast_period)
        .field("slow", s.slow_period)
        .field("signal", s.signal_period)
        .str();
}
// Shows only signal, matching the single argument of the MACDFIX constructor.
std::string macdfix_repr(const MacdState& s) { return ReprBuilder("MACDFIX").field("signal", s.signal_period).str(); }
// Delegates to the inner MACD, so a histogram warms up exactly as long as the MACD it wraps.
std::uint64_t macd_histogram_warmup(const MacdHistogramState& s) { return s.macd.warmup(); }
std::string macd_histogram_repr(const MacdHistogramState& s) {
    return ReprBuilder("MacdHistogram")
        .field("fast", s.macd.fast_period)
        .field("slow", s.macd.slow_period)
        .field("signal", s.macd.signal_period)
        .str();
}

// ---- MACDEXT

void macdext_rows(MacdExtState& s, std::span<const double> in, Rows<3> out) { macdext_batch(s, in, out.data); }
// Always returns the bare class name with empty parentheses, whatever periods or average types the
// state holds.
std::string macdext_repr(const MacdExtState&) { return "MACDEXT()"; }

// ---- PPO, APO, PpoHistogram

U2 ppo_periods(const PpoState& s) { return {s.fast, s.slow}; }
// Copies the stored optional, so the getter has no value whenever the state holds none.
std::optional<double> ppo_value(const PpoState& s) { return s.value; }
std::string ppo_repr(const PpoState& s) { return ReprBuilder("PPO").field("fast", s.fast).field("slow", s.slow).str(); }
std::string apo_repr(const ApoState& s) { return ReprBuilder("APO").field("fast", s.fast).field("slow", s.slow).str(); }
// Warmup is slow + signal - 1, which is 26 + 9 - 1 = 34 with the defaults.
std::uint64_t ppo_histogram_warmup(const PpoHistogramState& s) { return s.ppo.slow + s.signal - 1; }
std::string ppo_histogram_repr(const PpoHistogramState& s) {
    return ReprBuilder("PpoHistogram")
        .field("fast", s.ppo.fast)
        .field("slow", s.ppo.slow)
        .field("signal", s.signal)
        .str();
}

// ---- Awesome family

std::uint64_t aoh_warmup(const AwesomeOscillatorHistogramState& s) { return s.slow + s.sma_period; }
std::string aoh_repr(const AwesomeOscillatorHistogramState& s) {
    return ReprBuilder("AwesomeOscillatorHistogram")
        .field("fast", s.fast)
        .field("slow", s.slow)
        .field("sma_period", s.sma_period)
        .str();
}
// The signal warmup overlaps the slow average by one: ao_slow + signal_period - 1 gives 34 + 5 - 1
// = 38 with the defaults. The histogram's aoh_warmup above adds its two periods without
// subtracting one, which gives 39.
std::uint64_t ac_warmup(const AcceleratorOscillatorState& s) { return s.ao_slow + s.signal_period - 1; }
// Returns the parameters in the order ao_fast, ao_slow, signal_period; this is what the params
// getter returns.
U3 ac_params(const AcceleratorOscillatorState& s) { return {s.ao_fast, s.ao_slow, s.signal_period}; }
std::string ac_repr(const AcceleratorOscillatorState& s) {
    return ReprBuilder("AcceleratorOscillator")
        .field("ao_fast", s.ao_fast)
        .field("ao_slow", s.ao_slow)
        .field("signal_period", s.signal_period)
        .str();
}

// ---- Alligator, GatorOscillator

Status alligator_rows(AlligatorState& s, std::span<const double> high, std::span<const double> low, Rows<3> out) {
    // Passes the Rows<3> data straight through and returns alligator_batch's Status, so any
    // failure it reports reaches the binding unchanged.
    return alligator_batch(s, high, low, out.data);
}
std::uint64_t alligator_warmup(const AlligatorState& s) { return s.warmup(); }
std::string alligator_repr(const AlligatorState& s) {
    return ReprBuilder("Alligator")
        .field("jaw", s.jaw_period)
        .field("teeth", s.teeth_period)
        .field("lips", s.lips_period)
        .str();
}
// Gator needs close as well as high and low, and writes two columns per row, upper then lower.
Status gator_rows(GatorOscillatorState& s, std::span<const double> high, std::span<const double> low,
                  std::span<const double> close, Rows<2> out) {
    return gator_oscillator_batch(s, high, low, close, out.data);
}
// Gator's warmup is that of the alligator it holds.
std::uint64_t gator_warmup(const GatorOscillatorState& s) { return s.alligator.warmup(); }

// ---- ElderRay, ElderImpulse

Status elder_ray_rows(ElderRayState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, Rows<2> out) {
    // Writes two columns per row, bull power then bear power, and returns elder_ray_batch's Status
    // unchanged.
    return elder_ray_batch(s, high, low, close, out.data);
}
std::uint64_t elder_impulse_warmup(const ElderImpulseState& s) { return s.warmup(); }
std::string elder_impulse_repr(const ElderImpulseState& s) {
    return ReprBuilder("ElderImpulse")
        .field("ema_period", s.ema_period)
        .field("macd_fast", s.macd_fast)
        .field("macd_slow", s.macd_slow)
        .field("macd_signal", s.macd_signal)
        .str();
}

// ---- STC

std::uint64_t stc_warmup(const StcState& s) { return s.warmup(); }
// factor is printed last, after the three integer periods.
std::string stc_repr(const StcState& s) {
    return ReprBuilder("STC")
        .field("fast", s.fast)
        .field("slow", s.slow)
        .field("schaff_period", s.schaff_period)
        .field("factor", s.factor)
        .str();
}

// ---- WaveTrend

Status wave_trend_rows(WaveTrendState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, Rows<2> out) {
    // Follows the same pattern as the Gator and ElderRay adapters: three input columns, two output
    // columns per row.
    return wave_trend_batch(s, high, low, close, out.data);
}
std::uint64_t wave_trend_warmup(const WaveTrendState& s) { return s.warmup(); }
// Returns the periods in the order channel, average, signal.
U3 wave_trend_periods(const WaveTrendState& s) { return {s.channel_period, s.average_period, s.signal_period}; }
std::string wave_trend_repr(const WaveTrendState& s) {
    return ReprBuilder("WaveTrend")
        .field("channel_period", s.channel_period)
        .field("average_period", s.average_period)
        .field("signal_period", s.signal_period)
        .str();
}

}  // namespace

// Each class from here on also binds reset, a name, readiness and warmup. MACD's update and batch
// take explicit signatures: update receives one value and batch a price series.
QX_CLASS(MACD) {
    return ClassDef<"MACD", MacdState>("MACD(fast=12, slow=26, signal=9)")
        .constructor<&macd_state_new>()
        .update<&macd_update>("update($self, value)", TRIPLE_UPDATE_DOC)
        .batch<&macd_rows>("batch($self, prices)", TRIPLE_BATCH_DOC)
        .batch_fast<&macd_rows_fast>()
        .getter<&macd_periods>("periods")
        .reset<&MacdState::reset>()
        .name<"MACD">()
        .is_ready<&MacdState::is_ready>()
        .warmup_period<&macd_warmup>()
        .repr<&macd_repr>()
        .build();
}

// Shares MacdState and every step function with MACD. Only the constructor, the signal getter, the
// name and the repr differ.
QX_CLASS(MACDFIX) {
    return ClassDef<"MACDFIX", MacdState>("MACDFIX(signal=9)")
        .constructor<&macdfix_state_new>()
        .update<&macd_update>("update($self, value)", TRIPLE_UPDATE_DOC)
        .batch<&macd_rows>("batch($self, prices)", TRIPLE_BATCH_DOC)
        .batch_fast<&macd_rows_fast>("batch_fast($self, prices)", MACDFIX_FAST_DOC)
        .getter<&macdfix_signal>("signal_period")
        .reset<&MacdState::reset>()
        .name<"MACDFIX">()
        .is_ready<&MacdState::is_ready>()
        .warmup_period<&macd_warmup>()
        .repr<&macdfix_repr>()
        .build();
}

// batch and batch_fast are bound to the same function, so MacdHistogram has no separate fast path.
// Its update returns one value rather than a triple.
QX_CLASS(MacdHistogram) {
    return ClassDef<"MacdHistogram", MacdHistogramState>("MacdHistogram(fast=12, slow=26, signal=9)")
        .constructor<&macd_histogram_new>()
        .update<&macd_histogram_update>()
        .batch<&macd_histogram_rows>()
        .batch_fast<&macd_histogram_rows>()
        .reset<&MacdHistogramState::reset>()
        .name<"MacdHistogram">()
        .is_ready<&MacdHistogramState::is_ready>()
        .warmup_period<&macd_histogram_warmup>()
        .repr<&macd_histogram_repr>()
        .build();
}

// No batch_fast is bound. Readiness and warmup come straight from MacdExtState members.
QX_CLASS(MACDEXT) {
    return ClassDef<"MACDEXT", MacdExtState>(
               "MACDEXT(fast=12, fast_matype=0, slow=26, slow_matype=0, signal=9, signal_matype=0)")
        .constructor<&macdext_state_new>()
        .update<&macdext_update>("update($self, value)", TRIPLE_UPDATE_DOC)
        .batch<&macdext_rows>("batch($self, prices)", TRIPLE_BATCH_DOC)
        .reset<&MacdExtState::reset>()
        .name<"MACDEXT">()
        .is_ready<&MacdExtState::is_ready>()
        .warmup_period<&MacdExtState::warmup>()
        .repr<&macdext_repr>()
        .build();
}

// Warmup is the slow field itself, 26 with the defaults, and batch_fast repeats ppo_batch.
QX_CLASS(PPO) {
    return ClassDef<"PPO", PpoState>("PPO(fast=12, slow=26)")
        .constructor<&ppo_state_new>()
        .update<&ppo_update>()
        .batch<&ppo_batch>()
        .batch_fast<&ppo_batch>()
        .getter<&ppo_periods>("periods")
        .getter<&ppo_value>("value")
        .reset<&PpoState::reset>()
        .name<"PPO">()
        .is_ready<&PpoState::is_ready>()
        .warmup_period<&PpoState::slow>()
        .repr<&ppo_repr>()
        .build();
}

// Mirrors PPO without the getters: warmup is the slow field and batch_fast repeats apo_batch.
QX_CLASS(APO) {
    return ClassDef<"APO", ApoState>("APO(fast=12, slow=26)")
        .constructor<&apo_state_new>()
        .update<&apo_update>()
        .batch<&apo_batch>()
        .batch_fast<&apo_batch>()
        .reset<&ApoState::reset>()
        .name<"APO">()
        .is_ready<&ApoState::is_ready>()
        .warmup_period<&ApoState::slow>()
        .repr<&apo_repr>()
        .build();
}

// Warmup uses ppo_histogram_warmup, slow + signal - 1, whereas PPO and APO use slow alone.
QX_CLASS(PpoHistogram) {
    return ClassDef<"PpoHistogram", PpoHistogramState>("PpoHistogram(fast=12, slow=26, signal=9)")
        .constructor<&ppo_histogram_state_new>()
        .update<&ppo_histogram_update>()
        .batch<&ppo_histogram_batch>()
        .batch_fast<&ppo_histogram_batch>()
        .reset<&PpoHistogramState::reset>()
        .name<"PpoHistogram">()
        .is_ready<&PpoHistogramState::is_ready>()
        .warmup_period<&ppo_histogram_warmup>()
        .repr<&ppo_histogram_repr>()
        .build();
}

// Updates take a candle while batch takes separate high and low columns. Warmup is the slow field,
// 34 with the defaults, and no repr is bound.
QX_CLASS(AwesomeOscillator) {
    return ClassDef<"AwesomeOscillator", AwesomeOscillatorState>("AwesomeOscillator(fast=5, slow=34)")
        .constructor<&awesome_oscillator_state_new>()
        .update<&awesome_oscillator_update>("update($self, candle)")
        .batch<&awesome_oscillator_batch>("batch($self, high, low)", "", HL_EQUAL)
        .reset<&AwesomeOscillatorState::reset>()
        .name<"AwesomeOscillator">()
        .is_ready<&AwesomeOscillatorState::is_ready>()
        .warmup_period<&AwesomeOscillatorState::slow>()
        .build();
}

// Warmup is slow + sma_period through aoh_warmup, which is 39 with the defaults.
QX_CLASS(AwesomeOscillatorHistogram) {
    return ClassDef<"AwesomeOscillatorHistogram", AwesomeOscillatorHistogramState>(
               "AwesomeOscillatorHistogram(fast=5, slow=34, sma_period=5)")
        .constructor<&awesome_oscillator_histogram_state_new>()
        .update<&awesome_oscillator_histogram_update>("update($self, candle)")
        .batch<&awesome_oscillator_histogram_batch>("batch($self, high, low)", "", HL_EQUAL)
        .reset<&AwesomeOscillatorHistogramState::reset>()
        .name<"AwesomeOscillatorHistogram">()
        .is_ready<&AwesomeOscillatorHistogramState::is_ready>()
        .warmup_period<&aoh_warmup>()
        .repr<&aoh_repr>()
        .build();
}

// Warmup through ac_warmup is 38 with the defaults, one less than the histogram's even though the
// default periods are the same.
QX_CLASS(AcceleratorOscillator) {
    return ClassDef<"AcceleratorOscillator", AcceleratorOscillatorState>(
               "AcceleratorOscillator(ao_fast=5, ao_slow=34, signal_period=5)")
        .constructor<&accelerator_oscillator_state_new>()
        .update<&accelerator_oscillator_update>("update($self, candle)")
        .batch<&accelerator_oscillator_batch>("batch($self, high, low)",
                                              "Batch over input columns high, low (both equal length).", HL_EQUAL)
        .getter<&ac_params>("params")
        .reset<&AcceleratorOscillatorState::reset>()
        .name<"AcceleratorOscillator">()
        .is_ready<&AcceleratorOscillatorState::is_ready>()
        .warmup_period<&ac_warmup>()
        .repr<&ac_repr>()
        .build();
}

// Batch goes through alligator_rows, which produces three columns per row from high and low only.
QX_CLASS(Alligator) {
    return ClassDef<"Alligator", AlligatorState>("Alligator(jaw=13, teeth=8, lips=5)")
        .constructor<&alligator_state_new>()
        .update<&alligator_update_candle>("update($self, candle)")
        .batch<&alligator_rows>("batch($self, high, low)", "", HL_EQUAL)
        .reset<&AlligatorState::reset>()
        .name<"Alligator">()
        .is_ready<&AlligatorState::is_ready>()
        .warmup_period<&alligator_warmup>()
        .repr<&alligator_repr>()
        .build();
}

// No repr is bound. Warmup follows the embedded alligator through gator_warmup.
QX_CLASS(GatorOscillator) {
    return ClassDef<"GatorOscillator", GatorOscillatorState>(
               "GatorOscillator(jaw_period=13, teeth_period=8, lips_period=5)")
        .constructor<&gator_oscillator_state_new>()
        .update<&gator_oscillator_update>("update($self, candle)")
        .batch<&gator_rows>("batch($self, high, low, close)",
                            "Batch over high/low/close input columns. Returns shape `(n, 2)` for\n`[upper, lower]`.",
                            HLC_EQUAL)
        .reset<&GatorOscillatorState::reset>()
        .name<"GatorOscillator">()
        .is_ready<&GatorOscillatorState::is_ready>()
        .warmup_period<&gator_warmup>()
        .build();
}

// The period field serves as both the getter and the warmup, so warmup is 13 with the defaults.
QX_CLASS(ElderRay) {
    return ClassDef<"ElderRay", ElderRayState>("ElderRay(period=13)")
        .constructor<&elder_ray_state_new>()
        .update<&elder_ray_update>("update($self, candle)")
        .batch<&elder_ray_rows>(
            "batch($self, high, low, close)",
            "Batch over high/low/close input columns. Returns shape `(n, 2)` for\n`[bull_power, bear_power]`.",
            HLC_EQUAL)
        .getter<&ElderRayState::period>("period")
        .reset<&ElderRayState::reset>()
        .name<"ElderRay">()
        .is_ready<&ElderRayState::is_ready>()
        .warmup_period<&ElderRayState::period>()
        .build();
}

// A single-series class with default signatures. batch_fast repeats elder_impulse_batch, and
// warmup comes from the state's own warmup.
QX_CLASS(ElderImpulse) {
    return ClassDef<"ElderImpulse", ElderImpulseState>(
               "ElderImpulse(ema_period=13, macd_fast=12, macd_slow=26, macd_signal=9)")
        .constructor<&elder_impulse_state_new>()
        .update<&elder_impulse_update>()
        .batch<&elder_impulse_batch>()
        .batch_fast<&elder_impulse_batch>()
        .reset<&ElderImpulseState::reset>()
        .name<"ElderImpulse">()
        .is_ready<&ElderImpulseState::is_ready>()
        .warmup_period<&elder_impulse_warmup>()
        .repr<&elder_impulse_repr>()
        .build();
}

// batch_fast repeats stc_batch, and warmup comes from StcState::warmup through stc_warmup.
QX_CLASS(STC) {
    return ClassDef<"STC", StcState>("STC(fast=23, slow=50, schaff_period=10, factor=0.5)")
        .constructor<&stc_state_new>()
        .update<&stc_update>()
        .batch<&stc_batch>()
        .batch_fast<&stc_batch>()
        .reset<&StcState::reset>()
        .name<"STC">()
        .is_ready<&StcState::is_ready>()
        .warmup_period<&stc_warmup>()
        .repr<&stc_repr>()
        .build();
}

// The classic factory is registered alongside the constructor. periods returns (channel, average,
// signal), which is (10, 21, 4) with the defaults.
QX_CLASS(WaveTrend) {
    return ClassDef<"WaveTrend", WaveTrendState>("WaveTrend(channel_period=10, average_period=21, signal_period=4)")
        .constructor<&wave_trend_state_new>()
        .update<&wave_trend_update>("update($self, candle)")
        .batch<&wave_trend_rows>("batch($self, high, low, close)", "", HLC_EQUAL)
        .static_factory<&wave_trend_classic>("classic")
        .getter<&wave_trend_periods>("periods")
        .reset<&WaveTrendState::reset>()
        .name<"WaveTrend">()
        .is_ready<&WaveTrendState::is_ready>()
        .warmup_period<&wave_trend_warmup>()
        .repr<&wave_trend_repr>()
        .build();
}

}  // namespace qx::py
