// The rolling sample variance behind the return-based estimators (historical
// volatility, the jump test, volatility of volatility, the cone) and the two
// log-return windows of Yang-Zhang, with the price-to-return rule beside it.
//
// The window is the two-sum shifted-moment window of the base layer: sums
// against a pivot instead of against zero, so that the variance of values far
// from zero does not cancel away, S = sum(v - p), Q = sum((v - p)^2). Every
// `capacity` pushes it moves the pivot to the window mean and recomputes both
// sums exactly, which bounds the drift of the running additions and
// subtractions (and clears whatever an overflow left). This class adds the
// sample-variance reading.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/shifted_moment_window.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

class SampleVarianceWindow {
public:
    SampleVarianceWindow() = default;
    // `capacity` >= 1; the ring's storage is reserved here (std::bad_alloc
    // when it cannot be).
    explicit SampleVarianceWindow(std::uint64_t capacity) : w_(capacity) {}

    std::uint64_t capacity() const { return w_.period; }
    std::size_t size() const { return w_.size(); }
    bool full() const { return w_.is_full(); }

    // The oldest value leaves a full window, v joins, and the window
    // re-centres once its push counter reaches the capacity.
    [[gnu::always_inline]] void push(double v) {
        if (!is_finite(v) | (non_finite_ != 0)) [[unlikely]]
            push_holding_non_finite<true>(v);
        else if (w_.is_full()) [[likely]]
            w_.push_full(v);
        else
            w_.push(v);
    }

    // push of a value known to be finite (a log return of two prices,
    // log_ratio's, is): only the count of those held that are not is asked.
    // Whether the window is full after it.
    [[gnu::always_inline]] bool push_finite(double v) {
        if (non_finite_ != 0) [[unlikely]] {
            push_holding_non_finite<true>(v);
        } else if (w_.is_full()) [[likely]] {
            w_.push_full(v);
            return true;
        } else {
            w_.push(v);
        }
        return w_.is_full();
    }

    // push without the re-centring test: the counter still counts. The jump
    // test fills its window this way, so its first re-centring comes one push
    // after the window is full.
    [[gnu::always_inline]] void push_counting_only(double v) {
        if (!is_finite(v) | (non_finite_ != 0)) [[unlikely]]
            push_holding_non_finite<false>(v);
        else
            w_.push_counting_only(v);
    }

    // Sample variance of a full window: with m = S / n,
    // fma(n, -(m * m), Q) / (n - 1), rounded once in the fused step; a result
    // not above zero (cancellation below zero, either zero, NaN) is +0.0.
    [[gnu::always_inline]] double variance() const {
        const double n = w_.nd;
        const double m = w_.sum1 / n;
        const double var = std::fma(n, -(m * m), w_.sum2) / (n - 1.0);
        return var > 0.0 ? var : 0.0;
    }
    double std_dev() const { return std::sqrt(variance()); }
    // The window mean as the sums give it: S / n + pivot.
    double mean() const { return w_.sum1 / w_.nd + w_.pivot; }

    void clear() {
        w_.clear();
        non_finite_ = 0;
    }

private:
    friend class SampleVarianceRows;

    // A value that is not finite (the log return of a zero price, or of a
    // price ratio beyond the doubles) makes the sums non-finite, and a
    // re-centre while it is held takes a pivot that is not finite either:
    // every deviation from it is NaN until the next re-centre after the value
    // has left, up to `capacity` pushes later. So the window counts the values
    // it holds that are not finite (their pushes and the pushes after them go
    // this way, ordinary ones never) and re-centres, the rhythm's count left
    // as it is, on the push that lets the last of them go. Until then the
    // pushes are the ordinary ones: the variance of a window holding such a
    // value reads 0.0, as before, at O(1) a push.
    template <bool Recentres>
    [[gnu::noinline, gnu::cold]] void push_holding_non_finite(double v) {
        const bool leaves = w_.is_full();
        const double gone = leaves ? w_.values.oldest() : 0.0;
        if constexpr (Recentres)
            w_.push(v);
        else
            w_.push_counting_only(v);
        const std::uint64_t held = non_finite_;
        non_finite_ = held + static_cast<std::uint64_t>(!is_finite(v)) -
                      static_cast<std::uint64_t>(leaves && !is_finite(gone));
        if (held != 0 && non_finite_ == 0) w_.take(sums_about_pivot<2>(w_.values));
    }

    ShiftedMomentWindow<2> w_;
    std::uint64_t non_finite_ = 0;  // values held that are not finite
};

// The pushes of a full window for the rows of a batch loop: its pivot, sums,
// counter, residue count and ring place in a local of this type, which the
// compiler keeps in registers (the rebuilds take the ring by value, so no
// field's address escapes the loop), written back by settle. Every push is
// push's, operation for operation, and reads as the window reads. A value that
// is not finite, and every push while the window holds one, goes through the
// window's own push (the fields written back first and taken again after).
class SampleVarianceRows {
public:
    explicit SampleVarianceRows(SampleVarianceWindow& w) : home_(w) { load(); }
    SampleVarianceRows(const SampleVarianceRows&) = delete;
    SampleVarianceRows& operator=(const SampleVarianceRows&) = delete;

    [[gnu::always_inline]] void push(double v) {
        if (!is_finite(v) | held_) [[unlikely]] {
            settle();
            home_.push(v);
            load();
            return;
        }
        push_full(v);
    }

    // SampleVarianceWindow::push_finite: push of a value known to be finite.
    [[gnu::always_inline]] bool push_finite(double v) {
        if (held_) [[unlikely]] {
            settle();
            home_.push(v);
            load();
        } else {
            push_full(v);
        }
        return true;
    }

    bool full() const { return true; }
    // SampleVarianceWindow::variance and mean, on the sums held here.
    [[gnu::always_inline]] double variance() const {
        const double m = s1_ / nd_;
        const double var = std::fma(nd_, -(m * m), s2_) / (nd_ - 1.0);
        return var > 0.0 ? var : 0.0;
    }
    [[gnu::always_inline]] double std_dev() const { return std::sqrt(variance()); }
    [[gnu::always_inline]] double mean() const { return s1_ / nd_ + pivot_; }

    // The window takes its fields back.
    void settle() {
        ShiftedMomentWindow<2>& w = home_.w_;
        w.values.settle(ring_);
        w.pivot = pivot_;
        w.sum1 = s1_;
        w.sum2 = s2_;
        w.updates_since_recentre = since_;
        w.residue = residue_;
    }

private:
    // The push of a finite value onto the full window holding none that is
    // not.
    [[gnu::always_inline]] void push_full(double v) {
        const double gone = ring_.exchange(v);
        two_sums_leave(gone, pivot_, s1_, s2_, residue_.carried2);
        two_sums_join(v, pivot_, s1_, s2_, residue_.carried2);
        if (++since_ >= period_) {
            take(moment_sums_about_mean<2>(ring_.view()));
            since_ = 0;
        } else {
            // (After the exchange the cursor's slot holds the oldest value kept.)
            const double oldest = ring_.slots[ring_.head];
            const bool owed = residue_.owes<false>(s1_, s2_, inv_n_);
            if (may_recentre<2>(gone, pivot_, v, oldest, oldest) | owed) [[unlikely]] {
                if (owed)
                    take(moment_sums_about_mean<2>(ring_.view()));
                else if (const auto r = moment_sums_if_stranded<2, 2>(gone, pivot_, v, ring_.view()))
                    take(*r);
            }
        }
    }

    [[gnu::always_inline]] void load() {
        ShiftedMomentWindow<2>& w = home_.w_;
        ring_ = w.values.full_cursor();
        pivot_ = w.pivot;
        s1_ = w.sum1;
        s2_ = w.sum2;
        since_ = w.updates_since_recentre;
        period_ = w.period;
        nd_ = static_cast<double>(w.period);
        inv_n_ = w.inv_n;
        residue_ = w.residue;
        held_ = home_.non_finite_ != 0;
    }
    // ShiftedMomentWindow::take on the fields held here.
    [[gnu::always_inline]] void take(const MomentSums& r) {
        pivot_ = r.pivot;
        s1_ = r.s1;
        s2_ = r.s2;
        residue_.rebuilt<false>(r.pivot, r.s1, r.s2, r.s4, nd_, inv_n_);
    }

    SampleVarianceWindow& home_;
    WindowRing<double>::FullCursor ring_;
    double pivot_, s1_, s2_, nd_, inv_n_;
    std::uint64_t since_, period_;
    CarriedResidue residue_;
    bool held_;
};

// The price-to-return rule: a price that is not finite or not above zero is
// no price (nothing changes); the first price only becomes the previous one;
// every later one gives ln(price / previous), the quotient rounded first
// (log_ratio: finite for any two such prices, a tiny print next to ordinary
// ones included, where the rounded quotient would be infinite or zero).
[[gnu::always_inline]] inline std::optional<double> price_log_return(std::optional<double>& prev, double price) {
    if (!(is_finite(price) && price > 0.0)) return std::nullopt;
    if (!prev) {
        prev = price;
        return std::nullopt;
    }
    const double r = log_ratio(price, *prev);
    *prev = price;
    return r;
}

// An owner's step through that rule: take(r) on the log return r, no value
// where the price gives none. (The return goes to `take` without being held
// in an optional on its way.)
template <class Take>
[[gnu::always_inline]] inline std::optional<double> on_price_log_return(std::optional<double>& prev, double price,
                                                                        Take take) {
    if (!(is_finite(price) && price > 0.0)) return std::nullopt;
    if (!prev) [[unlikely]] {
        prev = price;
        return std::nullopt;
    }
    const double r = log_ratio(price, *prev);
    *prev = price;
    return take(r);
}

// The same rule for a step that stores the previous price before its call
// of log, so that nothing but the state is kept across it: false where the
// price gives no return (the first one becomes the previous price), else
// `before` takes the previous price and `price` replaces it.
[[gnu::always_inline]] inline bool take_previous_price(std::optional<double>& prev, double price, double& before) {
    if (!(is_finite(price) && price > 0.0) || !prev) [[unlikely]] {
        if (is_finite(price) && price > 0.0) prev = price;
        return false;
    }
    before = *prev;
    *prev = price;
    return true;
}

// The last `period` log returns with one running sum over them, which its
// owner re-sums from the ring on a rhythm of its own (`since_resum` counts the
// additions since the last re-sum). Realized volatility and bipower variation
// keep this state; only what they sum differs.
struct ReturnSumWindow {
    std::optional<double> prev_price;
    std::optional<double> value;
    WindowRing<double> returns;
    double sum = 0.0;
    std::uint64_t since_resum = 0;
    std::uint64_t period = 0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }  // period <= MAX_PERIOD
    void reset() {
        prev_price.reset();
        value.reset();
        returns.clear();
        sum = 0.0;
        since_resum = 0;
    }
};

// How many of x[0 .. most) are prices (finite, above zero) before the first
// that is none, four at a time on their bits in integer operations (packed
// on any x86-64, where a packed compare of doubles needs AVX): a price has
// its sign and exponent, bits >> 52, below 2^11 - 1 (the sign clear, the
// exponent not all ones) and bits other than those of +0.0 (bits - 1 keeps
// the top bit clear).
inline std::size_t price_run(const double* x, std::size_t most) {
    using Bits = std::uint64_t __attribute__((vector_size(32)));
    std::size_t k = 0;
    for (; k + 4 <= most; k += 4) {
        Bits b;
        std::memcpy(&b, x + k, sizeof b);
        const Bits none = (((b >> 52) + 1) >> 11) | ((b - 1) >> 63);
        if ((none[0] | none[1] | none[2] | none[3]) != 0) break;
    }
    while (k < most && is_finite(x[k]) && x[k] > 0.0) ++k;
    return k;
}

// The batch of a ReturnSumWindow owner, its returns taken a run of prices at
// a time: a row whose price is none changes nothing and reads NaN, and the
// first price only becomes the previous one (as price_log_return steps
// them); every later run of up to RETURN_BLOCK prices has its returns taken
// together (log_ratios, the bits of price_log_return's) and goes to
// rows(s, before, x, r, len, o): the run's prices x[0 .. len), `before` the
// price before x[0], the returns r and the run's output rows o. The owner's
// step after the return is all that is left for it to do there.
inline constexpr std::size_t RETURN_BLOCK = 256;

// The rows of a run, o[0 .. len), that the owner's step takes while its
// window is not yet full (`full()` false), each as take(k) reads it (NaN for
// no value); returns how many it took. The rows after them run on the full
// window.
template <class Full, class Take>
[[gnu::always_inline]] inline std::size_t rows_until_full(std::size_t len, double* o, Full full, Take take) {
    std::size_t k = 0;
    for (; k < len && !full(); ++k) {
        const std::optional<double> v = take(k);
        o[k] = v ? *v : NO_VALUE;
    }
    return k;
}

template <class State, class Rows>
void return_window_batch(State& s, std::span<const double> in, std::span<double> out, Rows rows) {
    if (in.size() != out.size()) internal_error("batch output length must equal input length");
    const auto is_price = [](double p) { return is_finite(p) & (p > 0.0); };
    const double* x = in.data();
    double* o = out.data();
    const std::size_t n = in.size();
    double r[RETURN_BLOCK];
    for (std::size_t i = 0; i < n;) {
        if (!is_price(x[i]) || !s.prev_price) [[unlikely]] {
            if (is_price(x[i])) s.prev_price = x[i];
            o[i++] = NO_VALUE;
            continue;
        }
        const std::size_t len = price_run(x + i, n - i < RETURN_BLOCK ? n - i : RETURN_BLOCK);
        const double before = *s.prev_price;
        log_ratios(before, x + i, len, r);
        s.prev_price = x[i + len - 1];
        rows(s, before, x + i, static_cast<const double*>(r), len, o + i);
        i += len;
    }
}

}  // namespace qx
