#include "indicators/base/std_dev.hpp"

#include <emmintrin.h>

#include <utility>

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<StdDevState> stddev_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    StdDevState s;
    s.values = WindowRing<double>(period);
    s.period = period;
    s.inv_n = 1.0 / static_cast<double>(period);
    return s;
}

namespace {

// The pivot and sums of stddev_recentre (sums_about_mean's), the state left
// as it is: the sums about the mean, taken again about the value itself only
// when the window's squared deviations are as small as a flat window's and
// its values are all equal; the residue rule's count starts again.
[[gnu::always_inline]] inline void rebuild(StdDevState& s) {
    const auto about = [&](double pivot) {
        double sum = 0.0, sq = 0.0;
        s.values.for_each([&](double v) {
            const double d = v - pivot;
            sum = sum + d;
            sq = sq + d * d;
        });
        s.pivot = pivot;
        s.dev_sum = sum;
        s.dev_sq_sum = sq;
    };
    double total = 0.0;
    s.values.for_each([&](double v) { total = total + v; });
    const std::size_t n = s.values.size();
    about(total / static_cast<double>(n));
    if (detail::may_be_flat(s.dev_sq_sum, *s.pivot, detail::flat_bound(n))) [[unlikely]] {
        const double first = s.values[0];
        bool flat = true;
        s.values.for_each([&](double v) { flat = flat & (v == first); });
        if (flat) about(first);
    }
    s.residue.rebuilt<false>(*s.pivot, s.dev_sum, s.dev_sq_sum, 0.0, static_cast<double>(s.period), s.inv_n);
}

}  // namespace

void stddev_recentre(StdDevState& s) {
    rebuild(s);
    s.since_recentre = 0;
}

void stddev_recentre_if_owed(StdDevState& s) {
    if (s.residue.owes<false>(s.dev_sum, s.dev_sq_sum, s.inv_n)) rebuild(s);
}

void stddev_recentre_if_stranded(StdDevState& s, double gone, double newest) {
    if (s.residue.owes<false>(s.dev_sum, s.dev_sq_sum, s.inv_n) || strands_pivot(gone, newest, s.values.view()))
        rebuild(s);
}

namespace {

// stddev_of on two rows at once: the two divisions and the square root of a
// row go through the packed instructions, which round each lane as the
// scalar ones do.
struct DevRows {
    double* out;
    double nd;

    [[gnu::always_inline]] __m128d pair(const detail::SumsBlock& b, std::size_t j) const {
        const __m128d vn = _mm_set1_pd(nd);
        const __m128d m = _mm_div_pd(_mm_load_pd(b.ds + j), vn);
        const __m128d q = _mm_div_pd(_mm_load_pd(b.dq + j), vn);
        __m128d var = _mm_sub_pd(q, _mm_mul_pd(m, m));
        var = _mm_max_pd(var, _mm_setzero_pd());  // not above +0.0 (NaN, -0.0 too) -> +0.0, the second operand
        const __m128d sd = _mm_sqrt_pd(var);
        _mm_storeu_pd(out + b.first + j, sd);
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
            out[b.first + j] = sd;
        }
        for (std::size_t t = 0; t < b.n_skipped; ++t) out[b.first + b.skipped[t]] = NO_VALUE;
        return least;
    }
};

}  // namespace

// The step until the window is full, then the full-window blocks with the
// state in a local.
void stddev_batch(StdDevState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    LocalState<StdDevState> l_guard(s);
    StdDevState& l = l_guard.local;
    const double* x = in.data();
    double* o = out.data();
    const std::size_t len = in.size();
    std::size_t i = 0;
    for (; i < len && !l.is_full(); ++i) {
        const std::optional<double> v = stddev_update(l, x[i]);
        o[i] = v ? *v : NO_VALUE;
    }
    if (i < len) {
        const std::size_t n = static_cast<std::size_t>(l.period);
        detail::WindowSums w{*l.pivot, l.dev_sum, l.dev_sq_sum, l.since_recentre, l.residue};
        detail::DevRing window{l.values};
        detail::full_window_blocks(x + i, len - i, n, w, window, DevRows{o + i, static_cast<double>(n)});
        l.pivot = w.pivot;
        l.dev_sum = w.dev_sum;
        l.dev_sq_sum = w.dev_sq_sum;
        l.since_recentre = w.since;
        l.residue = w.residue;
        // The value is the last row of a finite input.
        for (std::size_t t = len; t > i; --t)
            if (is_finite(x[t - 1])) {
                l.value = o[t - 1];
                break;
            }
    }
}

}  // namespace qx
