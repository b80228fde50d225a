#include "indicators/trend/price_transforms.hpp"

#include <emmintrin.h>

#include <cstddef>
#include <limits>

#include "core/simd.hpp"

namespace qx {

namespace {

// Rows per block: the block's row tests are gathered while its rows are
// formed, and looked at once per block.
constexpr std::size_t BLOCK = 2048;
constexpr double MAX = std::numeric_limits<double>::max();

// Whether a row's candle passes every candle check. On the candles the
// column batches form, finiteness of every price and the ordering of low,
// open, close and high come down to one chain of comparisons held inside
// +-MAX (a NaN fails every comparison); volume is 0 and passes.
inline bool ohlc_row_ok(double o, double h, double l, double c) {
    return (l >= -MAX) & (l <= o) & (o <= h) & (l <= c) & (c <= h) & (h <= MAX);
}
inline bool hlc_row_ok(double h, double l, double c) { return (l >= -MAX) & (l <= c) & (c <= h) & (h <= MAX); }

// The rows of update(candle), as the steps write them.
inline double avgprice_row(double o, double h, double l, double c) { return (((o + h) + l) + c) * 0.25; }
inline double typical_row(double h, double l, double c) { return ((h + l) + c) / 3.0; }
inline double weighted_row(double h, double l, double c) { return ((c + c) + (h + l)) * 0.25; }

// Two rows at a time, each lane the same operations as the scalar row.
inline __m128d ohlc_ok2(__m128d o, __m128d h, __m128d l, __m128d c, __m128d lo, __m128d hi) {
    const __m128d a = _mm_and_pd(_mm_cmpge_pd(l, lo), _mm_cmple_pd(h, hi));
    const __m128d b = _mm_and_pd(_mm_cmple_pd(l, o), _mm_cmple_pd(o, h));
    return _mm_and_pd(_mm_and_pd(a, b), _mm_and_pd(_mm_cmple_pd(l, c), _mm_cmple_pd(c, h)));
}
inline __m128d hlc_ok2(__m128d h, __m128d l, __m128d c, __m128d lo, __m128d hi) {
    const __m128d a = _mm_and_pd(_mm_cmpge_pd(l, lo), _mm_cmple_pd(h, hi));
    return _mm_and_pd(a, _mm_and_pd(_mm_cmple_pd(l, c), _mm_cmple_pd(c, h)));
}

// Block kernels: rows [b, e) into out, true when every row passed. On false
// the rows hold no meaning from the first failing row on.
bool avgprice_rows(const double* o, const double* h, const double* l, const double* c, std::size_t b,
                   std::size_t e, double* out) {
    const __m128d lo = _mm_set1_pd(-MAX), hi = _mm_set1_pd(MAX), q = _mm_set1_pd(0.25);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    std::size_t i = b;
    for (; i + 2 <= e; i += 2) {
        const __m128d vo = _mm_loadu_pd(o + i), vh = _mm_loadu_pd(h + i), vl = _mm_loadu_pd(l + i),
                      vc = _mm_loadu_pd(c + i);
        ok = _mm_and_pd(ok, ohlc_ok2(vo, vh, vl, vc, lo, hi));
        _mm_storeu_pd(out + i, _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_add_pd(vo, vh), vl), vc), q));
    }
    bool good = _mm_movemask_pd(ok) == 0x3;
    for (; i < e; ++i) {
        good &= ohlc_row_ok(o[i], h[i], l[i], c[i]);
        out[i] = avgprice_row(o[i], h[i], l[i], c[i]);
    }
    return good;
}

bool typical_rows(const double* h, const double* l, const double* c, std::size_t b, std::size_t e, double* out) {
    const __m128d lo = _mm_set1_pd(-MAX), hi = _mm_set1_pd(MAX), three = _mm_set1_pd(3.0);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    std::size_t i = b;
    for (; i + 2 <= e; i += 2) {
        const __m128d vh = _mm_loadu_pd(h + i), vl = _mm_loadu_pd(l + i), vc = _mm_loadu_pd(c + i);
        ok = _mm_and_pd(ok, hlc_ok2(vh, vl, vc, lo, hi));
        _mm_storeu_pd(out + i, _mm_div_pd(_mm_add_pd(_mm_add_pd(vh, vl), vc), three));
    }
    bool good = _mm_movemask_pd(ok) == 0x3;
    for (; i < e; ++i) {
        good &= hlc_row_ok(h[i], l[i], c[i]);
        out[i] = typical_row(h[i], l[i], c[i]);
    }
    return good;
}

bool weighted_rows(const double* h, const double* l, const double* c, std::size_t b, std::size_t e, double* out) {
    const __m128d lo = _mm_set1_pd(-MAX), hi = _mm_set1_pd(MAX), q = _mm_set1_pd(0.25);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    std::size_t i = b;
    for (; i + 2 <= e; i += 2) {
        const __m128d vh = _mm_loadu_pd(h + i), vl = _mm_loadu_pd(l + i), vc = _mm_loadu_pd(c + i);
        ok = _mm_and_pd(ok, hlc_ok2(vh, vl, vc, lo, hi));
        _mm_storeu_pd(out + i, _mm_mul_pd(_mm_add_pd(_mm_add_pd(vc, vc), _mm_add_pd(vh, vl)), q));
    }
    bool good = _mm_movemask_pd(ok) == 0x3;
    for (; i < e; ++i) {
        good &= hlc_row_ok(h[i], l[i], c[i]);
        out[i] = weighted_row(h[i], l[i], c[i]);
    }
    return good;
}

// Rows [b, e), b >= 1, each against the close of the row before. On a row
// that passes, every price is finite and so no difference is NaN; there
// max_skip_nan(x, y), x < y ? y : x, is _mm_max_pd(y, x), y > x ? y : x: the
// same comparison, signed zeros included (the two differ only for a NaN x).
bool true_range_rows(const double* h, const double* l, const double* c, std::size_t b, std::size_t e,
                     double* out) {
    const __m128d lo = _mm_set1_pd(-MAX), hi = _mm_set1_pd(MAX), sign = _mm_set1_pd(-0.0);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi64x(-1));
    std::size_t i = b;
    for (; i + 2 <= e; i += 2) {
        const __m128d vh = _mm_loadu_pd(h + i), vl = _mm_loadu_pd(l + i), vc = _mm_loadu_pd(c + i),
                      pc = _mm_loadu_pd(c + i - 1);
        ok = _mm_and_pd(ok, hlc_ok2(vh, vl, vc, lo, hi));
        const __m128d hl = _mm_sub_pd(vh, vl);
        const __m128d a = _mm_andnot_pd(sign, _mm_sub_pd(vh, pc));
        const __m128d d = _mm_andnot_pd(sign, _mm_sub_pd(vl, pc));
        _mm_storeu_pd(out + i, _mm_max_pd(d, _mm_max_pd(a, hl)));
    }
    bool good = _mm_movemask_pd(ok) == 0x3;
    for (; i < e; ++i) {
        good &= hlc_row_ok(h[i], l[i], c[i]);
        out[i] = true_range(h[i], l[i], c[i - 1]);
    }
    return good;
}

// Blocks [from, n) through rows(b, e) until a block fails; returns that
// block's start (n when none fails).
template <class Rows>
std::size_t run_blocks(std::size_t from, std::size_t n, Rows&& rows) {
    for (std::size_t k = from; k < n;) {
        const std::size_t e = n - k > BLOCK ? k + BLOCK : n;
        if (!rows(k, e)) return k;
        k = e;
    }
    return n;
}

void require_lengths(std::size_t n, std::span<const double> a, std::span<const double> b, std::span<double> out) {
    if (a.size() != n || b.size() != n) internal_error("every column must be equally long");
    if (out.size() != n) internal_error("batch output length must equal input length");
}

Status invalid(double o, double h, double l, double c) {
    return Status(CoreError::invalid_candle(candle_problem(o, h, l, c, 0.0)));
}

}  // namespace

Status avgprice_batch(PriceTransformState& s, std::span<const double> open, std::span<const double> high,
                      std::span<const double> low, std::span<const double> close, std::span<double> out) {
    const std::size_t n = open.size();
    require_lengths(n, high, low, out);
    if (close.size() != n) internal_error("every column must be equally long");
    const double *o = open.data(), *h = high.data(), *l = low.data(), *c = close.data();
    double* y = out.data();
    std::size_t bad =
        run_blocks(0, n, [&](std::size_t b, std::size_t e) { return avgprice_rows(o, h, l, c, b, e, y); });
    if (bad < n)
        while (ohlc_row_ok(o[bad], h[bad], l[bad], c[bad])) ++bad;
    if (bad > 0) s.ready = true;
    if (bad < n) return invalid(o[bad], h[bad], l[bad], c[bad]);
    return Status::ok();
}

Status typical_price_batch(PriceTransformState& s, std::span<const double> high, std::span<const double> low,
                           std::span<const double> close, std::span<double> out) {
    const std::size_t n = high.size();
    require_lengths(n, low, close, out);
    const double *h = high.data(), *l = low.data(), *c = close.data();
    double* y = out.data();
    std::size_t bad = run_blocks(0, n, [&](std::size_t b, std::size_t e) { return typical_rows(h, l, c, b, e, y); });
    if (bad < n)
        while (hlc_row_ok(h[bad], l[bad], c[bad])) ++bad;
    if (bad > 0) s.ready = true;
    if (bad < n) return invalid(c[bad], h[bad], l[bad], c[bad]);
    return Status::ok();
}

Status weighted_close_batch(PriceTransformState& s, std::span<const double> high, std::span<const double> low,
                            std::span<const double> close, std::span<double> out) {
    const std::size_t n = high.size();
    require_lengths(n, low, close, out);
    const double *h = high.data(), *l = low.data(), *c = close.data();
    double* y = out.data();
    std::size_t bad = run_blocks(0, n, [&](std::size_t b, std::size_t e) { return weighted_rows(h, l, c, b, e, y); });
    if (bad < n)
        while (hlc_row_ok(h[bad], l[bad], c[bad])) ++bad;
    if (bad > 0) s.ready = true;
    if (bad < n) return invalid(c[bad], h[bad], l[bad], c[bad]);
    return Status::ok();
}

Status median_price_batch(PriceTransformState& s, std::span<const double> high, std::span<const double> low,
                          std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n) internal_error("every column must be equally long");
    if (out.size() != n) internal_error("batch output length must equal input length");
    // The midpoint of every row up to the first whose high or low is not
    // finite or whose low is above its high: exactly the rows whose candle
    // (open and close at the low) passes.
    const std::size_t bad = high_low_midpoints(high.data(), low.data(), n, out.data());
    if (bad > 0) s.ready = true;
    if (bad < n) return invalid(low[bad], high[bad], low[bad], low[bad]);
    return Status::ok();
}

Status true_range_batch(TrueRangeState& s, std::span<const double> high, std::span<const double> low,
                        std::span<const double> close, std::span<double> out) {
    const std::size_t n = high.size();
    require_lengths(n, low, close, out);
    if (n == 0) return Status::ok();
    const double *h = high.data(), *l = low.data(), *c = close.data();
    double* y = out.data();
    // The first row measures against the state's close, if any.
    if (!hlc_row_ok(h[0], l[0], c[0])) return invalid(c[0], h[0], l[0], c[0]);
    y[0] = true_range(h[0], l[0], s.prev_close);
    std::size_t bad = run_blocks(1, n, [&](std::size_t b, std::size_t e) { return true_range_rows(h, l, c, b, e, y); });
    if (bad < n)
        while (hlc_row_ok(h[bad], l[bad], c[bad])) ++bad;
    s.prev_close = c[bad - 1];
    s.ready = true;
    if (bad < n) return invalid(c[bad], h[bad], l[bad], c[bad]);
    return Status::ok();
}

}  // namespace qx
