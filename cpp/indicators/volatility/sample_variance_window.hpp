// The rolling sample variance behind the return-based estimators (historical
// volatility, the jump test, volatility of volatility, the cone) and the two
// log-return windows of Yang-Zhang, with the price-to-return rule beside it.
//
// The window keeps its sums against a pivot instead of against zero, so that
// the variance of values far from zero does not cancel away: S = sum(v - p),
// Q = sum((v - p)^2). Every `capacity` pushes it moves the pivot to the
// window mean and recomputes both sums exactly, which bounds the drift of the
// running additions and subtractions (and clears whatever an overflow left).
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

class SampleVarianceWindow {
public:
    SampleVarianceWindow() = default;
    // `capacity` >= 1; the ring's storage is reserved here (std::bad_alloc
    // when it cannot be).
    explicit SampleVarianceWindow(std::uint64_t capacity) : values_(capacity), n_(capacity) {}

    std::uint64_t capacity() const { return n_; }
    std::size_t size() const { return values_.size(); }
    bool full() const { return values_.full(); }

    // The oldest value leaves a full window, v joins, and the window
    // re-centres once its push counter reaches the capacity.
    [[gnu::always_inline]] void push(double v) {
        add(v);
        if (++pushes_ >= n_) recentre();
    }

    // push without the re-centring test: the counter still counts. The jump
    // test fills its window this way, so its first re-centring comes one push
    // after the window is full.
    [[gnu::always_inline]] void push_counting_only(double v) {
        add(v);
        ++pushes_;
    }

    // Sample variance of a full window: with m = S / n,
    // fma(n, -(m * m), Q) / (n - 1), rounded once in the fused step; a result
    // not above zero (cancellation below zero, either zero, NaN) is +0.0.
    [[gnu::always_inline]] double variance() const {
        const double n = static_cast<double>(n_);
        const double m = s_ / n;
        const double var = std::fma(n, -(m * m), q_) / (n - 1.0);
        return var > 0.0 ? var : 0.0;
    }
    double std_dev() const { return std::sqrt(variance()); }
    // The window mean as the sums give it: S / n + pivot.
    double mean() const { return s_ / static_cast<double>(n_) + pivot_; }

    void clear() {
        values_.clear();
        pivot_ = 0.0;
        pivot_set_ = false;
        s_ = 0.0;
        q_ = 0.0;
        pushes_ = 0;
    }

private:
    [[gnu::always_inline]] void add(double v) {
        double gone;
        if (values_.push(v, gone)) {
            const double d = gone - pivot_;
            s_ = s_ - d;
            q_ = q_ - d * d;
        }
        if (!pivot_set_) [[unlikely]] {
            pivot_ = v;
            pivot_set_ = true;
        }
        const double d = v - pivot_;
        s_ = s_ + d;
        q_ = d * d + q_;
    }

    // The mean from 0.0 over the values oldest first; both sums again from
    // 0.0 against it.
    [[gnu::noinline]] void recentre() {
        double sum = 0.0;
        values_.for_each([&](double v) { sum = sum + v; });
        const double mean = sum / static_cast<double>(values_.size());
        double s = 0.0, q = 0.0;
        values_.for_each([&](double v) {
            const double d = v - mean;
            s = s + d;
            q = q + d * d;
        });
        pivot_ = mean;
        pivot_set_ = true;
        s_ = s;
        q_ = q;
        pushes_ = 0;
    }

    WindowRing<double> values_;
    std::uint64_t n_ = 0;
    double pivot_ = 0.0;
    bool pivot_set_ = false;
    double s_ = 0.0;
    double q_ = 0.0;
    std::uint64_t pushes_ = 0;
};

// The price-to-return rule: a price that is not finite or not above zero is
// no price (nothing changes); the first price only becomes the previous one;
// every later one gives ln(price / previous), the quotient rounded first.
[[gnu::always_inline]] inline std::optional<double> price_log_return(std::optional<double>& prev, double price) {
    if (!(is_finite(price) && price > 0.0)) return std::nullopt;
    if (!prev) {
        prev = price;
        return std::nullopt;
    }
    const double r = std::log(price / *prev);
    prev = price;
    return r;
}

}  // namespace qx
