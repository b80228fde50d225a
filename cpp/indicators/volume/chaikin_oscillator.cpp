/*
 * Creates and advances the Chaikin oscillator state: the accumulation/distribution line with a
 * fast and a slow EMA of it. A batch first steps rows one at a time until both EMAs are seeded. It
 * then carries line and averages in a ChaikinCarry through either the exact row recurrence or the
 * block kernel the SIMD level picks. The kernel is used only for a fresh state whose first slow
 * rows lie within FAST_ABS_LIMIT. Batches work on a copy of the state, kept only when every row
 * passed; the column forms pass the close as the open and, on failure, rescan for the bad bar.
 */
#include "indicators/volume/chaikin_oscillator.hpp"

#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/volume/chaikin_kernel.hpp"

namespace qx {

namespace {
constexpr const char* NEEDS_FAST_LT_SLOW = "Chaikin Oscillator needs fast < slow";
// As a bound this is the largest finite double, so the magnitude and volume checks turn away only
// infinities and NaN.
constexpr double LARGEST = 1.7976931348623157e308;
// Rows of the exact batch's prefix checked at a time, ahead of the steps.
constexpr std::size_t CHECK_BLOCK = 2048;

// Any of the five spans differing from n is an internal error, not a returned status.
void require_lengths(std::size_t n, std::span<const double> a, std::span<const double> b,
                     std::span<const double> c, std::span<const double> d, std::span<double> out,
                     const char* message) {
    if (a.size() != n || b.size() != n || c.size() != n || d.size() != n || out.size() != n) internal_error(message);
}

// Holds once the seeding prefix has run; the carry taken next assumes all three parts already have
// values.
void require_running(const ChaikinOscillatorState& s) {
    if (!s.adl.seen) internal_error("the ADL emits from its first bar");
    if (!s.fast_avg.seeded) internal_error("the fast EMA is seeded");
    if (!s.slow_avg.seeded) internal_error("the slow EMA is seeded");
}

detail::ChaikinCarry carry_of(const ChaikinOscillatorState& s) {
    return {s.adl.value, s.fast_avg.value, s.slow_avg.value};
}

// Marks all three parts as seen and seeded, since a carry only exists after the prefix.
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
    // Checked in this order; once fast < slow holds, capping slow bounds fast too. For example,
    // fast 3 with slow 10 passes, while fast 10 with slow 10 is rejected.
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

// Steps rows until both EMAs are seeded, writing NO_VALUE where a step yields nothing. Returns how
// many rows it consumed: 0 on an already seeded state, n if seeding never completes. The other
// spans must be at least as long as high.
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

static detail::ChaikinRows exact_rows() {
    // Every non-scalar level, AVX-512 included, takes the AVX2 exact rows.
    return simd_level() == SimdLevel::Scalar ? detail::chaikin_exact_rows_scalar : detail::chaikin_exact_rows_avx2;
}

void chaikin_oscillator_batch_core(ChaikinOscillatorState& s, std::span<const double> high,
                                   std::span<const double> low, std::span<const double> close,
                                   std::span<const double> volume, std::span<double> out) {
    const std::size_t n = high.size();
    // High itself defines n, so volume fills the remaining slot twice.
    require_lengths(n, low, close, volume, volume, out, "high, low, close, volume and the output must be equal length");
    const std::size_t k = chaikin_oscillator_seed(s, high, low, close, volume, out);
    if (k == n) return;
    require_running(s);
    detail::ChaikinCarry c = carry_of(s);
    // The rows are valid: the check the loop makes on the way (the close
    // standing for the open) passes.
    if (!exact_rows()(close.data() + k, high.data() + k, low.data() + k, close.data() + k, volume.data() + k, n - k,
                      out.data() + k, c, s.fast_avg.alpha, s.slow_avg.alpha, LARGEST))
        internal_error("a batch runs only rows that passed their check");
    write_back(s, c);
}

// Every row is checked before any counts, but the checks ride along with the
// computation, so valid columns are read once: the rows run on a copy of the
// state, which is kept only when every row passed. A failure leaves the
// object as it was (the rows written are dropped).
bool chaikin_oscillator_batch(ChaikinOscillatorState& s, std::span<const double> open, std::span<const double> high,
                              std::span<const double> low, std::span<const double> close,
                              std::span<const double> volume, std::span<double> out) {
    const std::size_t n = open.size();
    require_lengths(n, high, low, close, volume, out,
                    "open, high, low, close, volume and the output must be equal length");
    // A copy, so a rejected row leaves s untouched; out may still hold rows written before the
    // failure.
    ChaikinOscillatorState st = s;
    std::size_t i = 0;
    // The prefix steps row by row: its rows are checked first, a block at a time.
    while (i < n && !(st.fast_avg.seeded && st.slow_avg.seeded)) {
        const std::size_t len = n - i < CHECK_BLOCK ? n - i : CHECK_BLOCK;
        if (!validate_ohlcv_columns(open.subspan(i, len), high.subspan(i, len), low.subspan(i, len),
                                    close.subspan(i, len), volume.subspan(i, len), LARGEST))
            return false;
        chaikin_oscillator_batch_core(st, high.subspan(i, len), low.subspan(i, len), close.subspan(i, len),
                                      volume.subspan(i, len), out.subspan(i, len));
        i += len;
    }
    if (i < n) {
        require_running(st);
        detail::ChaikinCarry c = carry_of(st);
        // The real open is passed here, so its bounds are checked too, unlike in batch_core.
        if (!exact_rows()(open.data() + i, high.data() + i, low.data() + i, close.data() + i, volume.data() + i,
                          n - i, out.data() + i, c, st.fast_avg.alpha, st.slow_avg.alpha, LARGEST))
            return false;
        write_back(st, c);
    }
    s = st;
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
    // Nothing has been applied yet, so the first slow rows do the seeding and the kernel gets the
    // rows from index slow on; require_running below asserts both EMAs are seeded by then.
    const bool fresh = !s.adl.seen && !s.fast_avg.seeded && s.fast_avg.seed_count == 0 && !s.slow_avg.seeded &&
                       s.slow_avg.seed_count == 0;
    // The kernel takes the columns only when every row is within
    // FAST_ABS_LIMIT; the prefix rows are checked here, the kernel checks its
    // own blocks, and any failure hands the whole call to the exact batch.
    if (!fresh || n < slow || !validate_ohlcv_columns(open.first(slow), high.first(slow), low.first(slow),
                                                       close.first(slow), volume.first(slow), FAST_ABS_LIMIT))
        return chaikin_oscillator_batch(s, open, high, low, close, volume, out);
    // The copy keeps s intact for the fallback, which reruns the whole call, prefix included, on
    // the original state.
    ChaikinOscillatorState st = s;
    chaikin_oscillator_seed(st, high.first(slow), low.first(slow), close.first(slow), volume.first(slow),
                            out.first(slow));
    require_running(st);
    // AVX-512 and AVX2 each have their own kernel; any other level runs the scalar instantiation.
    detail::ChaikinBlockKernel block = detail::chaikin_block_kernel_scalar;
    if (simd_level() == SimdLevel::Avx512)
        block = detail::chaikin_block_kernel_avx512;
    else if (simd_level() == SimdLevel::Avx2)
        block = detail::chaikin_block_kernel_avx2;
    detail::ChaikinCarry c = carry_of(st);
    // The kernel checks its blocks against FAST_ABS_LIMIT; any row outside it, or otherwise
    // invalid, sends every row back through the exact batch.
    if (!block(open.data() + slow, high.data() + slow, low.data() + slow, close.data() + slow, volume.data() + slow,
               n - slow, out.data() + slow, c, st.fast_avg.alpha, st.slow_avg.alpha, FAST_ABS_LIMIT))
        return chaikin_oscillator_batch(s, open, high, low, close, volume, out);
    write_back(st, c);
    s = st;
    return true;
}

// Walks the columns from the first row with the close as the open, and turns the first bar that
// candle_problem names into the error. Reaching the end means a batch refused valid columns, which
// is an internal error.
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
    // The close doubles as the open, so only high, low, close and volume are checked.
    if (!chaikin_oscillator_batch(s, close, high, low, close, volume, out))
        return report_invalid_ohlcv_row(high, low, close, volume);
    return Status::ok();
}

Status chaikin_oscillator_column_batch_fast(ChaikinOscillatorState& s, std::span<const double> high,
                                            std::span<const double> low, std::span<const double> close,
                                            std::span<const double> volume, std::span<double> out) {
    // The fast batch falls back to the exact one, so a false here comes only from the exact
    // batch's checks.
    if (!chaikin_oscillator_batch_fast(s, close, high, low, close, volume, out))
        return report_invalid_ohlcv_row(high, low, close, volume);
    return Status::ok();
}

namespace detail {

// These ScalarLanes instantiations of the shared bodies are what the dispatchers pick at
// SimdLevel::Scalar; adl_rows_scalar serves adl_column_batch.
bool chaikin_block_kernel_scalar(const double* o, const double* h, const double* l, const double* c,
                                 const double* v, std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast,
                                 double alpha_slow, double bound) {
    return chaikin_kernel_body<ScalarLanes>(o, h, l, c, v, m, out, carry, alpha_fast, alpha_slow, bound);
}

bool chaikin_exact_rows_scalar(const double* o, const double* h, const double* l, const double* c, const double* v,
                               std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast, double alpha_slow,
                               double bound) {
    return chaikin_exact_rows_body<ScalarLanes>(o, h, l, c, v, m, out, carry, alpha_fast, alpha_slow, bound);
}

bool adl_rows_scalar(const double* o, const double* h, const double* l, const double* c, const double* v,
                   std::size_t n, double bound, double* out, double& total) {
    return adl_rows_body<ScalarLanes>(o, h, l, c, v, n, bound, out, total);
}

}  // namespace detail

}  // namespace qx
