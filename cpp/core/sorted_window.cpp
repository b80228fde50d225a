#include "core/sorted_window.hpp"

#include <cmath>
#include <cstring>

#include "core/core_error.hpp"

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

void SortedWindow::push(double x) {
    if (len_ == period_) {
        const double v = ring_pop_oldest();
        const std::int64_t vk = total_order_key(v);
        const std::size_t p = lower_bound_key(sorted_.data(), sorted_len_, vk);
        if (p >= sorted_len_ || total_order_key(sorted_[p]) != vk)
            internal_error("SortedWindow: evicted value missing from the sorted order");
        double* s = sorted_.data();
        std::memmove(s + p, s + p + 1, (sorted_len_ - p - 1) * sizeof(double));
        --sorted_len_;
    }
    ring_append(x);
    double* s = sorted_.data();
    const std::size_t p = lower_bound_key(s, sorted_len_, total_order_key(x));
    std::memmove(s + p + 1, s + p, (sorted_len_ - p) * sizeof(double));
    s[p] = x;
    ++sorted_len_;
}

void SortedWindow::push_arrival_only(double x) {
    if (len_ == period_) ring_pop_oldest();
    ring_append(x);
}

}  // namespace qx
