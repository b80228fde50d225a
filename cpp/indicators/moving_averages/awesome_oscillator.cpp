#include "indicators/moving_averages/awesome_oscillator.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

namespace {
constexpr const char* AO_FAST_SLOW = "AO fast period must be strictly less than slow";
constexpr const char* AOH_FAST_SLOW = "AwesomeOscillatorHistogram fast must be strictly less than slow";

template <class State, class Step>
Status high_low_batch(State& s, std::span<const double> high, std::span<const double> low, std::span<double> out,
                      Step step) {
    require_same_length(high.size(), out.size());
    if (low.size() != high.size()) internal_error("every column must be equally long");
    // The state in a local for the loop (see local_batch); the rows before a
    // bad one keep their update, so it goes back on either exit.
    Status status = Status::ok();
    run_flat([&] {
        State st = std::move(s);
        for (std::size_t i = 0; i < high.size(); ++i) {
            const double h = high[i], l = low[i];
            if (const char* m = high_low_row_problem(h, l)) {
                status = Status(CoreError::invalid_candle(m));
                break;
            }
            const std::optional<double> v = step(st, safe_midpoint(h, l));
            out[i] = v ? *v : NO_VALUE;
        }
        s = std::move(st);
    });
    return status;
}
}  // namespace

Result<AwesomeOscillatorState> awesome_oscillator_state_new(std::uint64_t fast, std::uint64_t slow) {
    if (fast == 0 || slow == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(AO_FAST_SLOW);
    if (fast > MAX_PERIOD || slow > MAX_PERIOD) return max_period_error();
    AwesomeOscillatorState s;
    s.fast_sma = sma_state_new(fast).value();
    s.slow_sma = sma_state_new(slow).value();
    s.fast = fast;
    s.slow = slow;
    return s;
}

Result<AwesomeOscillatorHistogramState> awesome_oscillator_histogram_state_new(std::uint64_t fast,
                                                                                std::uint64_t slow,
                                                                                std::uint64_t sma_period) {
    if (fast == 0 || slow == 0 || sma_period == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(AOH_FAST_SLOW);
    auto ao = awesome_oscillator_state_new(fast, slow);
    if (!ao.ok()) return ao.error();
    AwesomeOscillatorHistogramState s;
    // Room for sma_period + 1 values; the ring evicts at sma_period, which is
    // the same queue (append, then drop the oldest beyond sma_period).
    checked_mul(checked_add(sma_period, 1), sizeof(double));
    s.history = WindowRing<double>(sma_period);
    s.ao = std::move(ao).value();
    s.fast = fast;
    s.slow = slow;
    s.sma_period = sma_period;
    return s;
}

Result<AcceleratorOscillatorState> accelerator_oscillator_state_new(std::uint64_t ao_fast, std::uint64_t ao_slow,
                                                                    std::uint64_t signal_period) {
    auto ao = awesome_oscillator_state_new(ao_fast, ao_slow);
    if (!ao.ok()) return ao.error();
    auto sig = sma_state_new(signal_period);
    if (!sig.ok()) return sig.error();
    AcceleratorOscillatorState s;
    s.ao = std::move(ao).value();
    s.signal_sma = std::move(sig).value();
    s.ao_fast = ao_fast;
    s.ao_slow = ao_slow;
    s.signal_period = signal_period;
    return s;
}

std::optional<double> awesome_oscillator_step(AwesomeOscillatorState& s, double mid) {
    const std::optional<double> f = sma_update(s.fast_sma, mid);
    const std::optional<double> sl = sma_update(s.slow_sma, mid);
    if (!f || !sl) return std::nullopt;
    return *f - *sl;
}

std::optional<double> awesome_oscillator_histogram_step(AwesomeOscillatorHistogramState& s, double mid) {
    const std::optional<double> a = awesome_oscillator_step(s.ao, mid);
    if (!a) return std::nullopt;
    double oldest = 0.0;
    if (!s.history.push(*a, oldest)) return std::nullopt;
    s.ready = true;
    return *a - oldest;
}

std::optional<double> accelerator_oscillator_step(AcceleratorOscillatorState& s, double mid) {
    const std::optional<double> a = awesome_oscillator_step(s.ao, mid);
    if (!a) return std::nullopt;
    // sma_update passes over a non-finite AO value.
    const std::optional<double> g = sma_update(s.signal_sma, *a);
    if (!g) return std::nullopt;
    return *a - *g;
}

std::optional<double> awesome_oscillator_update(AwesomeOscillatorState& s, const Candle& c) {
    return awesome_oscillator_step(s, safe_midpoint(c.high, c.low));
}
std::optional<double> awesome_oscillator_histogram_update(AwesomeOscillatorHistogramState& s, const Candle& c) {
    return awesome_oscillator_histogram_step(s, safe_midpoint(c.high, c.low));
}
std::optional<double> accelerator_oscillator_update(AcceleratorOscillatorState& s, const Candle& c) {
    return accelerator_oscillator_step(s, safe_midpoint(c.high, c.low));
}

Status awesome_oscillator_batch(AwesomeOscillatorState& s, std::span<const double> high,
                                std::span<const double> low, std::span<double> out) {
    return high_low_batch(s, high, low, out, inline_step<awesome_oscillator_step>);
}
Status awesome_oscillator_histogram_batch(AwesomeOscillatorHistogramState& s, std::span<const double> high,
                                          std::span<const double> low, std::span<double> out) {
    return high_low_batch(s, high, low, out, inline_step<awesome_oscillator_histogram_step>);
}
Status accelerator_oscillator_batch(AcceleratorOscillatorState& s, std::span<const double> high,
                                    std::span<const double> low, std::span<double> out) {
    return high_low_batch(s, high, low, out, inline_step<accelerator_oscillator_step>);
}

}  // namespace qx
