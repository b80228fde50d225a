#include "indicators/volatility/bollinger.hpp"

#include <emmintrin.h>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"
#include "indicators/base/std_dev.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

Result<BollingerState> bollinger_state_new(std::uint64_t period, double multiplier) {
    if (auto e = check_period(period)) return *e;
    if (auto e = check_multiplier(multiplier)) return *e;
    BollingerState s;
    s.ring.assign(static_cast<std::size_t>(period), 0.0);
    s.period = period;
    s.multiplier = multiplier;
    s.inv_n = 1.0 / static_cast<double>(period);
    return s;
}

namespace {

struct Recentred {
    double pivot, dev_sum, dev_sq_sum;
};

// The held values oldest first: ring[head .. n) then ring[0 .. head) when
// full, else ring[0 .. filled). The pivot is their mean, or their value when
// they are all equal (the mean of equal values, summed and divided, need not
// give the value back): a flat window's sums are then exactly 0. Only a
// window whose squared deviations are as small as a flat one's is compared
// value by value (detail::may_be_flat).
Recentred recentre_window(const double* ring, std::size_t n, std::size_t head, std::size_t filled) {
    const bool full = filled == n;
    const std::size_t first_end = full ? n : filled;
    const std::size_t first_begin = full ? head : 0;
    const std::size_t wrap_end = full ? head : 0;
    const auto sums_about = [&](double pivot) {
        double ds = 0.0;
        double dq = 0.0;
        for (std::size_t i = first_begin; i < first_end; ++i) {
            const double d = ring[i] - pivot;
            ds = ds + d;
            dq = dq + d * d;
        }
        for (std::size_t i = 0; i < wrap_end; ++i) {
            const double d = ring[i] - pivot;
            ds = ds + d;
            dq = dq + d * d;
        }
        return Recentred{pivot, ds, dq};
    };
    double sum = 0.0;
    for (std::size_t i = first_begin; i < first_end; ++i) sum = sum + ring[i];
    for (std::size_t i = 0; i < wrap_end; ++i) sum = sum + ring[i];
    const Recentred r = sums_about(sum / static_cast<double>(filled));
    if (!detail::may_be_flat(r.dev_sq_sum, r.pivot, detail::flat_bound(filled))) [[likely]]
        return r;
    const double first = ring[first_begin];
    for (std::size_t i = first_begin; i < first_end; ++i)
        if (!(ring[i] == first)) return r;
    for (std::size_t i = 0; i < wrap_end; ++i)
        if (!(ring[i] == first)) return r;
    return sums_about(first);
}

void write_nan_row(double* o) {
    o[0] = NO_VALUE;
    o[1] = NO_VALUE;
    o[2] = NO_VALUE;
    o[3] = NO_VALUE;
}

// The shape of a batch row: the bands' own four values (upper, middle, lower,
// stddev), the five of the double bands (upper, middle + v, middle,
// middle - v, lower with v = stddev * inner), or one value read from the
// bands: the bandwidth, (upper - lower) / middle (0.0 on a zero middle), or
// %b, (x - lower) / (upper - lower) (0.5 when the bands coincide). Each
// derives from the bands as its class's step does.
enum class RowKind { Bands, Double, Bandwidth, PercentB };

template <RowKind K>
struct RowShape {
    static constexpr std::size_t width = K == RowKind::Bands ? 4 : K == RowKind::Double ? 5 : 1;
    double inner = 0.0;

    void nan_row(double* o) const {
        for (std::size_t j = 0; j < width; ++j) o[j] = NO_VALUE;
    }
    void put(double* o, const BollingerRow& row, double x) const {
        if constexpr (K == RowKind::Double) {
            const double v = row[3] * inner;
            o[0] = row[0];
            o[1] = row[1] + v;
            o[2] = row[1];
            o[3] = row[1] - v;
            o[4] = row[2];
        } else if constexpr (K == RowKind::Bands) {
            o[0] = row[0];
            o[1] = row[1];
            o[2] = row[2];
            o[3] = row[3];
        } else if constexpr (K == RowKind::Bandwidth) {
            o[0] = row[1] == 0.0 ? 0.0 : (row[0] - row[2]) / row[1];
        } else {
            const double w = row[0] - row[2];
            o[0] = w == 0.0 ? 0.5 : (x - row[2]) / w;
        }
    }
};

void require_four_per_input(std::size_t in, std::size_t out) {
    if (out / 4 != in || out % 4 != 0) internal_error("batch_bands output must hold four values per input");
}

// The window as detail::full_window_blocks drives it: the ring and its next
// write, which is the oldest slot once full. Its step re-centres besides when
// the value leaving strands the pivot or the sums owe the residue rule a
// rebuild, which the blocks test as they go.
struct BandRing {
    static constexpr bool guards_pivot = true;
    static constexpr bool guards_residue = true;
    double* ring;
    std::size_t n;
    std::size_t head;

    double newest() const { return ring[head == 0 ? n - 1 : head - 1]; }
    [[gnu::noinline, gnu::cold]] bool strands(double gone, double newest) const {
        return strands_pivot(gone, newest, RingView<double>{ring, head, n, n});
    }

    void oldest_first(double* dst) const {
        std::size_t t = 0;
        for (std::size_t h = head; h < n; ++h) dst[t++] = ring[h];
        for (std::size_t h = 0; h < head; ++h) dst[t++] = ring[h];
    }
    [[gnu::always_inline]] double exchange(double v) {
        const double old = ring[head];
        ring[head] = v;
        head = (head + 1 == n) ? 0 : head + 1;
        return old;
    }
    void put_all(const double* v, std::size_t cnt) {
        while (cnt > 0) {
            const std::size_t run = n - head < cnt ? n - head : cnt;
            for (std::size_t t = 0; t < run; ++t) ring[head + t] = v[t];
            v += run;
            cnt -= run;
            head = (head + run == n) ? 0 : head + run;
        }
    }
    void put_back(std::size_t cnt) { head = (head + n - cnt % n) % n; }
    void settle(const double*) const {}
    detail::WindowSums recentre() const {
        const Recentred r = recentre_window(ring, n, head, n);
        return {r.pivot, r.dev_sum, r.dev_sq_sum, 0};
    }
};

// detail::bollinger_row on two rows at once: the two divisions and the square
// root of a row go through the packed instructions, which round each lane as
// the scalar ones do; so do the divisions of the values read from the bands.
template <RowKind K>
class BandRows {
public:
    // Only the bands' rows go out at every step of the copying pass: a row
    // of %b or of the bandwidth takes one division more, and those rows run
    // faster beside the segments' chains of additions, where the divider is
    // otherwise idle (the double bands store five values a row).
    static constexpr bool eager = K == RowKind::Bands;
    static constexpr bool reads_pivots = true;  // the middle band

    BandRows(double* out, const double* x, double nd, double k, RowShape<K> shape)
        : out_(out), x_(x), nd_(nd), k_(k), vn_(_mm_set1_pd(nd)), vk_(_mm_set1_pd(k)), vi_(_mm_set1_pd(shape.inner)),
          shape_(shape) {}

    [[gnu::always_inline]] __m128d pair(const detail::SumsBlock& b, std::size_t j) const {
        constexpr std::size_t W = RowShape<K>::width;
        double* o = out_ + W * (b.first + j);
        const __m128d m = _mm_div_pd(_mm_load_pd(b.ds + j), vn_);
        const __m128d q = _mm_div_pd(_mm_load_pd(b.dq + j), vn_);
        const __m128d mean = _mm_add_pd(_mm_load_pd(b.piv + j), m);
        __m128d var = _mm_sub_pd(q, _mm_mul_pd(m, m));
        var = _mm_max_pd(var, _mm_setzero_pd());  // not above +0.0 (NaN, -0.0 too) -> +0.0, the second operand
        const __m128d sd = _mm_sqrt_pd(var);
        const __m128d w = _mm_mul_pd(vk_, sd);
        const __m128d up = _mm_add_pd(mean, w);
        const __m128d lo = _mm_sub_pd(mean, w);
        if constexpr (K == RowKind::Double) {
            const __m128d v = _mm_mul_pd(sd, vi_);
            const __m128d up_in = _mm_add_pd(mean, v);
            const __m128d lo_in = _mm_sub_pd(mean, v);
            // Rows j and j + 1: (up, up_in, mean, lo_in, lo) each, ten doubles.
            _mm_storeu_pd(o, _mm_unpacklo_pd(up, up_in));
            _mm_storeu_pd(o + 2, _mm_unpacklo_pd(mean, lo_in));
            _mm_storeu_pd(o + 4, _mm_shuffle_pd(lo, up, 0b10));
            _mm_storeu_pd(o + 6, _mm_unpackhi_pd(up_in, mean));
            _mm_storeu_pd(o + 8, _mm_unpackhi_pd(lo_in, lo));
        } else if constexpr (K == RowKind::Bands) {
            _mm_storeu_pd(o, _mm_unpacklo_pd(up, mean));
            _mm_storeu_pd(o + 2, _mm_unpacklo_pd(lo, sd));
            _mm_storeu_pd(o + 4, _mm_unpackhi_pd(up, mean));
            _mm_storeu_pd(o + 6, _mm_unpackhi_pd(lo, sd));
        } else if constexpr (K == RowKind::Bandwidth) {
            const __m128d zero_mid = _mm_cmpeq_pd(mean, _mm_setzero_pd());
            const __m128d bw = _mm_div_pd(_mm_sub_pd(up, lo), mean);
            _mm_storeu_pd(o, _mm_andnot_pd(zero_mid, bw));  // a zero middle -> +0.0
        } else {
            const __m128d width = _mm_sub_pd(up, lo);
            const __m128d zero_w = _mm_cmpeq_pd(width, _mm_setzero_pd());
            const __m128d pb = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(x_ + b.first + j), lo), width);
            _mm_storeu_pd(o, _mm_or_pd(_mm_and_pd(zero_w, _mm_set1_pd(0.5)), _mm_andnot_pd(zero_w, pb)));
        }
        return sd;
    }

    __m128d finish(const detail::SumsBlock& b, std::size_t from) const {
        constexpr std::size_t W = RowShape<K>::width;
        __m128d least = detail::NO_DEVIATION;
        std::size_t j = from;
        for (; j + 2 <= b.cnt; j += 2) least = detail::least_of(least, pair(b, j));
        if (j < b.cnt) {
            const BollingerRow row = detail::bollinger_row(b.piv[j], b.ds[j], b.dq[j], nd_, k_);
            least = detail::least_of(least, _mm_set1_pd(row[3]));
            shape_.put(out_ + W * (b.first + j), row, x_[b.first + j]);
        }
        for (std::size_t t = 0; t < b.n_skipped; ++t) shape_.nan_row(out_ + W * (b.first + b.skipped[t]));
        return least;
    }

private:
    double* out_;
    const double* x_;
    double nd_, k_;
    __m128d vn_, vk_, vi_;
    RowShape<K> shape_;
};

}  // namespace

namespace detail {

void bollinger_recentre(BollingerState& s) {
    const Recentred r = recentre_window(s.ring.data(), s.period, s.head, s.filled);
    s.has_pivot = true;
    s.pivot = r.pivot;
    s.dev_sum = r.dev_sum;
    s.dev_sq_sum = r.dev_sq_sum;
    s.since_recentre = 0;
    s.residue.rebuilt<false>(s.pivot, s.dev_sum, s.dev_sq_sum, 0.0, static_cast<double>(s.period), s.inv_n);
}

[[gnu::noinline, gnu::cold]] std::optional<BollingerSums> bollinger_sums_if_stranded(bool owed, double gone,
                                                                                     double newest,
                                                                                     const double* ring,
                                                                                     std::size_t head,
                                                                                     std::size_t n) {
    if (!owed && !strands_pivot(gone, newest, RingView<double>{ring, head, n, n})) return std::nullopt;
    const Recentred r = recentre_window(ring, n, head, n);
    return BollingerSums{r.pivot, r.dev_sum, r.dev_sq_sum};
}

}  // namespace detail

// The step of bollinger_update with the state held in locals; the same
// operations in the same order, so the same bits.
namespace {
template <RowKind K>
void band_rows_batch(BollingerState& s, std::span<const double> in, std::span<double> out, RowShape<K> shape) {
    constexpr std::size_t W = RowShape<K>::width;
    const std::size_t n = s.period;
    const double nd = static_cast<double>(n);
    const double k = s.multiplier;
    double* ring = s.ring.data();
    std::size_t head = s.head;
    std::size_t filled = s.filled;
    bool has_pivot = s.has_pivot;
    double pivot = s.pivot;
    double dev_sum = s.dev_sum;
    double dev_sq_sum = s.dev_sq_sum;
    std::size_t since = s.since_recentre;
    CarriedResidue residue = s.residue;
    const double* x = in.data();
    double* o = out.data();
    const std::size_t len = in.size();
    std::size_t i = 0;
    // Warm-up: the window is not full yet.
    for (; i < len && filled < n; ++i, o += W) {
        const double v = x[i];
        if (!is_finite(v)) {
            shape.nan_row(o);
            continue;
        }
        ring[head] = v;
        if (!has_pivot) {
            has_pivot = true;
            pivot = v;
            residue.fix_pivot(v, nd, s.inv_n);
        }
        const double e = v - pivot;
        const double ee = e * e;
        dev_sum = e + dev_sum;
        dev_sq_sum = ee + dev_sq_sum;
        residue.carried2 = residue.carried2 + ee;
        since += 1;
        filled += 1;
        head = (head + 1 == n) ? 0 : head + 1;
        if (since >= n) {
            const Recentred r = recentre_window(ring, n, head, filled);
            pivot = r.pivot;
            dev_sum = r.dev_sum;
            dev_sq_sum = r.dev_sq_sum;
            since = 0;
            residue.rebuilt<false>(pivot, dev_sum, dev_sq_sum, 0.0, nd, s.inv_n);
        }
        if (filled == n) {
            shape.put(o, detail::bollinger_row(pivot, dev_sum, dev_sq_sum, nd, k), v);
        } else {
            shape.nan_row(o);
        }
    }
    // Full window: the blocks, which also re-centre where the value leaving
    // strands the pivot.
    if (i < len) {
        BandRing window{ring, n, head};
        detail::WindowSums w{pivot, dev_sum, dev_sq_sum, since, residue};
        detail::full_window_blocks(x + i, len - i, n, w, window, BandRows<K>(o, x + i, nd, k, shape));
        head = window.head;
        pivot = w.pivot;
        dev_sum = w.dev_sum;
        dev_sq_sum = w.dev_sq_sum;
        since = static_cast<std::size_t>(w.since);
        residue = w.residue;
    }
    s.head = head;
    s.filled = filled;
    s.has_pivot = has_pivot;
    s.pivot = pivot;
    s.dev_sum = dev_sum;
    s.dev_sq_sum = dev_sq_sum;
    s.since_recentre = since;
    s.residue = residue;
}
}  // namespace

void bollinger_batch(BollingerState& s, std::span<const double> in, Rows<4> rows) {
    require_four_per_input(in.size(), rows.data.size());
    band_rows_batch(s, in, rows.data, RowShape<RowKind::Bands>{});
}

void bollinger_double_bands_batch(BollingerState& s, double inner, std::span<const double> in, Rows<5> rows) {
    if (rows.data.size() != in.size() * 5) internal_error("batch output length must equal input length");
    band_rows_batch(s, in, rows.data, RowShape<RowKind::Double>{inner});
}

// The value of the last row that gave one (a finite input on a full window).
static std::optional<double> last_row_value(const BollingerState& s, std::span<const double> in,
                                            std::span<const double> out) {
    if (!s.is_ready()) return std::nullopt;
    for (std::size_t t = in.size(); t > 0; --t)
        if (is_finite(in[t - 1])) return out[t - 1];
    return std::nullopt;
}

void bollinger_bandwidth_rows(BollingerState& s, std::optional<double>& last, std::span<const double> in,
                              std::span<double> out) {
    require_same_length(in.size(), out.size());
    band_rows_batch(s, in, out, RowShape<RowKind::Bandwidth>{});
    if (const auto v = last_row_value(s, in, out)) last = v;
}

void percent_b_rows(BollingerState& s, std::optional<double>& last, std::span<const double> in,
                    std::span<double> out) {
    require_same_length(in.size(), out.size());
    band_rows_batch(s, in, out, RowShape<RowKind::PercentB>{});
    if (const auto v = last_row_value(s, in, out)) last = v;
}

void bollinger_batch_fast(BollingerState& s, std::span<const double> in, Rows<4> rows) {
    require_four_per_input(in.size(), rows.data.size());
    const std::span<double> out = rows.data;
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    MagnitudeRange range;
    MagnitudeBlocks blocks;
    if (!(n >= p && s.is_fresh() && fast_eligible(in, range, blocks))) {
        bollinger_batch(s, in, rows);
        return;
    }
    {
        ScratchBorrow scratch(detail::bollinger_scratch_size(p));
        for (std::size_t i = 0; i + 1 < p; ++i) write_nan_row(out.data() + 4 * i);
        const std::vector<std::size_t> restarts = dominant_evictions(in.data(), n, p, range, blocks);
        kernel_by_level(detail::bollinger_kernel_scalar, detail::bollinger_kernel_avx2, in.data(), n, p,
                        s.multiplier, out.data(), scratch.data(), std::span<const std::size_t>(restarts));
    }
    // A fresh window fed the last `period` values.
    s.reset();
    for (std::size_t i = n - p; i < n; ++i) bollinger_update(s, in[i]);
}

namespace detail {

std::size_t bollinger_scratch_size(std::size_t p) {
    const std::size_t four_p = static_cast<std::size_t>(checked_mul(4, p));
    const std::size_t halves = 2 * bollinger_scratch_half(p);
    return four_p > halves ? four_p : halves;
}

// Step 2 and the exact re-pivot of the kernel: the pivot is the mean of the
// window x[0 .. p) (its value when the window is flat), both sums taken about
// it, all in index order.
static void exact_pivot(const double* w, std::size_t p, double& e, double& d1, double& d2) {
    const PivotSums r = sums_about_mean(LinearWindow{w, p});
    e = r.pivot;
    d1 = r.sum;
    d2 = r.sq;
}

void bollinger_kernel_scalar(const double* x, std::size_t n, std::size_t p, double k, double* out,
                             double* scratch, std::span<const std::size_t> restarts) {
    const double pd = static_cast<double>(p);
    const double r = 1.0 / pd;
    const std::size_t every = p < 16 ? 1 : 16;
    double e, D1, D2;
    exact_pivot(x, p, e, D1, D2);
    double carried = D2;  // the squares the sums have carried since the pivot was exact
    bool fresh = true;
    std::size_t c = 0;
    double* s1 = scratch;
    double* s2 = scratch + p;
    BollingerSegments seg(x, p, n, restarts);
    while (seg.next()) {
        const std::size_t t0 = seg.t0;
        fresh = false;
        if (seg.boundary) {
            c += 1;
            if (c == every || seg.restart) {
                exact_pivot(x + t0 + 1 - p, p, e, D1, D2);
                c = c == every ? 0 : c;
                fresh = true;
            } else {
                bollinger_shift_pivot(x[t0], x[t0 - p], pd, e, D1, D2, carried);
            }
        } else if (seg.restart) {
            exact_pivot(x + t0 + 1 - p, p, e, D1, D2);
            fresh = true;
        } else {
            fresh = t0 == p - 1;
        }
        if (fresh) carried = D2;
        const std::size_t L = seg.len;
        s1[0] = D1;
        s2[0] = D2;
        for (std::size_t j = 1; j < L; ++j) {
            const std::size_t t = t0 + j;
            const double a = x[t] - e, b = x[t - p] - e;
            D1 = D1 + (a - b);
            D2 = D2 + (a * a - b * b);
            s1[j] = D1;
            s2[j] = D2;
        }
        double least = INFINITY;
        double* o = out + 4 * t0;
        for (std::size_t j = 0; j < L; ++j, o += 4) {
            const double m = r * s1[j];
            const double mean = e + m;
            double var = r * s2[j] - m * m;
            least = var < least ? var : least;
            var = var > 0.0 ? var : 0.0;
            const double sd = std::sqrt(var);
            const double w = k * sd;
            o[0] = mean + w;
            o[1] = mean;
            o[2] = mean - w;
            o[3] = sd;
        }
        const double to_end = bollinger_carried_to_end(carried, s2, L);
        if (kernel_owes_residue(to_end, pd * least, residue_floor(e, pd))) [[unlikely]] {
            const std::size_t f = bollinger_first_owing(x, p, t0, L, e, s1, s2, carried);
            if (f < t0 + L && (f > t0 || !fresh)) {
                // The rows from f on are taken again from an exact pivot.
                seg.cut_at(f);
                continue;
            }
        }
        carried = to_end;
    }
}

}  // namespace detail

}  // namespace qx
