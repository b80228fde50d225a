// Recovery of running sums after a huge value has passed through the window.
//
// Many windows keep a sum that every arrival and eviction moves and that is
// never rebuilt for ordinary input: its bits (and its slow drift) are part of
// what the class returns. A huge value breaks such a sum in two ways:
//
// - it can drive the sum to infinity, or an eviction can turn it into
//   inf - inf = NaN, and subtracting the value when it leaves can never bring
//   the sum back;
// - while it is in the window, every other term is added to a sum of its
//   magnitude and rounded to its precision, so when it leaves the sum keeps a
//   residue of about |value| * 2^-53 for good: huge next to the ordinary terms
//   that remain (a window of zero sizes no longer sums to 0, a sum of true
//   ranges turns negative).
//
// Both are mended by re-summing from the values the window holds, oldest
// first, and only then, so that ordinary results keep every bit:
//
// - `recover_sum` re-sums a sum that is not finite;
// - `SumGuard` follows the magnitudes of the terms entering a window and tells
//   when the term leaving exceeds 2^10 times every term the window keeps
//   (the arriving one included). Ordinary input practically never does that:
//   a term would have to be a thousand times larger than every term after it
//   in the window. It is what a spike does when it leaves. The comparison is
//   with the terms, never with the sum: a sum of signed terms may
//   legitimately pass near zero.
//
// Several sums over the same rows (gains and losses, buying pressure and true
// range) share one guard: the magnitude of a row is the largest |term| the row
// gives any of them, and all of them are re-summed together.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qx {

namespace detail {
// The re-summation out of line: the step that calls recover_sum keeps only the
// test and a call on its hot path.
template <class Resum>
[[gnu::noinline, gnu::cold]] double run_resum(Resum& resum) {
    return resum();
}
}  // namespace detail

// Re-sums `sum` with `resum()` when it is not finite.
template <class Resum>
[[gnu::always_inline]] inline void recover_sum(double& sum, Resum&& resum) {
    if (!std::isfinite(sum)) [[unlikely]]
        sum = detail::run_resum(resum);
}

// The sum of proj(v) over a window with `for_each` (oldest first), as the
// re-summation above takes it: `recover_sum(s, [&] { return window_sum(ring, proj); })`.
template <class Window, class Proj>
double window_sum(const Window& w, Proj&& proj) {
    double s = 0.0;
    w.for_each([&](const auto& v) { s += proj(v); });
    return s;
}

template <class Window>
double window_sum(const Window& w) {
    return window_sum(w, [](double v) { return v; });
}

// Follows one window of `window` terms (one push per term, warm-up included)
// and tells when the term leaving dominates every term kept.
//
// It holds one candidate: the oldest term in the window whose magnitude
// exceeds 2^10 times that of every later term (the newest term always
// qualifies, having no later one). An arriving term that the candidate does
// not dominate replaces it: the candidate no longer qualifies, and neither
// does any term between them, each being below candidate / 2^10 and so below
// the arriving one. When the candidate leaves, it dominated everything kept:
// that is the signal. Nested candidates (a large term after a huge one) are
// found again by `rescan`, which the re-summation calls, so that they signal
// in their turn. One compare, a few selects and a countdown per push; nothing
// per term held.
//
// A window left holding only zeros: whether the running sum's residue there
// stands is the class's to say. With ZeroWindows false (SumGuard) it stands,
// as the running sum gives it for ordinary input (a window of zero returns
// keeps what the losses before it left); with ZeroWindows true
// (ZeroWindowSumGuard) the last non-zero term leaving signals too, so that
// such a window sums to 0 exactly.
template <bool ZeroWindows>
class BasicSumGuard {
public:
    static constexpr double ratio = 0x1p10;

    // After every push of a term of magnitude `m` (the largest |term| the row
    // gives the sums sharing the guard) into a window of `window` terms.
    // True when the term leaving with this push is the candidate: the sums
    // are to be re-summed and `rescan` called.
    [[gnu::always_inline]] bool push(double m, std::uint64_t window) {
        const std::uint64_t left = left_ - 1;
        const bool keep = mag_ > ratio * m;  // false for a NaN m: a NaN never stays candidate
        const bool leaves = keep & (left == 0);
        const bool nonzero = nonzero_after_ | (m > 0.0);
        // A candidate leaving a window of zeros without a signal gives way to
        // the arriving zero, which is then the oldest term qualifying.
        const bool stays = keep & !leaves;
        mag_ = stays ? mag_ : m;
        left_ = stays ? left : window;
        nonzero_after_ = stays & nonzero;
        return leaves & (ZeroWindows | nonzero);
    }

    // Finds the candidate again from the `held` terms the window holds, as
    // the pushes would have: `each(f)` calls f(magnitude) oldest first.
    template <class Each>
    void rescan(std::uint64_t window, std::size_t held, Each&& each) {
        reset();
        std::uint64_t pos = 0, at = 0;
        each([&](double m) {
            ++pos;
            if (mag_ > ratio * m) {
                nonzero_after_ = nonzero_after_ | (m > 0.0);
            } else {
                mag_ = m;
                at = pos;
                nonzero_after_ = false;
            }
        });
        // The term at position `at` (from 1, oldest first) leaves after
        // window - held + at more pushes.
        left_ = window - held + at;
    }

    // The same for a ring with for_each, size() and capacity(); `mag(v)` is
    // the magnitude of one held value.
    template <class Window, class Mag>
    void rescan(const Window& w, Mag&& mag) {
        rescan(w.capacity(), w.size(), [&](auto&& f) { w.for_each([&](const auto& v) { f(mag(v)); }); });
    }

    void reset() {
        mag_ = -1.0;
        left_ = 0;
        nonzero_after_ = false;
    }

private:
    double mag_ = -1.0;           // the candidate's magnitude; below any term when there is none
    std::uint64_t left_ = 0;      // pushes until the candidate leaves
    bool nonzero_after_ = false;  // a term after the candidate is not zero
};

using SumGuard = BasicSumGuard<false>;
using ZeroWindowSumGuard = BasicSumGuard<true>;

// The re-summation after a signal (or a non-finite sum), out of line: runs
// `resum()`, which re-sums every sum the guard covers from the ring, then
// finds the guard's candidate again from the ring with `mag`.
template <class Guard, class Window, class Mag, class Resum>
[[gnu::noinline, gnu::cold]] void resum_guarded(Guard& g, const Window& w, Mag&& mag, Resum&& resum) {
    resum();
    g.rescan(w, mag);
}

// The magnitude of a term that a sum adds as it is (a window of doubles).
struct AbsMagnitude {
    [[gnu::always_inline]] double operator()(double v) const { return std::fabs(v); }
};
inline constexpr AbsMagnitude abs_magnitude{};

// The magnitude of a row giving terms a and b to two sums sharing a guard.
[[gnu::always_inline]] inline double magnitude_of(double a, double b) {
    const double x = std::fabs(a), y = std::fabs(b);
    return x > y ? x : y;
}

namespace detail {
[[gnu::always_inline]] inline bool all_finite() { return true; }
template <class... Rest>
[[gnu::always_inline]] inline bool all_finite(double x, Rest... rest) {
    return std::isfinite(x) & all_finite(rest...);
}
}  // namespace detail

// The whole step for sums over one ring, called right after each push into
// it (warm-up included) with the value pushed: when the term leaving
// dominated everything kept, or when one of `sums` is not finite,
// resum_guarded runs `resum()` and rescans.
template <class Guard, class Window, class Value, class Mag, class Resum, class... Sums>
[[gnu::always_inline]] inline void guard_sums(Guard& g, const Window& w, const Value& arrived, Mag&& mag,
                                              Resum&& resum, const Sums&... sums) {
    const bool dominant_left = g.push(mag(arrived), w.capacity());
    if (dominant_left | !detail::all_finite(sums...)) [[unlikely]]
        resum_guarded(g, w, mag, resum);
}

}  // namespace qx
