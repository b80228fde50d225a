#include "indicators/moving_averages/awesome_oscillator.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/ma_by_type.hpp"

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
        LocalState<State> st_guard(s);
        State& st = st_guard.local;
        for (std::size_t i = 0; i < high.size(); ++i) {
            const double h = high[i], l = low[i];
            if (const char* m = high_low_row_problem(h, l)) {
                status = Status(CoreError::invalid_candle(m));
                break;
            }
            const std::optional<double> v = step(st, safe_midpoint(h, l));
            out[i] = v ? *v : NO_VALUE;
        }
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

namespace {

// The midpoints of high_low_midpoints (the same doubles, up to the same
// row) with the least and the greatest of them, so that the route can tell
// that a window of them needs no per-row test of the guard without a second
// pass over them: on processors with AVX2 the loop that forms them keeps the
// two as well.
[[gnu::target("avx2")]] std::size_t midpoints_range_avx2(const double* high, const double* low, std::size_t n,
                                                         double* mid, double& least, double& most) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d max = _mm256_set1_pd(std::numeric_limits<double>::max());
    const __m256d half_max = _mm256_set1_pd(HALF_MAX);
    const __m256d half = _mm256_set1_pd(0.5);
    __m256d lo = _mm256_set1_pd(least), hi = _mm256_set1_pd(most);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d h = _mm256_loadu_pd(high + i), l = _mm256_loadu_pd(low + i);
        const __m256d ah = _mm256_andnot_pd(sign, h), al = _mm256_andnot_pd(sign, l);
        const __m256d ok = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(ah, max, _CMP_LE_OQ), _mm256_cmp_pd(al, max, _CMP_LE_OQ)),
            _mm256_cmp_pd(l, h, _CMP_LE_OQ));
        if (_mm256_movemask_pd(ok) != 0xF) break;
        // safe_midpoint lane by lane.
        const __m256d near =
            _mm256_and_pd(_mm256_cmp_pd(ah, half_max, _CMP_LE_OQ), _mm256_cmp_pd(al, half_max, _CMP_LE_OQ));
        const __m256d sum = _mm256_mul_pd(_mm256_add_pd(h, l), half);
        const __m256d halves = _mm256_add_pd(_mm256_mul_pd(h, half), _mm256_mul_pd(l, half));
        const __m256d m = _mm256_blendv_pd(halves, sum, near);
        _mm256_storeu_pd(mid + i, m);
        lo = _mm256_min_pd(lo, m);
        hi = _mm256_max_pd(hi, m);
    }
    const __m128d lo2 = _mm_min_pd(_mm256_castpd256_pd128(lo), _mm256_extractf128_pd(lo, 1));
    const __m128d hi2 = _mm_max_pd(_mm256_castpd256_pd128(hi), _mm256_extractf128_pd(hi, 1));
    least = std::min(_mm_cvtsd_f64(lo2), _mm_cvtsd_f64(_mm_unpackhi_pd(lo2, lo2)));
    most = std::max(_mm_cvtsd_f64(hi2), _mm_cvtsd_f64(_mm_unpackhi_pd(hi2, hi2)));
    return i;
}

struct MidRange {
    double least = std::numeric_limits<double>::infinity();
    double most = -std::numeric_limits<double>::infinity();

    // Whether a window of values within this range can never pass the
    // guard's test nor make a sum of them overflow: sma_quiet_values' rule.
    bool quiet() const {
        if (!(std::fabs(least) <= FAST_ABS_LIMIT && std::fabs(most) <= FAST_ABS_LIMIT)) return false;
        if (least > 0.0) return most <= DWARF_RATIO * least;
        if (most < 0.0) return -least <= DWARF_RATIO * -most;
        return false;
    }
    MidRange with(const MidRange& o) const { return {std::min(least, o.least), std::max(most, o.most)}; }
};

// high_low_midpoints, and the range of the midpoints it gives.
std::size_t midpoints_range(const double* high, const double* low, std::size_t n, double* mid, MidRange& range) {
    range = MidRange{};
    std::size_t i = 0;
    if (simd_level() != SimdLevel::Scalar) i = midpoints_range_avx2(high, low, n, mid, range.least, range.most);
    const std::size_t good = i + high_low_midpoints(high + i, low + i, n - i, mid + i);
    for (; i < good; ++i) {
        range.least = std::min(range.least, mid[i]);
        range.most = std::max(range.most, mid[i]);
    }
    return good;
}

// Rows [j, end) once both windows are full (j >= slow period). The two sums
// run side by side in one register (fast in the low lane) with the step's
// operations and its guard, so the only per-row division is one two-lane one,
// off the sums' dependency chain; the rows that re-sum either window go
// through SmaLapSum.
// `quiet` tells that the midpoints m[j - slow period .. end) need no per-row
// test of the guard (see sma_quiet_values).
void ao_full_rows(SmaLapSum& fast, SmaLapSum& slow, const double* m, std::size_t j, std::size_t end, double* o,
                  bool quiet) {
    const std::size_t lap_f = 16 * fast.p, lap_s = 16 * slow.p;
    const __m128d div = _mm_set_pd(slow.pd, fast.pd);
    __m128d sums = _mm_set_pd(slow.sum, fast.sum);
    const double* old_f = m - fast.p;
    const double* old_s = m - slow.p;
    while (j < end) {
        // Rows before the next re-sum of either window (since < 16 p holds).
        const std::size_t k = std::min({lap_f - 1 - fast.since, lap_s - 1 - slow.since, end - j});
        const std::size_t stop = j + k;
        const std::size_t from = j;
        // The rows, with the guard's test or (quiet) without it; a row whose
        // test passes ends the loop before it changes anything, and takes the
        // steps below.
        const auto rows = [&](auto test) __attribute__((always_inline)) {
            for (; j < stop; ++j) {
                const __m128d leaving = _mm_loadh_pd(_mm_load_sd(old_f + j), old_s + j);
                const __m128d arriving = _mm_set1_pd(m[j]);
                const __m128d next = _mm_add_pd(_mm_sub_pd(sums, leaving), arriving);
                if constexpr (test) {
                    if (sma_needs_guard2(leaving, arriving, next) != 0) [[unlikely]]
                        break;
                }
                sums = next;
                const __m128d q = _mm_div_pd(sums, div);
                _mm_store_sd(o + j, _mm_sub_sd(q, _mm_unpackhi_pd(q, q)));
            }
        };
        if (quiet)
            rows(std::false_type{});
        else
            rows(std::true_type{});
        fast.since += j - from;
        slow.since += j - from;
        if (j == end) break;
        fast.sum = _mm_cvtsd_f64(sums);
        slow.sum = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
        double f, v;
        fast.step(m, j, f);
        slow.step(m, j, v);
        o[j] = f - v;
        sums = _mm_set_pd(slow.sum, fast.sum);
        ++j;
    }
    fast.sum = _mm_cvtsd_f64(sums);
    slow.sum = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
}

// The longest slow window for which the route keeps its midpoints at hand.
constexpr std::uint64_t ROUTE_MAX_WINDOW = 1u << 16;

bool ao_route_fits(const AwesomeOscillatorState& s) {
    return s.fast_sma.is_fresh() && s.slow_sma.is_fresh() && s.slow_sma.period <= ROUTE_MAX_WINDOW;
}

// The accelerator's rows over AO values a[0 .. m), all finite, for a signal
// average that started fresh (so it re-sums only once full): a[r] becomes
// a[r] minus the signal (NO_VALUE before the signal's window is full). The
// signal ring is the state's own, written as the step writes it, so the state
// is complete at the end; its sums follow the step's order, and rows are
// paired between re-sums so that one two-lane division serves two rows.
void ac_signal_rows(SmaState& g, double* a, std::size_t m) {
    const std::size_t p = static_cast<std::size_t>(g.period);
    const double pd = static_cast<double>(p);
    double* ring = g.ring.data();
    double sum = g.sum;
    std::size_t head = static_cast<std::size_t>(g.head);
    std::size_t since = static_cast<std::size_t>(g.since_resum);
    std::size_t filled = static_cast<std::size_t>(g.filled);
    std::size_t r = 0;
    for (; r < m && filled < p; ++r) {
        const double x = a[r];
        ring[head] = x;
        head = head + 1 == p ? 0 : head + 1;
        sum = x + sum;
        filled += 1;
        since += 1;
        a[r] = filled == p ? x - sum / pd : NO_VALUE;
    }
    const std::size_t lap = 16 * p;
    const __m128d div = _mm_set1_pd(pd);
    while (r < m) {
        const std::size_t k = std::min(lap - 1 - since, m - r);
        const std::size_t stop = r + k;
        const std::size_t from = r;
        // Pairs; one whose guard test passes ends the loop before it changes
        // anything, and goes as single rows below.
        for (; r + 2 <= stop; r += 2) {
            const double x0 = a[r], x1 = a[r + 1];
            const std::size_t h1 = head + 1 == p ? 0 : head + 1;
            const double o0 = ring[head];
            const double o1 = p == 1 ? x0 : ring[h1];
            const double s0 = x0 + (sum - o0);
            const double s1 = x1 + (s0 - o1);
            if (sma_needs_guard2(_mm_set_pd(o1, o0), _mm_set_pd(x1, x0), _mm_set_pd(s1, s0)) != 0) [[unlikely]]
                break;
            ring[head] = x0;
            ring[h1] = x1;
            head = h1 + 1 == p ? 0 : h1 + 1;
            sum = s1;
            const __m128d q = _mm_div_pd(_mm_set_pd(s1, s0), div);
            _mm_storeu_pd(a + r, _mm_sub_pd(_mm_set_pd(x1, x0), q));
        }
        if (r + 2 <= stop) {
            // The first row of the pair the loop stopped at; the second
            // follows as a pair or a single row.
            const double x = a[r];
            const std::size_t h = head;
            const double o = ring[h];
            ring[h] = x;
            head = head + 1 == p ? 0 : head + 1;
            sum = sma_guard_ring(x + (sum - o), o, x, ring, p, h);
            a[r] = x - sum / pd;
            ++r;
            since += r - from;
            continue;
        }
        if (r < stop) {
            const double x = a[r];
            const std::size_t h = head;
            const double o = ring[h];
            ring[h] = x;
            head = head + 1 == p ? 0 : head + 1;
            sum = sma_guard_ring(x + (sum - o), o, x, ring, p, h);
            a[r] = x - sum / pd;
            ++r;
        }
        since += r - from;
        if (r == m) break;
        // Row r completes 16 periods of updates: the sum is rebuilt exactly.
        const double x = a[r];
        ring[head] = x;
        head = head + 1 == p ? 0 : head + 1;
        g.head = head;
        sum = sma_resum(g);
        since = 0;
        a[r] = x - sum / pd;
        ++r;
    }
    g.filled = filled;
    g.head = head;
    g.sum = sum;
    g.since_resum = since;
}

// The accelerator's rows over a block of AO values a[0 .. m), all finite, for
// a full signal window, read from `w`: the window in order (w[0 .. p)) and
// the block behind it, so that row r takes w[r + p] and lets w[r] leave, and
// the ring is written once, at the end. The same sums and results as
// ac_signal_rows. AO values cross zero, so the guard cannot be ruled out for
// a stretch of rows beforehand: the rows run first without it, sixteen at a
// time, their tests gathered in a packed register off the sums' chain, and
// when one would have passed, or the sum is not finite at their end, the
// sixteen run again from their start with the guard.
void ac_signal_pass(SmaState& g, double* a, const double* w, std::size_t m) {
    const std::size_t p = static_cast<std::size_t>(g.period);
    const double pd = static_cast<double>(p);
    const std::size_t lap = 16 * p;
    const __m128d div = _mm_set1_pd(pd);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d ratio = _mm_set1_pd(DWARF_RATIO);
    double sum = g.sum;
    std::size_t since = static_cast<std::size_t>(g.since_resum);
    std::size_t r = 0;
    while (r < m) {
        const std::size_t stop = r + std::min(lap - 1 - since, m - r);
        const std::size_t from = r;
        // Sixteen rows at a time, so that a row whose test passes sends few
        // rows again.
        while (r < stop) {
            const std::size_t chunk = r + std::min<std::size_t>(16, stop - r);
            const std::size_t start = r;
            const double sum0 = sum;
            __m128d hit = _mm_setzero_pd();
            for (; r + 2 <= chunk; r += 2) {
                const __m128d gone = _mm_loadu_pd(w + r), x = _mm_loadu_pd(w + r + p);
                hit = _mm_or_pd(hit,
                                _mm_cmpnle_pd(_mm_andnot_pd(sign, gone), _mm_mul_pd(ratio, _mm_andnot_pd(sign, x))));
                const double s0 = w[r + p] + (sum - w[r]);
                sum = w[r + p + 1] + (s0 - w[r + 1]);
                _mm_storeu_pd(a + r, _mm_sub_pd(x, _mm_div_pd(_mm_set_pd(sum, s0), div)));
            }
            if (r < chunk) {
                const __m128d gone = _mm_load_sd(w + r), x = _mm_load_sd(w + r + p);
                hit = _mm_or_pd(hit,
                                _mm_cmpnle_sd(_mm_andnot_pd(sign, gone), _mm_mul_sd(ratio, _mm_andnot_pd(sign, x))));
                sum = w[r + p] + (sum - w[r]);
                a[r] = w[r + p] - sum / pd;
                ++r;
            }
            // A sum that is not finite stays so until a re-summation.
            if ((_mm_movemask_pd(hit) != 0) | !std::isfinite(sum)) [[unlikely]] {
                sum = sum0;
                for (r = start; r < chunk; ++r) {
                    const double gone = w[r], x = w[r + p];
                    sum = sma_guard_run(x + (sum - gone), gone, x, w + r + 1, p);
                    a[r] = x - sum / pd;
                }
            }
        }
        since += r - from;
        if (r == m) break;
        // Row r completes 16 periods of updates: the sum again from the
        // window it leaves, oldest first.
        double acc = -0.0;
        for (std::size_t k = r + 1; k <= r + p; ++k) acc += w[k];
        sum = acc;
        since = 0;
        a[r] = w[r + p] - sum / pd;
        ++r;
    }
    // The ring as the step leaves it: row r wrote slot (head + r) mod p.
    const std::size_t head = static_cast<std::size_t>(g.head);
    const std::size_t keep_from = m > p ? m - p : 0;
    std::size_t slot = (head + keep_from) % p;
    for (std::size_t k = keep_from; k < m; ++k) {
        g.ring[slot] = w[k + p];
        slot = slot + 1 == p ? 0 : slot + 1;
    }
    g.head = (head + m) % p;
    g.sum = sum;
    g.since_resum = since;
}

// The accelerator's signal over each block of AO rows as the route gives it
// (still in cache): from a full window and with `w` (room for the period and
// a block, or null), ac_signal_pass; else ac_signal_rows while the block's AO
// values are finite, the step otherwise (it passes over a non-finite value).
struct AcSignalBlocks {
    SmaState& g;
    std::size_t first;  // the row of the first AO value
    double* w;

    void operator()(double* o, std::size_t from, std::size_t to) const {
        if (to <= first) return;
        if (from < first) from = first;
        double* a = o + from;
        const std::size_t m = to - from;
        if (all_finite_scan(a, m)) {
            const std::size_t p = static_cast<std::size_t>(g.period);
            if (w != nullptr && g.filled == p) {
                const std::size_t head = static_cast<std::size_t>(g.head);
                std::copy(g.ring.begin() + static_cast<std::ptrdiff_t>(head), g.ring.end(), w);
                std::copy(g.ring.begin(), g.ring.begin() + static_cast<std::ptrdiff_t>(head), w + (p - head));
                std::copy(a, a + m, w + p);
                ac_signal_pass(g, a, w, m);
                return;
            }
            ac_signal_rows(g, a, m);
            return;
        }
        for (std::size_t k = 0; k < m; ++k) {
            const std::optional<double> v = sma_update(g, a[k]);
            a[k] = v ? a[k] - *v : NO_VALUE;
        }
    }
};

// AO rows of fresh averages, block by block: each block's rows checked and
// their midpoints formed (vector compares), then both averages moved over them
// in one loop, the midpoints that leave read from a buffer that keeps the last
// slow-period ones ahead of the block. Stops at the first row that fails the
// checks, after the rows before it were applied (as the row loop does), and
// returns that row (high.size() when there is none). From a fresh state over
// finite midpoints, both averages have values from row slow - 1 on. After
// each block, block(out, first row, end row) may rework that block's rows.
template <class Block>
std::size_t ao_route(AwesomeOscillatorState& s, std::span<const double> high, std::span<const double> low,
                     std::span<double> out, Block block) {
    const std::size_t n = high.size();
    const std::size_t pf = static_cast<std::size_t>(s.fast_sma.period);
    const std::size_t ps = static_cast<std::size_t>(s.slow_sma.period);
    SmaLapSum fast{pf, static_cast<double>(pf), s.fast_sma.sum};
    SmaLapSum slow{ps, static_cast<double>(ps), s.slow_sma.sum};
    // buf[k] holds the midpoint of row base + k.
    std::vector<double> buf(ps + FINITE_BLOCK);
    std::size_t base = 0, done = 0;
    double* o = out.data();
    // The range of the previous block's midpoints, and their count.
    MidRange prev;
    std::size_t prev_len = 0;
    while (done < n) {
        if (done - base > ps) {
            const std::size_t shift = done - ps - base;
            for (std::size_t k = 0; k < ps; ++k) buf[k] = buf[k + shift];
            base += shift;
        }
        const std::size_t len = n - done > FINITE_BLOCK ? FINITE_BLOCK : n - done;
        MidRange range;
        const std::size_t good =
            midpoints_range(high.data() + done, low.data() + done, len, buf.data() + (done - base), range);
        const double* m = buf.data() - base;  // m[j] for the rows held
        const std::size_t end = done + good;
        std::size_t j = done;
        for (; j < end && j < ps; ++j) {
            double f, v;
            fast.step(m, j, f);
            if (slow.step(m, j, v))
                o[j] = f - v;
            else
                o[j] = NO_VALUE;
        }
        if (j < end) {
            // The midpoints that leave from row j on are those of rows j - ps
            // on: this block's, and the previous block's when they reach back
            // into it; a scan of them when they reach further.
            bool quiet;
            if (j - ps >= done)
                quiet = range.quiet();
            else if (j - ps >= done - prev_len)
                quiet = range.with(prev).quiet();
            else
                quiet = sma_quiet_values(m + j - ps, end - j + ps);
            ao_full_rows(fast, slow, m, j, end, o, quiet);
        }
        prev = range;
        prev_len = good;
        block(o, done, end);
        done = end;
        if (good < len) break;
    }
    const double* m = buf.data() - base;
    fast.write_back(s.fast_sma, m, done);
    slow.write_back(s.slow_sma, m, done);
    return done;
}

// Runs ao_route (with `block` after each block), then `tail(state, out rows,
// scratch)` on the rows it gave, and reports the first bad row. Nothing when
// the scratch room for the tail cannot be had (the caller then takes the row
// loop, which needs none).
template <class State, class Tail, class Block>
std::optional<Status> by_route(State& s, AwesomeOscillatorState& ao, std::span<const double> high,
                               std::span<const double> low, std::span<double> out, std::size_t scratch_len,
                               Tail tail, Block block) {
    require_same_length(high.size(), out.size());
    if (low.size() != high.size()) internal_error("every column must be equally long");
    std::optional<ScratchBorrow> scratch;
    try {
        scratch.emplace(scratch_len);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const std::size_t k = ao_route(ao, high, low, out, block);
    tail(s, out.first(k), scratch->span());
    if (k < high.size()) return Status(CoreError::invalid_candle(high_low_row_problem(high[k], low[k])));
    return Status::ok();
}

const auto no_tail = [](auto&, std::span<double>, std::span<double>) {};
const auto no_block = [](double*, std::size_t, std::size_t) {};

}  // namespace

Status awesome_oscillator_batch(AwesomeOscillatorState& s, std::span<const double> high,
                                std::span<const double> low, std::span<double> out) {
    if (ao_route_fits(s))
        if (auto r = by_route(s, s, high, low, out, 0, no_tail, no_block)) return *r;
    return high_low_batch(s, high, low, out, inline_step<awesome_oscillator_step>);
}

Status awesome_oscillator_histogram_batch(AwesomeOscillatorHistogramState& s, std::span<const double> high,
                                          std::span<const double> low, std::span<double> out) {
    if (ao_route_fits(s.ao) && s.history.size() == 0 && !s.ready && s.sma_period <= ROUTE_MAX_WINDOW) {
        // The AO values from row slow - 1 on, each against the one
        // sma_period values earlier; the history keeps the last of them.
        const auto tail = [](AwesomeOscillatorHistogramState& st, std::span<double> o, std::span<double> keep_buf) {
            const std::size_t first = static_cast<std::size_t>(st.ao.slow_sma.period) - 1;
            const std::size_t sp = static_cast<std::size_t>(st.sma_period);
            const std::size_t m = o.size() > first ? o.size() - first : 0;
            const std::size_t keep = m < sp ? m : sp;
            for (std::size_t j = m - keep; j < m; ++j) keep_buf[j - (m - keep)] = o[first + j];
            for (std::size_t j = m; j-- > sp;) o[first + j] = o[first + j] - o[first + j - sp];
            for (std::size_t j = 0; j < m && j < sp; ++j) o[first + j] = NO_VALUE;
            for (std::size_t j = 0; j < keep; ++j) st.history.push(keep_buf[j]);
            if (m > sp) st.ready = true;
        };
        if (auto r = by_route(s, s.ao, high, low, out, static_cast<std::size_t>(s.sma_period), tail, no_block))
            return *r;
    }
    return high_low_batch(s, high, low, out, inline_step<awesome_oscillator_histogram_step>);
}

Status accelerator_oscillator_batch(AcceleratorOscillatorState& s, std::span<const double> high,
                                    std::span<const double> low, std::span<double> out) {
    if (ao_route_fits(s.ao) && s.signal_sma.is_fresh()) {
        // The signal average takes every AO value, block by block.
        std::vector<double> room;
        if (s.signal_period <= ROUTE_MAX_WINDOW) {
            try {
                room.resize(static_cast<std::size_t>(s.signal_period) + FINITE_BLOCK);
            } catch (const std::bad_alloc&) {
                room.clear();
            }
        }
        const AcSignalBlocks signal{s.signal_sma, static_cast<std::size_t>(s.ao.slow_sma.period) - 1,
                                    room.empty() ? nullptr : room.data()};
        if (auto r = by_route(s, s.ao, high, low, out, 0, no_tail, signal)) return *r;
    }
    return high_low_batch(s, high, low, out, inline_step<accelerator_oscillator_step>);
}

}  // namespace qx
