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
// - `guard_sums` also re-sums when the term leaving dwarfs the window: its
//   magnitude exceeds 2^10 times that of every term the window keeps (the
//   arriving one included) and one of those is not zero. Ordinary input
//   practically never does that: a term would have to be a thousand times
//   larger than every term after it in the window. It is what a spike does
//   when it leaves. The comparison is with the terms, never with the sum: a
//   sum of signed terms may legitimately pass near zero.
//
// The test costs one compare per step (needs_guard): the term leaving must
// first exceed 2^10 times the one arriving (which the window keeps), or a sum
// be non-finite; only then is the window read, out of line, for the rule
// itself. The call passes and returns values only, and the window's view is
// built on the cold side, so the hot path stores nothing for it.
// Nothing is kept between steps, so no state changes shape.
//
// A window left holding only zeros is dwarfed by the term leaving it, so its
// sums are re-summed to exactly 0 and the class gives its zero-window value
// (a flat stretch of prices), not a quotient of the residues the terms before
// it left. A class whose terms are often zero while the window is not (a
// ratio of sums of magnitudes, a share of 100), or whose sum of zero terms
// shares its test with one of terms that are not (a flat candle's money flow
// beside its volume), also keeps `count_nonzero` beside each sum and passes
// the sum through `hold_sum`, for routes that carry the sums without the
// step's test and for that sum.
//
// Several sums over the same rows (gains and losses, buying pressure and true
// range) share one test: the magnitude of a row is the largest |term| the row
// gives any of them (or a bound of the same order), and all of them are
// re-summed together.
#pragma once
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include <cfloat>

#include "core/simd.hpp"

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

// The count of terms other than zero in a window, after a push: `arrived`
// came in and `left` went out (0.0 while nothing leaves). A NaN counts as
// not zero, so a NaN sum is never taken for an empty one.
[[gnu::always_inline]] inline std::uint64_t count_nonzero(std::uint64_t count, double arrived, double left) {
    return count + static_cast<std::uint64_t>(arrived != 0.0) - static_cast<std::uint64_t>(left != 0.0);
}

// The sum a window holds: exactly 0 when none of its terms is other than
// zero, whatever residue the running sum kept of terms that have left. A
// branch, not a select: ordinary input almost never takes it, and a select
// would put the count on the sum's chain from row to row.
[[gnu::always_inline]] inline void hold_sum(std::uint64_t count, double& sum) {
    if (count == 0) [[unlikely]]
        sum = 0.0;
}

// How far a term leaving must exceed every term kept.
inline constexpr double DWARF_RATIO = 0x1p10;

// The step's test: may the term of magnitude `gone` leaving dwarf the window?
// Necessary for the rule, as the window keeps the term of magnitude
// `arrived`; false for a NaN on either side.
[[gnu::always_inline]] inline bool may_dwarf(double gone, double arrived) { return gone > DWARF_RATIO * arrived; }

// The step's test in integer operations on the bits, for loops whose
// floating-point ports are their critical path: sums carried from row to row
// wait on their adds at every row, and a test in floating point delays them,
// while the bits of a value just loaded cost integer operations only. For a
// finite `gone` and a normal `arrived` it is may_dwarf(|gone|, |arrived|)
// (the magnitudes of non-negative doubles are ordered as their bits, and
// adding 10 to the exponent multiplies by 2^10); it is true besides whenever
// `arrived` is zero, subnormal or not finite, so a loop that takes the rows
// where it is false without the guard may leave out its own test of a
// non-finite value too.
static_assert(DWARF_RATIO == 0x1p10);
[[gnu::always_inline]] inline bool may_dwarf_bits(double gone, double arrived) {
    constexpr std::uint64_t magnitude = 0x7fffffffffffffffULL;
    constexpr std::uint64_t least_normal = std::uint64_t{1} << 52;
    constexpr std::uint64_t infinite = 0x7ff0000000000000ULL;
    const std::uint64_t g = std::bit_cast<std::uint64_t>(gone) & magnitude;
    const std::uint64_t a = std::bit_cast<std::uint64_t>(arrived) & magnitude;
    // Two tests joined without a branch between them: the loops that use it
    // keep one branch a row.
    return (a - least_normal >= infinite - least_normal) | (g > a + (std::uint64_t{10} << 52));
}

// The rule itself, over the magnitudes the window keeps: `each(f)` calls
// f(magnitude) for each. A NaN kept is never dwarfed. A window of zeros is
// dwarfed by any term other than zero leaving it: re-summed, its sums are
// exactly 0, as those of a fresh window of zeros are, instead of the residue
// of the terms that have left (a flat stretch after a huge bar would
// otherwise keep that bar's residue for good).
template <class Each>
bool dwarfs(double gone, Each&& each) {
    bool all = true;
    each([&](double m) { all = all & (gone > DWARF_RATIO * m); });
    return all & (gone > 0.0);
}

// The same rule over an indexable view (size(), [i] with 0 the oldest), read
// oldest first and left at the first term that `gone` does not dwarf. A
// window whose terms are often zero (flat bars) passes the step's test at
// each zero while older terms other than zero are kept; read oldest first,
// those end the reading at once, so a long flat stretch costs no full
// reading per step.
template <class View, class Mag>
bool dwarfs_oldest_first(double gone, const View& w, Mag mag) {
    if (!(gone > 0.0)) return false;
    const std::size_t n = w.size();
    for (std::size_t i = 0; i < n; ++i)
        if (!(gone > DWARF_RATIO * mag(w[i]))) return false;
    return true;
}

// The same rule for a step that compared the term leaving with the newest
// term only: the one before the newest is read next, then the window oldest
// first. A window of returns holds zeros often (a price that repeats), so the
// step's test passes at each of them; the term before it ends most of those
// readings at once.
template <class View, class Mag>
bool dwarfs_newest_first(double gone, const View& w, Mag mag) {
    const std::size_t n = w.size();
    if (n >= 2 && !(gone > DWARF_RATIO * mag(w[n - 2]))) return false;
    return dwarfs_oldest_first(gone, w, mag);
}

// The terms that are not finite in a window, by kind. While one is held the
// window's sum is known without reading it: an infinity of one sign is that
// infinity, a NaN or infinities of both signs are NaN (the finite terms of
// the windows that keep this cannot overflow on their way). A running sum
// taken from these while they are held, and re-summed once the last has
// left, costs O(1) a step over a long run of such terms, where re-summing a
// non-finite sum at every step would read the whole window each time.
struct NonFiniteTerms {
    std::uint64_t pos_inf = 0;
    std::uint64_t neg_inf = 0;
    std::uint64_t nan = 0;

    std::uint64_t& kind(double v) { return v != v ? nan : v > 0.0 ? pos_inf : neg_inf; }
    void enter(double v) { ++kind(v); }
    void leave(double v) { --kind(v); }
    bool any() const { return (pos_inf | neg_inf | nan) != 0; }
    double sum() const {
        if (nan != 0 || (pos_inf != 0 && neg_inf != 0)) return std::numeric_limits<double>::quiet_NaN();
        return pos_inf != 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    }
    void clear() { pos_inf = neg_inf = nan = 0; }
};

// The magnitude of a term that a sum adds as it is (a window of doubles).
struct AbsMagnitude {
    [[gnu::always_inline]] double operator()(double v) const { return std::fabs(v); }
};
inline constexpr AbsMagnitude abs_magnitude{};

// The magnitude of a row giving terms a and b to two sums sharing the test.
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

template <class R>
struct SumsOf;
template <>
struct SumsOf<double> {
    template <class... Sums>
    [[gnu::always_inline]] static void unpack(double v, Sums&... sums) {
        ((sums = v), ...);
    }
};
template <std::size_t N>
struct SumsOf<std::array<double, N>> {
    template <std::size_t... K, class... Sums>
    [[gnu::always_inline]] static void unpack_at(const std::array<double, N>& v, std::index_sequence<K...>,
                                                 Sums&... sums) {
        ((sums = v[K]), ...);
    }
    template <class... Sums>
    [[gnu::always_inline]] static void unpack(const std::array<double, N>& v, Sums&... sums) {
        unpack_at(v, std::make_index_sequence<N>{}, sums...);
    }
};

}  // namespace detail

// Out of line, after the step's test has passed: the sums re-summed with
// `resum(w)` when one of `sums` is not finite or the term of magnitude `gone`
// leaving dwarfs the window `w` (whose magnitudes `each(w, f)` gives), else
// nothing. `w` is a view such as RingView, taken by value, and `resum` returns
// the one sum as a double or several as a std::array in the order of `sums`.
// Everything crosses by value: an address of the sums would make the step
// store them at every row for a call it almost never makes.
template <class W, class Each, class Resum, class... Sums>
[[gnu::noinline, gnu::cold]] auto resummed_if_dwarfed(double gone, W w, Each each, Resum resum, Sums... sums)
    -> std::optional<decltype(resum(w))> {
    if (detail::all_finite(sums...) && !dwarfs(gone, [&](auto&& f) { each(w, f); })) return std::nullopt;
    return resum(w);
}

// The same for a loop that made the test itself and keeps its sums in
// locals: re-sums into `*sums...` when one of them is not finite (`finite`
// false) or the term leaving dwarfs the window.
template <class W, class Each, class Resum, class... Sums>
[[gnu::noinline, gnu::cold]] void resum_if_dwarfed(bool finite, double gone, W w, Each each, Resum resum,
                                                   Sums*... sums) {
    if (finite && !dwarfs(gone, [&](auto&& f) { each(w, f); })) return;
    using S = detail::SumsOf<decltype(resum(w))>;
    S::unpack(resum(w), *sums...);
}

namespace detail {
// A window given as a view, or as a callable making one: the latter is built
// only once the step's test has passed, so the hot path never lays a view out.
template <class W>
[[gnu::always_inline]] inline auto view_of(const W& w) {
    if constexpr (std::is_invocable_v<const W&>)
        return w();
    else
        return w;
}

[[gnu::always_inline]] inline double total_of(double x) { return x; }
template <class... Rest>
[[gnu::always_inline]] inline double total_of(double x, Rest... rest) {
    return x + total_of(rest...);
}
}  // namespace detail

// The step's whole test in one compare, so that the hot path keeps a single
// branch and few live values: true when the term of magnitude `gone` may
// dwarf the window (may_dwarf), when one of `sums` is not finite (their total
// is then not finite either, and total - total is NaN), and also, in excess,
// when a magnitude is NaN or finite sums overflow in their total. The rule
// out of line decides exactly, so the excess costs a call, never a bit.
template <class... Sums>
[[gnu::always_inline]] inline bool needs_guard(double gone, double arrived, Sums... sums) {
    const double total = detail::total_of(sums...);
    return !(gone + (total - total) <= DWARF_RATIO * arrived);
}

// `each` for a ring view whose values have magnitudes mag(v).
template <class Mag>
auto ring_magnitudes(Mag mag) {
    return [mag](const auto& w, auto&& f) { w.for_each([&](const auto& v) { f(mag(v)); }); };
}

// The whole step for sums over a window, after each push into it, given the
// window `w` (a view, or a callable returning one, built only when the test
// passes; see resummed_if_dwarfed) with `each(w, f)` calling f(magnitude) for
// each term it keeps, and the magnitudes of the term that left (0 while none
// leaves) and of the one that arrived: when one of `sums` is not finite, or
// the term leaving dwarfs the window, `resum(w)` re-sums them, returning the
// one sum as a double or several as a std::array in the order of `sums`.
template <class W, class Each, class Resum, class... Sums>
[[gnu::always_inline]] inline void guard_sums_by(const W& w, Each each, double gone, double arrived, Resum resum,
                                                 Sums&... sums) {
    if (needs_guard(gone, arrived, sums...)) [[unlikely]] {
        if (const auto r = resummed_if_dwarfed(gone, detail::view_of(w), each, resum, sums...))
            detail::SumsOf<std::decay_t<decltype(*r)>>::unpack(*r, sums...);
    }
}

// The same for sums over one WindowRing, with the values that left (the
// ring's T{} while none leaves, whose magnitude is 0) and arrived, `mag(v)`
// the magnitude of one, and `resum(view)` reading the ring's RingView.
template <class Window, class Value, class Mag, class Resum, class... Sums>
[[gnu::always_inline]] inline void guard_sums(const Window& w, const Value& gone, const Value& arrived, Mag mag,
                                              Resum resum, Sums&... sums) {
    guard_sums_by([&w] { return w.view(); }, ring_magnitudes(mag), mag(gone), mag(arrived), resum, sums...);
}

// Sums that a rhythm already rebuilds from their window (every `period`
// pushes, which also mends a sum made non-finite within a window) take the
// dwarf rule alone: `resum(w)` re-sums them only when the term of magnitude
// `gone` leaving dwarfs the window, so that a huge value's residue leaves
// with it instead of staying until the next rebuild. The sums are left out of
// the test (may_dwarf(gone, arrived)), so the rule depends on the terms alone
// and a whole stretch can be ruled out beforehand: between two rebuilds no
// term leaving exceeds the largest the first one met, and its newest term
// stays until the second. A rebuild that finds no term above DWARF_RATIO
// times its newest (or a bound of them: the largest magnitudes its pass
// meets, or its sums when no term is negative, each term then being at most
// its sum) clears the steps up to the next of the test, and a batch of their
// rows (VWMA, RollingVWAP, MFI, VolumeWeightedSr: the rebuild sets the count
// of steps that need no look, `quiet`, to the period or to 0; the step
// compares its count with that instead of the period, and makes the test,
// out of line, only past it).
template <class W, class Each, class Resum, class... Sums>
[[gnu::always_inline]] inline void guard_dwarfed_by(const W& w, Each each, double gone, double arrived, Resum resum,
                                                    Sums&... sums) {
    if (may_dwarf(gone, arrived)) [[unlikely]] {
        if (const auto r = resummed_if_dwarfed(gone, detail::view_of(w), each, resum))
            detail::SumsOf<std::decay_t<decltype(*r)>>::unpack(*r, sums...);
    }
}

// A sum whose terms fade instead of leaving at once (the output of a
// recursive filter ringing down after a spike) never meets the rule above: no
// term leaving dwarfs the one after it, so the residue the spike's terms left
// outlives them for good, an offset long after they have faded below the
// ordinary terms. Such a window asks the rule later, once per lap of a ring
// (when its oldest slot comes round to the first: one compare a step), and
// re-sums when either
//
// - a term exceeding DWARF_RATIO times every term kept has left since the
//   sum was last taken. The window keeps the largest magnitude that has
//   entered since then (`largest_entered`, a max a step), and after a re-sum
//   takes the window's own largest for it: a long ringing is re-summed in a
//   cascade, each step a thousandfold lower, until the window holds only
//   ordinary terms. Only terms beyond `least`, a magnitude that ordinary
//   terms never reach (for a filter of prices, the price itself), count as
//   the largest, and the rule holds only while the largest exceeds it:
//   ordinary input would otherwise meet the rule wherever its terms shrink a
//   thousandfold from the largest ever seen (a flat stretch that a filter
//   rings down over, a price that has fallen a thousandfold), and the
//   cascade stops once what is left is of the order of `least` times the
//   rounding;
// - or the sum exceeds DWARF_RATIO times the sum of the magnitudes kept,
//   which only a residue can make it do: the terms have faded far below what
//   the sum keeps of the ones that left (a flat stretch after the cascade
//   has stopped, whose terms ring down to nothing).
//
// First `may_have_faded(sum, largest, newest, least)`, the newest term being
// kept (necessary for either rule, and seldom true for ordinary input), then
// `resum_if_faded(view, sum, largest, least)` out of line, which gives back
// the sum and the largest, re-summed and the window's own (if beyond `least`,
// else 0) when a rule holds. A `least` of infinity leaves only the second
// rule, for a window whose terms carry a spike's residue in themselves.

// The largest magnitude entered, with `v` arriving: itself when beyond both
// the largest so far and `least`. A NaN leaves it as it was.
[[gnu::always_inline]] inline double largest_entered(double largest, double v, double least) {
    const double m = std::fabs(v);
    const double bar = largest > least ? largest : least;
    return m > bar ? m : largest;
}

[[gnu::always_inline]] inline bool may_have_faded(double sum, double largest, double newest, double least) {
    const double bar = DWARF_RATIO * std::fabs(newest);
    return (std::fabs(sum) > bar) | ((largest > bar) & (largest > least));
}

struct FadedSum {
    double sum;
    double largest;
};

// A window keeping a NaN is never dwarfed; its sum is left as it is.
template <class View>
[[gnu::noinline, gnu::cold]] FadedSum resum_if_faded(View w, double sum, double largest, double least) {
    double kept = 0.0, total = 0.0;
    bool left = largest > least;
    w.for_each([&](double v) {
        const double m = std::fabs(v);
        left = left & (largest > DWARF_RATIO * m);
        kept = m > kept ? m : kept;
        total += m;
    });
    if (!left && !(std::fabs(sum) > DWARF_RATIO * total)) return {sum, largest};
    return {window_sum(w), kept > least ? kept : 0.0};
}

}  // namespace qx

namespace qx {

// Sums about a pivot.
//
// A window that keeps sums of powers of (v - pivot) and moves its pivot to
// the window mean on a rhythm (every `period` pushes) is hurt differently by a
// huge value: at the re-centre that falls while the value is in the window,
// the mean it takes is pulled far from the values that stay. Once the value
// has left, the sums of powers about that pivot are huge next to what the
// window holds and cancel catastrophically (a variance of 2e13 over a window
// whose variance is 9, an excess kurtosis of -47,000) until the next
// re-centre, besides keeping the value's residue.
//
// Such a window re-centres once more, re-summing from the values it holds,
// when the value leaving lies more than DWARF_RATIO times farther from the
// newest value than every value kept does. Ordinary input practically never
// meets that: the value leaving would have to be a thousand times farther out
// than the whole window that follows it. Distances from the newest value make
// the rule blind to where the series lies (a spike down from 30,000 pulls the
// pivot as hard as one up from 100). The rhythm's count is left as it is, so
// the scheduled re-centres fall where they always did.
//
// The same re-centre makes a window that has just turned flat (every value
// kept equal to the newest, the one leaving another) read exactly flat: the
// rebuild of a flat window takes its value itself as the pivot (the mean of n
// equal values, summed and divided, need not give the value back), so every
// deviation sum is exactly 0 and stays so while the window stays flat. Without
// it the sums keep the rounding residue of the values that have left, and a
// ratio of residues is anything: a correlation of -1 over a constant pair, a
// standard deviation of 1e-6 over a window of zeros. Every value kept is at
// distance 0 from the newest, so the rule above already holds there.
//
// The step's test is one compare against one value kept besides the newest
// (the one before it, or the oldest: the rule can only hold when this does):
// may_strand_pivot. The window is
// read only when that passes, out of line and oldest first, and the reading
// stops at the first value that the one leaving does not dwarf. In a window
// that a level shift has just crossed, that is the oldest value kept; so a
// step costs one full reading, the one at which the window turns flat.

// The step's test: `gone` left, `newest` just arrived, `previous` is any
// other value kept (pass `newest` when the window holds one value).
[[gnu::always_inline]] inline bool may_strand_pivot(double gone, double newest, double previous) {
    return std::fabs(gone - newest) > DWARF_RATIO * std::fabs(previous - newest);
}

// The rule itself, over the values a window keeps (the newest included), given
// as an indexable view (`size()`, `[i]`, 0 the oldest).
//
// A window of two values keeps one distance besides the newest, and a walk
// meets the thousandfold ratio over one distance on about one push in 1,500
// (a small step after a large one). There the ratio is squared: a walk then
// meets it about as rarely as the thousandfold ratio over two distances (one
// push in millions), and a spike still far exceeds it. (The sums about a pivot
// so stranded are off by about the ratio squared times 2^-53 of the variance:
// 2^-12 at most for a window of two, which ordinary input keeps today.)
template <class View>
[[gnu::noinline, gnu::cold]] bool strands_pivot(double gone, double newest, View w) {
    const double far = std::fabs(gone - newest);
    const std::size_t n = w.size();
    const double ratio = n == 2 ? DWARF_RATIO * DWARF_RATIO : DWARF_RATIO;
    for (std::size_t i = 0; i < n; ++i) {
        const double near = std::fabs(w[i] - newest);
        if (!(far > ratio * near)) return false;
    }
    return true;
}

}  // namespace qx

namespace qx {

// Whether `mean`, the mean of the n values of a window whose first value is
// `first` (summed from 0.0 oldest first, then divided), may be that of a
// flat window: the mean of n equal values lies within n * 2^-53 of the value
// relative to it, or overflows. Within 8 times that (or the least normal
// double) the values are compared; ordinary windows never come that near.
[[gnu::always_inline]] inline bool may_be_flat_mean(double mean, double first, std::size_t n) {
    const double near = std::fabs(first) * (static_cast<double>(n) * 0x1p-50) + DBL_MIN;
    return !(std::fabs(mean - first) > near) || !(mean - mean == 0.0);
}

// The pivot of a rebuild of the values of `w` (a view or a ring: size(),
// [i] with 0 the oldest) whose mean is `mean`: the mean, or over a flat
// window its value itself (n equal values summed and divided need not give
// it back), so that every sum about it is exactly 0.
template <class View>
[[gnu::always_inline]] inline double pivot_of_window(double mean, const View& w) {
    const double first = w[0];
    if (!may_be_flat_mean(mean, first, w.size())) [[likely]]
        return mean;
    bool flat = true;
    for (std::size_t i = 1; i < w.size(); ++i) flat = flat & (w[i] == first);
    return flat ? first : mean;
}

// The rebuild that windows of one series about a pivot share: the mean of
// the values (from 0.0, oldest first, over their count) becomes the pivot
// (pivot_of_window: a flat window's value itself, so its sums are exactly
// 0), and the sums of (v - mean) and (v - mean)^2 are taken again from 0.0.
struct PivotSums {
    double pivot, sum, sq;
};
template <class View>
[[gnu::always_inline]] inline PivotSums sums_about_mean(const View& w) {
    double total = 0.0;
    w.for_each([&](double v) { total = total + v; });
    const double mean = pivot_of_window(total / static_cast<double>(w.size()), w);
    double sum = 0.0, sq = 0.0;
    w.for_each([&](double v) {
        const double d = v - mean;
        sum = sum + d;
        sq = sq + d * d;
    });
    return {mean, sum, sq};
}

// Out of line, once the step's test has passed: that rebuild when `gone`
// strands the pivot (`newest` just arrived), else nothing. The view crosses
// by value, the sums come back by value.
template <class View>
[[gnu::noinline, gnu::cold]] std::optional<PivotSums> sums_if_stranded(double gone, double newest, View w) {
    if (!strands_pivot(gone, newest, w)) return std::nullopt;
    return sums_about_mean(w);
}

// A window in a linear copy, as strands_pivot reads it: the n values from p on.
struct LinearWindow {
    const double* p;
    std::size_t n;

    std::size_t size() const { return n; }
    double operator[](std::size_t i) const { return p[i]; }
    template <class F>
    [[gnu::always_inline]] void for_each(F&& f) const {
        for (std::size_t i = 0; i < n; ++i) f(p[i]);
    }
};

namespace detail {

using StrandLanes = double __attribute__((vector_size(32)));
using StrandMask = std::int64_t __attribute__((vector_size(32)));

// Rows are tested STRAND_BLOCK at a time.
inline constexpr std::size_t STRAND_BLOCK = 16;

// The first row from j on (j >= n >= 2, x[j - n .. j) pushed) at which the
// step's test passes against the oldest value kept, x[j - n + 1], or (with
// CheckFinite) whose value is not finite, rounded down to a multiple of
// STRAND_BLOCK rows from j; `len` rounded so when there is none. Four rows to
// a packed compare, one branch a block: ordinary input costs a few packed
// operations per row.
template <bool CheckFinite>
[[gnu::always_inline]] inline std::size_t quiet_rows_body(const double* x, std::size_t j, std::size_t len,
                                                          std::size_t n) {
    const StrandMask sign_off = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    const StrandLanes ratio = {DWARF_RATIO, DWARF_RATIO, DWARF_RATIO, DWARF_RATIO};
    const StrandLanes top = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
    for (; j + STRAND_BLOCK <= len; j += STRAND_BLOCK) {
        StrandMask flag = {0, 0, 0, 0};
        for (std::size_t t = j; t < j + STRAND_BLOCK; t += 4) {
            StrandLanes a, g, k;
            __builtin_memcpy(&a, x + t, sizeof a);
            __builtin_memcpy(&g, x + t - n, sizeof g);
            __builtin_memcpy(&k, x + t - n + 1, sizeof k);
            const StrandLanes far = reinterpret_cast<StrandLanes>(reinterpret_cast<StrandMask>(g - a) & sign_off);
            const StrandLanes near = reinterpret_cast<StrandLanes>(reinterpret_cast<StrandMask>(k - a) & sign_off);
            // The test passes (a NaN difference counts as passing).
            flag |= ~(far <= ratio * near);
            if constexpr (CheckFinite) {
                const StrandLanes mag = reinterpret_cast<StrandLanes>(reinterpret_cast<StrandMask>(a) & sign_off);
                flag |= ~(mag <= top);
            }
        }
        if ((flag[0] | flag[1] | flag[2] | flag[3]) != 0) break;
    }
    return j;
}

template <bool CheckFinite>
std::size_t quiet_rows_base(const double* x, std::size_t j, std::size_t len, std::size_t n) {
    return quiet_rows_body<CheckFinite>(x, j, len, n);
}
template <bool CheckFinite>
[[gnu::target("avx2")]] std::size_t quiet_rows_avx2(const double* x, std::size_t j, std::size_t len,
                                                    std::size_t n) {
    return quiet_rows_body<CheckFinite>(x, j, len, n);
}

using QuietRows = std::size_t (*)(const double*, std::size_t, std::size_t, std::size_t);

// The packed scan of the processor's level.
template <bool CheckFinite>
QuietRows quiet_rows() {
    return simd_level() == SimdLevel::Scalar ? quiet_rows_base<CheckFinite> : quiet_rows_avx2<CheckFinite>;
}

}  // namespace detail

// For routes that carry sums about a pivot over a linear input: the first
// push j in [from, to) at which the rule holds, x[j - n] leaving the window
// x[j - n + 1 .. j] (to when none does). x[from - n .. to) are the values
// pushed, all finite, and the window holds n values from before `from` on.
// Whether the push also falls on the rhythm's re-centre is not asked: a route
// hands such a row to the step, which knows.
[[gnu::noinline]] inline std::size_t first_stranding(const double* x, std::size_t from, std::size_t to,
                                                     std::size_t n) {
    const auto at = [&](std::size_t j) {
        return may_strand_pivot(x[j - n], x[j], x[j + 1 - n]) &&
               strands_pivot(x[j - n], x[j], LinearWindow{x + j + 1 - n, n});
    };
    std::size_t j = from;
    if (n > 1) {
        const detail::QuietRows quiet = detail::quiet_rows<false>();
        while (j < to) {
            j = quiet(x, j, to, n);
            const std::size_t stop = to - j > detail::STRAND_BLOCK ? j + detail::STRAND_BLOCK : to;
            for (; j < stop; ++j)
                if (at(j)) return j;
        }
        return to;
    }
    for (; j < to; ++j)
        if (at(j)) return j;
    return to;
}

// Residue against spread. Sums of powers of deviations about a pivot (the
// moment windows, the pair windows, the regression windows, the kernels'
// sliding sums) carry, between rebuilds, the rounding of every term that
// entered and left: at most about 2^-53 of the sum of those terms'
// magnitudes. The rules above test ratios between values; none sees a window
// whose own spread has narrowed far below the terms its sums have carried (a
// flat run filling it, three close values after a larger step, a level that
// fell by orders of magnitude), and such a window reads that residue
// amplified by its narrowness. So each such window keeps `carried`: the sum
// of the magnitudes of the power terms entered and left since its last
// rebuild, the rebuild's own terms included. It owes a rebuild once the
// residue that may carry exceeds RESIDUE_SHARE of the central sum its value
// is read from (for squares n * variance, for fourth powers n * variance^2).
// The count is of the terms, but each addition rounds at the size of the
// running sum, which about a pivot left behind by the window is up to n times
// a term: counted so, windows of hundreds of values just short of the bound
// read 2^-28 of their value off. The share is therefore set 2^-4 below the
// 2^-30 the readings are to keep. Ordinary windows carry a few times their
// central sum between rebuilds and never come near it, so their results keep
// every bit.
inline constexpr double RESIDUE_SHARE = 0x1p-34;
// carried * 2^-53 > RESIDUE_SHARE * central, the powers of two folded.
inline constexpr double RESIDUE_OWED = RESIDUE_SHARE * 0x1p53;

// A rebuild about the mean cannot resolve a spread of a few units in the last
// place of the mean (the mean's own rounding is of that size), so a central
// sum is taken to be at least this floor per value of the window: the square
// of 2^-50 of the pivot, and DBL_MIN besides, below which squares lose their
// precision. Without it a window of values an ulp or two apart, or of squares
// that underflow, could owe a rebuild at every push.
[[gnu::always_inline]] inline double residue_floor(double pivot, double n) {
    const double q = 0x1p-50 * pivot;
    return n * (q * q + DBL_MIN);
}

// Whether a window that has carried `carried` owes a rebuild against the
// central sum `central` its value is read from (with its `floor`). A NaN on
// either side, or an infinite central sum, owes none: those windows are the
// business of the rules above.
[[gnu::always_inline]] inline bool owes_residue(double carried, double central, double floor) {
    return carried > RESIDUE_OWED * (central + floor);
}

// The vector kernels agree with the exact routes to a tolerance of their own,
// not bit for bit, and bound what their sums carry block by block (the
// windows at a block's two ends), well above the terms themselves: they owe
// a restart at 2^-30 of the central sum. At the exact windows' share the
// bound would restart them on ordinary walks.
inline constexpr double KERNEL_RESIDUE_OWED = 0x1p-30 * 0x1p53;
[[gnu::always_inline]] inline bool kernel_owes_residue(double carried, double central, double floor) {
    return carried > KERNEL_RESIDUE_OWED * (central + floor);
}

}  // namespace qx
