#include "core/sorted_window.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "core/core_error.hpp"
#include "core/simd_count.hpp"

namespace qx {

namespace {

// Number of elements of s[0..n) whose key is below `key`. The halving form
// keeps one comparison per level and no data-dependent loop exit.
std::size_t lower_bound_key(const double* s, std::size_t n, std::int64_t key) {
    if (n == 0) return 0;
    std::size_t base = 0;
    std::size_t size = n;
    while (size > 1) {
        const std::size_t half = size / 2;
        if (total_order_key(s[base + half]) < key) base += half;
        size -= half;
    }
    if (total_order_key(s[base]) < key) base += 1;
    return base;
}

}  // namespace

double sorted_quantile(std::span<const double> s, double q) {
    const std::size_t n = s.size();
    if (n == 0) internal_error("sorted_quantile: empty sequence");
    if (n == 1) return s[0];
    const std::size_t c = n - 1;
    const double pos = static_cast<double>(c) * q;
    const double f = std::floor(pos);
    const std::size_t i = saturating_index(f);
    if (i >= c) return s[c];
    // Separate rounding of product and sum: the build never contracts this.
    const double gap = s[i + 1] - s[i];
    const double part = gap * (pos - f);
    return part + s[i];
}

SortedWindow::SortedWindow(std::size_t period) : period_(period) {
    if (period == 0) internal_error("SortedWindow: period must be at least 1");
    // Windows above MAX_PERIOD are legitimate (the volatility cone's lookback
    // has no upper bound); a length no buffer can have is an allocation failure.
    if (period > ring_.max_size()) throw std::bad_alloc();
    ring_.resize(period);
    sorted_.resize(period);
}

std::size_t SortedWindow::lower_bound(double x) const {
    return lower_bound_key(sorted_.data(), sorted_len_, total_order_key(x));
}

double SortedWindow::ring_pop_oldest() {
    if (len_ == 0) internal_error("SortedWindow: eviction from an empty ring");
    const double v = ring_[head_];
    ++head_;
    if (head_ == period_) head_ = 0;
    --len_;
    return v;
}

void SortedWindow::ring_append(double x) {
    std::size_t tail = head_ + len_;
    if (tail >= period_) tail -= period_;
    ring_[tail] = x;
    ++len_;
}

// Position of the first value whose key is not below kx among s[0 .. n):
// the numeric count of values below x (vector compares, no search waiting on
// its own loads), then a walk over the values the count cannot see, which
// sort below x but do not compare below it (-0.0 under +0.0, NaNs of either
// sign). Every value counted sorts below x, so the walk starts at or before
// the answer. Long windows take the halving search.
[[gnu::always_inline]] inline std::size_t SortedWindow::rank(const double* s, std::size_t n, double x,
                                                             std::int64_t kx) {
    if (n > SHORT_WINDOW) return lower_bound_key(s, n, kx);
    std::size_t r = count_below(s, n, x);
    while (r < n && total_order_key(s[r]) < kx) ++r;
    return r;
}

namespace {

// s[k] = s[k + 1] for k in [from, to), lowest first; two lanes at a time,
// each pair loaded before it is overwritten.
inline void shift_down(double* s, std::size_t from, std::size_t to) {
    std::size_t k = from;
    for (; k + 2 <= to; k += 2) _mm_storeu_pd(s + k, _mm_loadu_pd(s + k + 1));
    if (k < to) s[k] = s[k + 1];
}

// s[k] = s[k - 1] for k in (to, from], highest first.
inline void shift_up(double* s, std::size_t from, std::size_t to) {
    std::size_t k = from;
    for (; k >= to + 2; k -= 2) _mm_storeu_pd(s + k - 1, _mm_loadu_pd(s + k - 2));
    if (k > to) s[k] = s[k - 1];
}

// Moves longer than this go to memmove.
constexpr std::size_t INLINE_SHIFT = 64;

}  // namespace

void SortedWindow::push(double x) {
    double* s = sorted_.data();
    const std::int64_t kx = total_order_key(x);
    if (len_ == period_) {
        if (len_ == 0) internal_error("SortedWindow: eviction from an empty ring");
        // The leaving value's slot takes the new one.
        const double v = ring_[head_];
        ring_[head_] = x;
        ++head_;
        if (head_ == period_) head_ = 0;
        // One move replaces removing v and inserting x: x's place among the
        // values with v still held, less one when v sorts below x. Values of
        // equal keys are identical, so the order is the one of any insertion.
        const std::size_t n = sorted_len_;
        const std::int64_t kv = total_order_key(v);
        std::size_t io, rx;
        if (n <= SHORT_WINDOW) {
            // Both numeric counts in one pass over the values.
            const __m128d vv = _mm_set1_pd(v), vx = _mm_set1_pd(x);
            __m128i cv = _mm_setzero_si128(), cx = _mm_setzero_si128();
            std::size_t i = 0;
            for (; i + 2 <= n; i += 2) {
                const __m128d a = _mm_loadu_pd(s + i);
                cv = _mm_sub_epi64(cv, _mm_castpd_si128(_mm_cmplt_pd(a, vv)));
                cx = _mm_sub_epi64(cx, _mm_castpd_si128(_mm_cmplt_pd(a, vx)));
            }
            io = static_cast<std::size_t>(_mm_cvtsi128_si64(cv)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(cv, cv)));
            rx = static_cast<std::size_t>(_mm_cvtsi128_si64(cx)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(cx, cx)));
            if (i < n) {
                io += s[i] < v ? 1 : 0;
                rx += s[i] < x ? 1 : 0;
            }
            while (io < n && total_order_key(s[io]) < kv) ++io;
            while (rx < n && total_order_key(s[rx]) < kx) ++rx;
        } else {
            io = lower_bound_key(s, n, kv);
            rx = lower_bound_key(s, n, kx);
        }
        if (io >= n || total_order_key(s[io]) != kv)
            internal_error("SortedWindow: evicted value missing from the sorted order");
        if (kv < kx) rx -= 1;
        if (rx >= io) {
            if (rx - io > INLINE_SHIFT)
                std::memmove(s + io, s + io + 1, (rx - io) * sizeof(double));
            else
                shift_down(s, io, rx);
        } else {
            if (io - rx > INLINE_SHIFT)
                std::memmove(s + rx + 1, s + rx, (io - rx) * sizeof(double));
            else
                shift_up(s, io, rx);
        }
        s[rx] = x;
        return;
    }
    ring_append(x);
    const std::size_t p = rank(s, sorted_len_, x, kx);
    if (sorted_len_ - p > INLINE_SHIFT)
        std::memmove(s + p + 1, s + p, (sorted_len_ - p) * sizeof(double));
    else
        shift_up(s, sorted_len_, p);
    s[p] = x;
    ++sorted_len_;
}

void SortedWindow::push_arrival_only(double x) {
    if (len_ == period_) ring_pop_oldest();
    ring_append(x);
}

void SortedWindow::rebuild_sorted() {
    double* s = sorted_.data();
    std::size_t k = 0;
    for_each_arrival([&](double v) { s[k++] = v; });
    // Equal keys are identical bits, so any sort by key gives the one order.
    std::sort(s, s + k, [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    sorted_len_ = k;
}

}  // namespace qx
