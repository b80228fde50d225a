#include "indicators/volatility/acceleration_bands.hpp"

#include <immintrin.h>

#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<AccelerationBandsState> acceleration_bands_state_new(std::uint64_t period, double factor) {
    if (auto e = check_multiplier(factor)) return *e;
    Result<SmaState> upper = sma_state_new(period);
    if (!upper) return upper.error();
    Result<SmaState> middle = sma_state_new(period);
    if (!middle) return middle.error();
    Result<SmaState> lower = sma_state_new(period);
    if (!lower) return lower.error();
    return AccelerationBandsState{std::move(upper).value(), std::move(middle).value(), std::move(lower).value(),
                                  factor, period};
}

namespace {

// Rows of the AVX2 route taken at a time without the per-row guard test.
constexpr std::size_t LOCKSTEP_BLOCK = 32;

// The three averages full and moving together: the same write position and
// re-summation count. They only part when a widened value overflows to
// infinity (the upper or lower average passes over it while the others step).
bool lockstep(const AccelerationBandsState& s) {
    const SmaState &u = s.upper_sma, &m = s.middle_sma, &d = s.lower_sma;
    return u.filled == u.period && m.filled == m.period && d.filled == d.period && u.head == m.head &&
           m.head == d.head && u.since_resum == m.since_resum && m.since_resum == d.since_resum;
}

// Rows from `i` on while the averages move in lockstep, every operation the
// step's: the three ring slots at one position, the three sums in registers.
// Stops before the first row that fails a candle check, widens to a
// non-finite value, passes a sum's guard test or re-sums the averages; the
// row loop takes that row. Gives that row's index.
[[gnu::always_inline]] inline std::size_t lockstep_rows(AccelerationBandsState& s, const double* high,
                                                        const double* low, const double* close, std::size_t i,
                                                        std::size_t n, double* o) {
    constexpr double MAX = 1.7976931348623157e308;
    SmaState &U = s.upper_sma, &M = s.middle_sma, &D = s.lower_sma;
    double* ru = U.ring.data();
    double* rm = M.ring.data();
    double* rd = D.ring.data();
    const std::uint64_t p = U.period;
    const std::uint64_t lap = 16 * p;
    const double pd = static_cast<double>(p);
    const double f = s.factor;
    std::uint64_t head = U.head;
    std::uint64_t since = U.since_resum;
    double su = U.sum, sm = M.sum, sd = D.sum;
    // Values within FAST_ABS_LIMIT keep finite sums finite, so the guard's
    // test is then the magnitudes' alone; a sum that is not finite goes
    // through the step.
    const std::size_t end = std::isfinite(su) & std::isfinite(sm) & std::isfinite(sd) ? n : i;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d ratio = _mm_set1_pd(DWARF_RATIO);
    for (; i < end; ++i) {
        // The row that re-sums the averages goes through the step.
        if (since + 1 >= lap) [[unlikely]]
            break;
        const double h = high[i], l = low[i], c = close[i];
        // The high/low/close candle checks: finite prices, low <= close <= high.
        if (!((__builtin_fabs(h) <= MAX) & (__builtin_fabs(l) <= MAX) & (l <= c) & (c <= h))) break;
        const double hl = h + l;
        const double r = hl == 0.0 ? 0.0 : (h - l) / hl;
        const double up = std::fma(f, r, 1.0) * h;
        const double lo = l * std::fma(-f, r, 1.0);
        if (!((__builtin_fabs(up) <= FAST_ABS_LIMIT) & (__builtin_fabs(lo) <= FAST_ABS_LIMIT) &
              (__builtin_fabs(c) <= FAST_ABS_LIMIT)))
            break;
        const double ou = ru[head], om = rm[head], od = rd[head];
        // The guard's test of the three sums: a row that passes it takes the
        // step, which applies the guard.
        const __m128d gone = _mm_andnot_pd(sign, _mm_set_pd(od, ou));
        const __m128d arrived = _mm_mul_pd(ratio, _mm_andnot_pd(sign, _mm_set_pd(lo, up)));
        if ((_mm_movemask_pd(_mm_cmpgt_pd(gone, arrived)) != 0) |
            (__builtin_fabs(om) > DWARF_RATIO * __builtin_fabs(c))) [[unlikely]]
            break;
        const double nu = up + (su - ou), nm = c + (sm - om), nd = lo + (sd - od);
        ru[head] = up;
        rm[head] = c;
        rd[head] = lo;
        su = nu;
        sm = nm;
        sd = nd;
        head = head + 1 == p ? 0 : head + 1;
        since += 1;
        double* row = o + 3 * i;
        row[0] = su / pd;
        row[1] = sm / pd;
        row[2] = sd / pd;
    }
    U.head = M.head = D.head = head;
    U.since_resum = M.since_resum = D.since_resum = since;
    U.sum = su;
    M.sum = sm;
    D.sum = sd;
    return i;
}

// The AVX2 route's row: the widened values (upper, middle, lower, lower) and
// every operation of the step on the three averages, `gone` holding the
// values leaving the rings.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d widened(double h, double l, double c, double f) {
    const double hl = h + l;
    const double r = hl == 0.0 ? 0.0 : (h - l) / hl;
    const double up = std::fma(f, r, 1.0) * h;
    const double lo = l * std::fma(-f, r, 1.0);
    return _mm256_set_pd(lo, lo, c, up);
}
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void lockstep_row(double* ru, double* rm, double* rd,
                                                                         std::uint64_t& head, std::uint64_t p,
                                                                         __m256d& sums, __m256d pd, double* out,
                                                                         __m256d arrived, __m256d gone) {
    ru[head] = arrived[0];
    rm[head] = arrived[1];
    rd[head] = arrived[2];
    sums = _mm256_add_pd(arrived, _mm256_sub_pd(sums, gone));
    head = head + 1 == p ? 0 : head + 1;
    const __m256d q = _mm256_div_pd(sums, pd);
    _mm_storeu_pd(out, _mm256_castpd256_pd128(q));
    _mm_store_sd(out + 2, _mm256_extractf128_pd(q, 1));
}

// lockstep_rows for processors with AVX2: the three averages side by side in
// the lanes of one vector (upper, middle, lower, and the lower again), so that
// one subtraction, addition and division serve the three, and one compare
// tests every sum's guard and every value's magnitude; the rows between two
// re-summations run as one loop. The same operations, lane by lane, as the
// step's on each average, and the same rows leave for the row loop. Out of
// line, so that its loop has the registers to itself.
[[gnu::target("avx2,fma"), gnu::noinline]] std::size_t lockstep_rows_avx2(AccelerationBandsState& s,
                                                                          const double* high, const double* low,
                                                                          const double* close, std::size_t i,
                                                                          std::size_t n, double* o) {
    SmaState &U = s.upper_sma, &M = s.middle_sma, &D = s.lower_sma;
    // Values within FAST_ABS_LIMIT keep finite sums finite, so the guard's
    // test is then the magnitudes' alone; a sum that is not finite goes
    // through the step.
    if (!(std::isfinite(U.sum) & std::isfinite(M.sum) & std::isfinite(D.sum))) return i;
    double* ru = U.ring.data();
    double* rm = M.ring.data();
    double* rd = D.ring.data();
    const std::uint64_t p = U.period;
    const std::uint64_t lap = 16 * p;
    const double f = s.factor;
    const __m256d pd = _mm256_set1_pd(static_cast<double>(p));
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d ratio = _mm256_set1_pd(DWARF_RATIO);
    const __m256d limit = _mm256_set1_pd(FAST_ABS_LIMIT);
    std::uint64_t head = U.head;
    std::uint64_t since = U.since_resum;
    __m256d sums = _mm256_set_pd(D.sum, D.sum, M.sum, U.sum);
    // The values that left the rings in a block, to put back when the block
    // has to run again with the per-row test.
    __m256d left[LOCKSTEP_BLOCK];
    while (i < n) {
        // The rows before the one that re-sums the averages (since < lap holds).
        const std::uint64_t to_resum = lap - 1 - since;
        const std::size_t stop = n - i < to_resum ? n : i + static_cast<std::size_t>(to_resum);
        const std::size_t from = i;
        while (i < stop) {
            // A block of rows without the per-row test of the guard: the
            // largest magnitude leaving and the least arriving, lane by lane,
            // tell after it that no row would have passed the test, and sums
            // still finite that no value was beyond the sums' range (a sum
            // that is not finite stays so until a re-summation). Else the
            // block runs again from its start with the test.
            const std::size_t block = i;
            const std::size_t end = stop - i < LOCKSTEP_BLOCK ? stop : i + LOCKSTEP_BLOCK;
            const std::uint64_t head0 = head;
            const __m256d sums0 = sums;
            __m256d most_gone = _mm256_setzero_pd(), least_arrived = _mm256_set1_pd(INFINITY);
            for (; i < end; ++i) {
                const double h = high[i], l = low[i], c = close[i];
                // The high/low/close candle checks: low <= close <= high here,
                // finite prices below (a high or low that is not finite makes
                // both widened values NaN, and the sums with them).
                if (!(l <= c)) break;
                if (!(c <= h)) break;
                const __m256d arrived = widened(h, l, c, f);
                const __m256d gone = _mm256_set_pd(rd[head], rd[head], rm[head], ru[head]);
                left[i - block] = gone;
                most_gone = _mm256_max_pd(most_gone, _mm256_andnot_pd(sign, gone));
                least_arrived = _mm256_min_pd(least_arrived, _mm256_andnot_pd(sign, arrived));
                lockstep_row(ru, rm, rd, head, p, sums, pd, o + 3 * i, arrived, gone);
            }
            const __m256d fine = _mm256_and_pd(
                _mm256_cmp_pd(most_gone, _mm256_mul_pd(ratio, least_arrived), _CMP_LE_OQ),
                _mm256_cmp_pd(_mm256_andnot_pd(sign, sums), limit, _CMP_LE_OQ));
            if (_mm256_movemask_pd(fine) == 0xf) [[likely]] {
                if (i < end) break;
                continue;
            }
            // Back to the block's start: the rings' values, newest write
            // first, the place and the sums.
            for (std::size_t k = i - block; k-- > 0;) {
                std::uint64_t slot = head0 + k;
                while (slot >= p) slot -= p;
                ru[slot] = left[k][0];
                rm[slot] = left[k][1];
                rd[slot] = left[k][2];
            }
            head = head0;
            sums = sums0;
            for (i = block; i < end; ++i) {
                const double h = high[i], l = low[i], c = close[i];
                if (!(l <= c)) break;
                if (!(c <= h)) break;
                const __m256d arrived = widened(h, l, c, f);
                const __m256d gone = _mm256_set_pd(rd[head], rd[head], rm[head], ru[head]);
                // A value beyond FAST_ABS_LIMIT, or a row that passes a sum's
                // guard test, takes the step.
                const __m256d mag = _mm256_andnot_pd(sign, arrived);
                const __m256d stays =
                    _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, gone), _mm256_mul_pd(ratio, mag), _CMP_LE_OQ),
                                  _mm256_cmp_pd(mag, limit, _CMP_LE_OQ));
                if (_mm256_movemask_pd(stays) != 0xf) break;
                lockstep_row(ru, rm, rd, head, p, sums, pd, o + 3 * i, arrived, gone);
            }
            if (i < end) break;
        }
        since += i - from;
        if (i < stop || stop == from) break;
    }
    U.head = M.head = D.head = head;
    U.since_resum = M.since_resum = D.since_resum = since;
    U.sum = _mm256_cvtsd_f64(sums);
    M.sum = _mm_cvtsd_f64(_mm_unpackhi_pd(_mm256_castpd256_pd128(sums), _mm256_castpd256_pd128(sums)));
    D.sum = _mm_cvtsd_f64(_mm256_extractf128_pd(sums, 1));
    return i;
}

}  // namespace

Status acceleration_bands_batch(AccelerationBandsState& s, std::span<const double> high, std::span<const double> low,
                                std::span<const double> close, Rows<3> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    if (out.data.size() != 3 * n) internal_error("batch output length must equal input length");
    const auto step = [](AccelerationBandsState& x, const Candle& c) { return acceleration_bands_update(x, c); };
    Status st = Status::ok();
    LocalState<AccelerationBandsState> l_guard(s);
    AccelerationBandsState& l = l_guard.local;
    run_route([&] {
        std::size_t i = 0;
        while (i < n) {
            if (lockstep(l)) {
                i = simd_level() != SimdLevel::Scalar
                        ? lockstep_rows_avx2(l, high.data(), low.data(), close.data(), i, n, out.data.data())
                        : lockstep_rows(l, high.data(), low.data(), close.data(), i, n, out.data.data());
                if (i == n) break;
            }
            // Warm-up rows, a failing row, and every row once the averages
            // have parted: the row loop, one row at a time.
            const ColumnSpans<Columns::HighLowClose> row{high.subspan(i, 1), low.subspan(i, 1), close.subspan(i, 1)};
            st = candle_column_batch<Columns::HighLowClose>(l, row, Rows<3>{out.data.subspan(3 * i, 3)}, step);
            if (st.failed()) return;
            ++i;
        }
    });
    return st;
}

}  // namespace qx
