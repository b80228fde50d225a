#include "indicators/base/rvi_volatility.hpp"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<RviVolatilityState> rvi_volatility_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("RVI period must be >= 2");
    auto w = stddev_state_new(period);  // cannot fail once the checks above pass
    RviVolatilityState s;
    s.window = std::move(w).value();
    s.period = period;
    const auto cap = static_cast<std::size_t>(period);
    s.up_seed.reserve(cap);
    s.down_seed.reserve(cap);
    return s;
}

namespace detail {

bool rvi_volatility_seed(RviVolatilityState& s, double up, double down) {
    s.up_seed.push_back(up);  // within the reserved room
    s.down_seed.push_back(down);
    if (s.up_seed.size() < s.period) return false;
    double su = -0.0;
    for (double v : s.up_seed) su = su + v;
    double sd = -0.0;
    for (double v : s.down_seed) sd = sd + v;
    const double n = static_cast<double>(s.period);
    s.up_avg = su / n;
    s.down_avg = sd / n;
    return true;
}

}  // namespace detail

namespace {

// a * b + c on both lanes, each rounded once. The processor's instruction
// where it has one (written out, so that the baseline copy of the route,
// which never runs it, still compiles), otherwise the library call per lane.
template <bool HwFma>
[[gnu::always_inline]] inline __m128d fma_lanes(__m128d a, __m128d b, __m128d c) {
    if constexpr (HwFma) {
        asm("vfmadd231pd %[b], %[a], %[c]" : [c] "+x"(c) : [a] "x"(a), [b] "x"(b));
        return c;
    } else {
        const double lo = std::fma(_mm_cvtsd_f64(a), _mm_cvtsd_f64(b), _mm_cvtsd_f64(c));
        const double hi = std::fma(_mm_cvtsd_f64(_mm_unpackhi_pd(a, a)), _mm_cvtsd_f64(_mm_unpackhi_pd(b, b)),
                                   _mm_cvtsd_f64(_mm_unpackhi_pd(c, c)));
        return _mm_set_pd(hi, lo);
    }
}

// The rows once the averages are seeded, in order, from the window sums of
// each row: the deviations of two rows through the packed division and
// square root (each lane rounds as the scalar instruction does), the two
// averages (lane 0 up, lane 1 down) carried as one vector through one packed
// multiply-add and division per row, and the outputs of two finite rows
// through one more packed division. The averages are the carried chain.
template <bool HwFma>
struct RviRows {
    static constexpr bool serial = true;  // the averages carry from row to row
    const double* x;
    double* out;
    double nd;
    double n1;
    mutable __m128d avg;
    mutable double prev;
    mutable std::size_t last = SIZE_MAX;  // the last finite row

    // Where the rows stand, to take them back to (full_window_blocks).
    struct Mark {
        __m128d avg;
        double prev;
        std::size_t last;
    };
    Mark mark() const { return {avg, prev, last}; }
    void back_to(const Mark& m) const {
        avg = m.avg;
        prev = m.prev;
        last = m.last;
    }

    // The averages after a finite value v whose window gives sd; the sum of
    // the two in lane 0 (down + up: addition of two non-NaN doubles commutes).
    [[gnu::always_inline]] __m128d averages(double v, double sd) const {
        // Lane 0: prev < v (up); lane 1: v < prev (down); the other +0.0.
        const __m128d dir = _mm_cmplt_pd(_mm_set_pd(v, prev), _mm_set_pd(prev, v));
        const __m128d side = _mm_and_pd(dir, _mm_set1_pd(sd));
        prev = v;
        avg = _mm_div_pd(fma_lanes<HwFma>(avg, _mm_set1_pd(n1), side), _mm_set1_pd(nd));
        return _mm_add_sd(avg, _mm_unpackhi_pd(avg, avg));
    }
    [[gnu::always_inline]] void one(double sd, std::size_t r) const {
        const double v = x[r];
        if (!is_finite(v)) {
            out[r] = NO_VALUE;
            return;
        }
        const double total = _mm_cvtsd_f64(averages(v, sd));
        const double up = _mm_cvtsd_f64(avg);
        out[r] = total == 0.0 ? 50.0 : (up * 100.0) / total;
        last = r;
    }
    [[gnu::always_inline]] __m128d pair(const detail::SumsBlock& b, std::size_t j) const {
        const __m128d vn = _mm_set1_pd(nd);
        const __m128d m = _mm_div_pd(_mm_load_pd(b.ds + j), vn);
        const __m128d q = _mm_div_pd(_mm_load_pd(b.dq + j), vn);
        __m128d var = _mm_sub_pd(q, _mm_mul_pd(m, m));
        var = _mm_and_pd(var, _mm_cmpgt_pd(var, _mm_setzero_pd()));  // not above zero (NaN too) -> 0.0
        const __m128d sd = _mm_sqrt_pd(var);
        const double sd0 = _mm_cvtsd_f64(sd);
        const double sd1 = _mm_cvtsd_f64(_mm_unpackhi_pd(sd, sd));
        const std::size_t r = b.first + j;
        const double v0 = x[r], v1 = x[r + 1];
        // (A block none of whose inputs was skipped has every value finite.)
        if (b.n_skipped == 0 || (is_finite(v0) && is_finite(v1))) {
            const __m128d t0 = averages(v0, sd0);
            const __m128d a0 = avg;
            const __m128d t1 = averages(v1, sd1);
            // (up0, up1) and (total0, total1).
            const __m128d u = _mm_unpacklo_pd(a0, avg);
            const __m128d t = _mm_unpacklo_pd(t0, t1);
            const __m128d ratio = _mm_div_pd(_mm_mul_pd(u, _mm_set1_pd(100.0)), t);
            const __m128d zero_total = _mm_cmpeq_pd(t, _mm_setzero_pd());
            _mm_storeu_pd(out + r,
                          _mm_or_pd(_mm_and_pd(zero_total, _mm_set1_pd(50.0)), _mm_andnot_pd(zero_total, ratio)));
            last = r + 1;
        } else {
            one(sd0, r);
            one(sd1, r + 1);
        }
        return sd;
    }
    __m128d finish(const detail::SumsBlock& b, std::size_t from) const {
        __m128d least = detail::NO_DEVIATION;
        std::size_t j = from;
        for (; j + 2 <= b.cnt; j += 2) least = detail::least_of(least, pair(b, j));
        if (j < b.cnt) {
            const double m = b.ds[j] / nd;
            const double var = b.dq[j] / nd - m * m;
            const double sd = var > 0.0 ? std::sqrt(var) : 0.0;
            least = detail::least_of(least, _mm_set1_pd(sd));
            one(sd, b.first + j);
        }
        return least;
    }
};

template <bool HwFma>
[[gnu::always_inline]] inline void rvi_seeded_rows(RviVolatilityState& s, const double* x, double* o, std::size_t len) {
    StdDevState& win = s.window;
    const std::size_t n = static_cast<std::size_t>(s.period);
    const double nd = static_cast<double>(s.period);
    detail::WindowSums w{*win.pivot, win.dev_sum, win.dev_sq_sum, win.since_recentre, win.residue};
    detail::DevRing ring{win.values};
    const RviRows<HwFma> rows{x, o, nd, nd + -1.0, _mm_set_pd(*s.down_avg, *s.up_avg), *s.prev_close};
    detail::full_window_blocks(x, len, n, w, ring, rows);
    win.pivot = w.pivot;
    win.dev_sum = w.dev_sum;
    win.dev_sq_sum = w.dev_sq_sum;
    win.since_recentre = w.since;
    win.residue = w.residue;
    s.up_avg = _mm_cvtsd_f64(rows.avg);
    s.down_avg = _mm_cvtsd_f64(_mm_unpackhi_pd(rows.avg, rows.avg));
    s.prev_close = rows.prev;
    if (rows.last != SIZE_MAX) s.value = o[rows.last];
}

}  // namespace

// The step until the averages are seeded, then the full-window blocks with
// the averages and the previous value in locals.
void rvi_volatility_batch(RviVolatilityState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const double* x = in.data();
    double* o = out.data();
    const std::size_t len = in.size();
    std::size_t i = 0;
    const auto step_row = [&] {
        const std::optional<double> v = rvi_volatility_update(s, x[i]);
        o[i] = v ? *v : NO_VALUE;
    };
    for (; i < len && !s.up_avg; ++i) step_row();
    if (i == len) return;
    // The rows below carry the averages unchecked; a non-finite average stays
    // so, so finite averages at the end show that no row overflowed them.
    // Otherwise the step, which keeps such rows out, runs them again from here.
    // The copy they go back to is made here or gone without (copy_for_block):
    // without it the step takes the rest, so a failed allocation changes
    // nothing.
    const bool finite = is_finite(*s.up_avg) && is_finite(*s.down_avg);
    std::optional<RviVolatilityState> before;
    if (finite && !copy_for_block(before, s)) {
        for (; i < len; ++i) step_row();
        return;
    }
    // The rows from there on in a copy with the multiply-add instruction
    // where the processor has it.
    if (simd_level() != SimdLevel::Scalar) {
        auto route = [&]() __attribute__((always_inline)) { rvi_seeded_rows<true>(s, x + i, o + i, len - i); };
        run_route_hw_fma(route);
    } else {
        run_flat([&]() __attribute__((always_inline)) { rvi_seeded_rows<false>(s, x + i, o + i, len - i); });
    }
    if (!finite || (is_finite(*s.up_avg) && is_finite(*s.down_avg))) [[likely]]
        return;
    s = std::move(*before);
    for (; i < len; ++i) step_row();
}

}  // namespace qx
