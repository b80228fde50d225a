#include "indicators/volume/chaikin_oscillator.hpp"

#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/volume/chaikin_kernel.hpp"

namespace qx {

namespace {
constexpr const char* NEEDS_FAST_LT_SLOW = "Chaikin Oscillator needs fast < slow";
constexpr double LARGEST = 1.7976931348623157e308;

void require_lengths(std::size_t n, std::span<const double> a, std::span<const double> b,
                     std::span<const double> c, std::span<const double> d, std::span<double> out,
                     const char* message) {
    if (a.size() != n || b.size() != n || c.size() != n || d.size() != n || out.size() != n) internal_error(message);
}

void require_running(const ChaikinOscillatorState& s) {
    if (!s.adl.seen) internal_error("the ADL emits from its first bar");
    if (!s.fast_avg.seeded) internal_error("the fast EMA is seeded");
    if (!s.slow_avg.seeded) internal_error("the slow EMA is seeded");
}

detail::ChaikinCarry carry_of(const ChaikinOscillatorState& s) {
    return {s.adl.value, s.fast_avg.value, s.slow_avg.value};
}

void write_back(ChaikinOscillatorState& s, detail::ChaikinCarry c) {
    s.adl.value = c.line;
    s.adl.seen = true;
    s.fast_avg.value = c.fast;
    s.fast_avg.seeded = true;
    s.slow_avg.value = c.slow;
    s.slow_avg.seeded = true;
}
}  // namespace

Result<ChaikinOscillatorState> chaikin_oscillator_state_new(std::uint64_t fast, std::uint64_t slow) {
    if (fast == 0 || slow == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(NEEDS_FAST_LT_SLOW);
    if (slow > MAX_PERIOD) return max_period_error();
    ChaikinOscillatorState s;
    s.fast = fast;
    s.slow = slow;
    s.fast_avg = EmaState::with_period(fast);
    s.slow_avg = EmaState::with_period(slow);
    return s;
}

std::size_t chaikin_oscillator_seed(ChaikinOscillatorState& s, std::span<const double> high,
                                    std::span<const double> low, std::span<const double> close,
                                    std::span<const double> volume, std::span<double> out) {
    const std::size_t n = high.size();
    std::size_t i = 0;
    for (; i < n; ++i) {
        if (s.fast_avg.seeded && s.slow_avg.seeded) break;
        const std::optional<double> r = chaikin_oscillator_step(s, high[i], low[i], close[i], volume[i]);
        out[i] = r ? *r : NO_VALUE;
    }
    return i;
}

void chaikin_oscillator_batch_core(ChaikinOscillatorState& s, std::span<const double> high,
                                   std::span<const double> low, std::span<const double> close,
                                   std::span<const double> volume, std::span<double> out) {
    const std::size_t n = high.size();
    require_lengths(n, low, close, volume, volume, out, "high, low, close, volume and the output must be equal length");
    const std::size_t k = chaikin_oscillator_seed(s, high, low, close, volume, out);
    if (k == n) return;
    require_running(s);
    const auto rows = simd_level() == SimdLevel::Scalar ? detail::chaikin_exact_rows_scalar
                                                        : detail::chaikin_exact_rows_avx2;
    const detail::ChaikinCarry c = rows(high.data() + k, low.data() + k, close.data() + k, volume.data() + k, n - k,
                                        out.data() + k, carry_of(s), s.fast_avg.alpha, s.slow_avg.alpha);
    write_back(s, c);
}

bool chaikin_oscillator_batch(ChaikinOscillatorState& s, std::span<const double> open, std::span<const double> high,
                              std::span<const double> low, std::span<const double> close,
                              std::span<const double> volume, std::span<double> out) {
    require_lengths(open.size(), high, low, close, volume, out,
                    "open, high, low, close, volume and the output must be equal length");
    if (!validate_ohlcv_columns(open, high, low, close, volume, LARGEST)) return false;
    chaikin_oscillator_batch_core(s, high, low, close, volume, out);
    return true;
}

bool chaikin_oscillator_batch_fast(ChaikinOscillatorState& s, std::span<const double> open,
                                   std::span<const double> high, std::span<const double> low,
                                   std::span<const double> close, std::span<const double> volume,
                                   std::span<double> out) {
    const std::size_t n = open.size();
    require_lengths(n, high, low, close, volume, out,
                    "open, high, low, close, volume and the output must be equal length");
    const std::size_t slow = static_cast<std::size_t>(s.slow);
    const bool kernel = !s.adl.seen && !s.fast_avg.seeded && s.fast_avg.seed_count == 0 && !s.slow_avg.seeded &&
                        s.slow_avg.seed_count == 0 && n >= slow &&
                        validate_ohlcv_columns(open, high, low, close, volume, FAST_ABS_LIMIT);
    if (!kernel) return chaikin_oscillator_batch(s, open, high, low, close, volume, out);
    chaikin_oscillator_seed(s, high.first(slow), low.first(slow), close.first(slow), volume.first(slow),
                            out.first(slow));
    require_running(s);
    const auto block = [] {
        switch (simd_level()) {
            case SimdLevel::Avx512: return detail::chaikin_block_kernel_avx512;
            case SimdLevel::Avx2: return detail::chaikin_block_kernel_avx2;
            default: return detail::chaikin_block_kernel_scalar;
        }
    }();
    const detail::ChaikinCarry c = block(high.data() + slow, low.data() + slow, close.data() + slow,
                                         volume.data() + slow, n - slow, out.data() + slow, carry_of(s),
                                         s.fast_avg.alpha, s.slow_avg.alpha);
    write_back(s, c);
    return true;
}

CoreError report_invalid_ohlcv_row(std::span<const double> high, std::span<const double> low,
                                   std::span<const double> close, std::span<const double> volume) {
    for (std::size_t i = 0; i < high.size(); ++i)
        if (const char* m = candle_problem(close[i], high[i], low[i], close[i], volume[i]))
            return CoreError::invalid_candle(m);
    internal_error("a batch rejects its columns only for an invalid bar");
}

Status chaikin_oscillator_column_batch(ChaikinOscillatorState& s, std::span<const double> high,
                                       std::span<const double> low, std::span<const double> close,
                                       std::span<const double> volume, std::span<double> out) {
    if (!chaikin_oscillator_batch(s, close, high, low, close, volume, out))
        return report_invalid_ohlcv_row(high, low, close, volume);
    return Status::ok();
}

Status chaikin_oscillator_column_batch_fast(ChaikinOscillatorState& s, std::span<const double> high,
                                            std::span<const double> low, std::span<const double> close,
                                            std::span<const double> volume, std::span<double> out) {
    if (!chaikin_oscillator_batch_fast(s, close, high, low, close, volume, out))
        return report_invalid_ohlcv_row(high, low, close, volume);
    return Status::ok();
}

namespace detail {

ChaikinCarry chaikin_block_kernel_scalar(const double* h, const double* l, const double* c, const double* v,
                                         std::size_t m, double* out, ChaikinCarry start, double alpha_fast,
                                         double alpha_slow) {
    return chaikin_kernel_body<ScalarLanes>(h, l, c, v, m, out, start, alpha_fast, alpha_slow);
}

ChaikinCarry chaikin_exact_rows_scalar(const double* h, const double* l, const double* c, const double* v,
                                       std::size_t m, double* out, ChaikinCarry start, double alpha_fast,
                                       double alpha_slow) {
    return chaikin_exact_rows_body(h, l, c, v, m, out, start, alpha_fast, alpha_slow);
}

}  // namespace detail

}  // namespace qx
