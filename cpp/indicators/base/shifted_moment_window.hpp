// The last `period` values with running power sums of their deviations from a
// pivot: S1 = sum(v - p), S2 = sum((v - p)^2) and, in the four-sum form,
// S3 = sum((v - p)^3) and S4 = sum((v - p)^4). The pivot is the first value
// pushed; every `period` pushes it moves to the window mean and every sum is
// rebuilt from the values, which bounds the drift of the running additions and
// subtractions and clears whatever an overflow left in them. Sums about a pivot
// near the data keep the variance of values far from zero from cancelling away.
// A huge value that was in the window at such a re-centre leaves the pivot far
// from the values that stay; when it leaves, the window re-centres at once
// (strands_pivot, core/running_sum.hpp) without moving the rhythm. An owner
// that reads the sum of fourth powers re-centres besides when the value
// leaving lies far out in that power (leaves_fourth_power_residue below). And
// any window re-centres, the rhythm left as it is, once the rounding its sums
// may carry from the terms that entered and left exceeds a small share of the
// central sums its owner reads (the residue rule, carried_residue.hpp): a
// window that a flat run fills, or whose level falls by orders of magnitude,
// is narrower than the terms its sums have carried, and no ratio between two
// values sees that.
//
// Variance, ZScore and CoefficientOfVariation read the two-sum form, Skewness
// and Kurtosis the four-sum form; the return-based volatility estimators
// (and RegimeLabel's volatility of returns) keep their sample variance on the
// two-sum form. The push order and the rebuild
// rhythm fix the low-order bits of every result that reads the sums.
#pragma once
#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/carried_residue.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/base/equal_run.hpp"

namespace qx {

// The pivot of a rebuild and the power sums about it (s3 and s4 0.0 in the
// two-sum form).
struct MomentSums {
    double pivot, s1, s2, s3, s4;
};

// The rebuild of a window of values `w` (a RingView, oldest first): the mean
// (values from 0.0, over their count) becomes the pivot and every sum is
// summed again from 0.0 against it. A flat window takes its value itself (n
// equal values summed and divided need not give it back), so that every sum
// is exactly 0 and stays so while it is flat. Out of line and by value: a
// state that a batch loop holds in a local keeps its fields in registers.
template <int Sums, class View>
[[gnu::always_inline]] inline MomentSums sums_about_pivot(const View& w) {
    double total = 0.0;
    w.for_each([&](double v) { total = total + v; });
    const double mean = pivot_of_window(total / static_cast<double>(w.size()), w);
    if constexpr (Sums == 4) {
        // The sums in pairs, (S1, S2) and (S3, S4): the terms (d, d^2) and
        // that times d^2, each lane rounded as its scalar (the same bits, in
        // half the additions).
        __m128d s12 = _mm_setzero_pd(), s34 = _mm_setzero_pd();
        w.for_each([&](double v) {
            const double d = v - mean;
            const double dd = d * d;
            const __m128d t12 = _mm_set_pd(dd, d);
            s12 = _mm_add_pd(s12, t12);
            s34 = _mm_add_pd(s34, _mm_mul_pd(t12, _mm_set1_pd(dd)));
        });
        return {mean, _mm_cvtsd_f64(s12), _mm_cvtsd_f64(_mm_unpackhi_pd(s12, s12)), _mm_cvtsd_f64(s34),
                _mm_cvtsd_f64(_mm_unpackhi_pd(s34, s34))};
    } else {
        double s1 = 0.0, s2 = 0.0;
        w.for_each([&](double v) {
            const double d = v - mean;
            const double dd = d * d;
            s1 = s1 + d;
            s2 = s2 + dd;
        });
        return {mean, s1, s2, 0.0, 0.0};
    }
}

template <int Sums, class View>
[[gnu::noinline]] MomentSums moment_sums_about_mean(View w) {
    return sums_about_pivot<Sums>(w);
}

// A value leaving takes its terms out of the sums, but every term added while
// it was in leaves its rounding at the value's scale: a residue of about 2^-53
// of its term in each sum, which stays until the next rebuild. In the sum of
// fourth powers that is the residue of (gone - pivot)^4. strands_pivot allows
// the value leaving up to DWARF_RATIO times the window's spread (its distances
// from the newest value), which holds the residue of squares to 2^-33 of the
// squared spread but lets that of fourth powers reach 2^-13 of the spread to
// the fourth; and a value at that distance was in the window at a re-centre
// (one falls in any `period` pushes), so the pivot lies about 1/period of it
// off the values that stay, and the kurtosis, taken from the sums about that
// pivot, multiplies the residues by a cancellation of its own. A zero price
// in a walk about 100 stays below the ratio and leaves the kurtosis 1e-7 off
// for up to `period` - 1 rows. So an owner reading the fourth powers
// re-centres also when the value leaving lies more than FOURTH_POWER_SPREAD
// times farther from the pivot than every value kept lies from the newest:
// 2^16 in the fourth power, which keeps that residue below 2^-37 of the
// spread to the fourth, with room for the spread to narrow before the next
// rebuild. A walk meets the rule about once in 25,000 pushes of a window of
// four values (a large step, then four values within a sixteenth of it),
// once in 150,000 of five or six, and in none of 90,000 of seven or eight.
// Sums of cubes (skewness) keep a residue of the ratio cubed, which their
// readers bear, and stay with strands_pivot alone.
inline constexpr double FOURTH_POWER_SPREAD = 0x1p4;

// The step's test for an owner reading the highest power `Reads`, given two
// values the window keeps besides the newest (they may be the same one):
// may_strand_pivot against `kept` and, when that power is the fourth, both
// rules in one compare against the farther of the two from the newest (the
// distance from the pivot scaled by DWARF_RATIO / FOURTH_POWER_SPREAD, as
// the rule below scales it), which is necessary for either. A value leaving
// lies some steps of a walk from the pivot, so the second rule's compare with
// one step alone would pass on about a row in ten; with the farther of the
// value before the newest and the oldest, on about one in a thousand.
template <int Reads>
[[gnu::always_inline]] inline bool may_recentre(double gone, [[maybe_unused]] double pivot, double newest,
                                                double kept, [[maybe_unused]] double other) {
    if constexpr (Reads == 4) {
        const double a = std::fabs(kept - newest), b = std::fabs(other - newest);
        const double near = a > b ? a : b;
        const double far = std::fabs(gone - newest);
        const double out = (DWARF_RATIO / FOURTH_POWER_SPREAD) * std::fabs(gone - pivot);
        return (far > out ? far : out) > DWARF_RATIO * near;
    } else {
        return may_strand_pivot(gone, newest, kept);
    }
}

// The rule itself: `gone`, which has just left sums taken about `pivot`, lies
// more than FOURTH_POWER_SPREAD times farther from it than every value of `w`
// lies from `newest` (both sides scaled by powers of two, so the step's test
// stays necessary even where a product overflows).
template <class View>
bool leaves_fourth_power_residue(double gone, double pivot, double newest, const View& w) {
    const double out = (DWARF_RATIO / FOURTH_POWER_SPREAD) * std::fabs(gone - pivot);
    for (std::size_t i = 0; i < w.size(); ++i)
        if (!(out > DWARF_RATIO * std::fabs(w[i] - newest))) return false;
    return true;
}

// That rebuild when `gone`, which has just left sums taken about `pivot`,
// strands the pivot (`newest` just arrived) or, for an owner reading the
// fourth powers, leaves their residue; else nothing.
template <int Sums, int Reads, class View>
[[gnu::noinline, gnu::cold]] std::optional<MomentSums> moment_sums_if_stranded(double gone,
                                                                               [[maybe_unused]] double pivot,
                                                                               double newest, View w) {
    static_assert(Reads <= Sums, "the sums an owner reads are kept");
    bool rebuild = strands_pivot(gone, newest, w);
    if constexpr (Reads == 4) rebuild = rebuild || leaves_fourth_power_residue(gone, pivot, newest, w);
    if (!rebuild) return std::nullopt;
    return moment_sums_about_mean<Sums>(w);
}

// The terms of a value v about `pivot` as the four-sum pairs take them:
// t12 = (d, d^2) and t34 = t12 times d^2, with d = v - pivot, each lane
// rounded as its scalar; dd = d^2.
struct FourTerms {
    double dd;
    __m128d t12, t34;
    // (d^2, d^4): the carried pair's terms.
    [[gnu::always_inline]] __m128d carried() const { return _mm_unpackhi_pd(t12, t34); }
};
[[gnu::always_inline]] inline FourTerms four_terms(double v, double pivot) {
    const double d = v - pivot;
    const double dd = d * d;
    const __m128d t12 = _mm_set_pd(dd, d);
    return {dd, t12, _mm_mul_pd(t12, _mm_set1_pd(dd))};
}

template <int Sums>
struct ShiftedMomentWindow {
    static_assert(Sums == 2 || Sums == 4, "two or four power sums");

    WindowRing<double> values;    // capacity `period`, oldest first
    double pivot = 0.0;           // meaningful once pivot_set
    bool pivot_set = false;
    double sum1 = 0.0;
    double sum2 = 0.0;
    double sum3 = 0.0;            // four-sum form only
    double sum4 = 0.0;            // four-sum form only
    std::uint64_t updates_since_recentre = 0;
    std::uint64_t period = 0;
    double inv_n = 0.0;           // 1 / period
    double nd = 0.0;              // period, as a double
    CarriedResidue residue;       // the residue rule's carried sums and floors

    ShiftedMomentWindow() = default;
    // `period` >= 1, validated by the owner; the ring's storage is reserved
    // here (std::bad_alloc when it cannot be).
    explicit ShiftedMomentWindow(std::uint64_t n)
        : values(n), period(n), inv_n(1.0 / static_cast<double>(n)), nd(static_cast<double>(n)) {}

    std::size_t size() const { return values.size(); }
    // (The ring's capacity is `period`: asked of the ring, a push that
    // follows knows that it evicts.)
    bool is_full() const { return values.full(); }
    bool empty() const { return values.size() == 0; }

    // The oldest value leaves a full window, x joins (fixing the pivot on the
    // first push), and the sums are rebuilt once `period` values have been
    // pushed since the last rebuild: the first rebuild falls on the push that
    // fills the window. Between those, a value leaving that strands the pivot
    // (or, for an owner reading up to the fourth powers, `Reads` 4, leaves
    // their residue), or a window that owes the residue rule a rebuild,
    // rebuilds the sums as well, the count left as it is.
    template <int Reads = Sums>
    [[gnu::always_inline]] void push(double x) {
        double gone;
        const bool left = add(x, gone);
        if (++updates_since_recentre >= period)
            recentre();
        else if (left && (may_recentre<Reads>(gone, pivot, x, values.oldest(), values.oldest()) |
                          owes_residue_rebuild<Reads>())) [[unlikely]]
            recentre_if_stranded<Reads>(gone, x);
    }

    // push on a full window, for an owner that has just asked is_full(): the
    // same operations, without the tests that a full window settles (a value
    // leaves it, its pivot is fixed). The fields are read before the ring
    // takes the value, and the ring's place is kept in locals, so that no
    // store of the push makes one be read again.
    template <int Reads = Sums>
    [[gnu::always_inline]] void push_full(double x) {
        const double p = pivot;
        const std::uint64_t since = updates_since_recentre + 1;
        auto ring = values.full_cursor();
        const double gone = ring.exchange(x);
        values.settle(ring);
        // (After the exchange the cursor's slot holds the oldest value kept.)
        const double oldest = ring.slots[ring.head];
        exchange_sums(gone, x, p);
        updates_since_recentre = since;
        if (since >= period)
            recentre();
        else if (may_recentre<Reads>(gone, p, x, oldest, oldest) | owes_residue_rebuild<Reads>()) [[unlikely]]
            recentre_if_stranded<Reads>(gone, x);
    }

    // Whether the sums owe the residue rule a rebuild, for an owner reading
    // up to the power `Reads`.
    template <int Reads = Sums>
    [[gnu::always_inline]] bool owes_residue_rebuild() const {
        return residue.template owes<Sums == 4, Reads>(sum1, sum2, inv_n);
    }

    // push without the rebuild test; the counter still counts. For an owner
    // whose first rebuild comes one push after its window is full.
    [[gnu::always_inline]] void push_counting_only(double x) {
        double gone;
        add(x, gone);
        ++updates_since_recentre;
    }

    // The rebuild of moment_sums_about_mean; the counter restarts.
    [[gnu::noinline]] void recentre() {
        take(sums_about_pivot<Sums>(values));
        updates_since_recentre = 0;
    }

    // That rebuild when the sums owe the residue rule one, or `gone`, which
    // has just left, strands the pivot (`newest` just arrived) or leaves the
    // residue of the fourth powers an owner reads; the rhythm's count stays.
    template <int Reads>
    [[gnu::noinline, gnu::cold]] void recentre_if_stranded(double gone, double newest) {
        if (owes_residue_rebuild<Reads>())
            take(moment_sums_about_mean<Sums>(values.view()));
        else if (const auto r = moment_sums_if_stranded<Sums, Reads>(gone, pivot, newest, values.view()))
            take(*r);
    }

    // The pivot and sums of a rebuild (and the residue rule's fresh count).
    [[gnu::always_inline]] void take(const MomentSums& r) {
        pivot = r.pivot;
        pivot_set = true;
        sum1 = r.s1;
        sum2 = r.s2;
        sum3 = r.s3;
        sum4 = r.s4;
        residue.template rebuilt<Sums == 4>(r.pivot, r.s1, r.s2, r.s4, nd, inv_n);
    }

    // Empties the ring (its storage stays), clears the pivot, the sums and the counter.
    void clear() {
        values.clear();
        pivot = 0.0;
        pivot_set = false;
        sum1 = sum2 = sum3 = sum4 = 0.0;
        updates_since_recentre = 0;
        residue = CarriedResidue{};
    }

private:
    // Returns whether a value left (stored in `gone`).
    [[gnu::always_inline]] bool add(double x, double& gone) {
        // A window without a pivot is empty: nothing leaves it, and the pivot
        // is fixed before anything is summed.
        if (!pivot_set) [[unlikely]] {
            pivot = x;
            pivot_set = true;
            residue.fix_pivot(x, nd, inv_n);
        }
        const bool left = values.push(x, gone);
        if (left)
            exchange_sums(gone, x, pivot);
        else
            join_sums<false>(0.0, x, pivot);
        return left;
    }

    // The sums (and the carried sums) take `gone` out, when `Left`, and `x`
    // in, about the pivot p.
    [[gnu::always_inline]] void exchange_sums(double gone, double x, double p) { join_sums<true>(gone, x, p); }
    template <bool Left>
    [[gnu::always_inline]] void join_sums([[maybe_unused]] double gone, double x, double p) {
        const double pivot = p;
        if constexpr (Sums == 4) {
            // The sums run in pairs, (S1, S2) and (S3, S4), and the carried
            // sums as one pair: the terms of a value as (d, d^2), that times
            // d^2, and (d^2, d^4), each lane rounded as its scalar. Loaded and
            // stored whole, so that the residue's test reads the carried pair
            // in one load from one store.
            __m128d s12 = _mm_set_pd(sum2, sum1), s34 = _mm_set_pd(sum4, sum3);
            __m128d carried = residue.carried_lanes();
            if constexpr (Left) {
                const FourTerms out = four_terms(gone, pivot);
                s12 = _mm_sub_pd(s12, out.t12);
                s34 = _mm_sub_pd(s34, out.t34);
                carried = _mm_add_pd(carried, out.carried());
            }
            const FourTerms in = four_terms(x, pivot);
            s12 = _mm_add_pd(s12, in.t12);
            s34 = _mm_add_pd(s34, in.t34);
            carried = _mm_add_pd(carried, in.carried());
            _mm_storel_pd(&sum1, s12);
            _mm_storeh_pd(&sum2, s12);
            _mm_storel_pd(&sum3, s34);
            _mm_storeh_pd(&sum4, s34);
            residue.carry_lanes(carried);
        } else {
            double s1 = sum1, s2 = sum2, c = residue.carried2;
            if constexpr (Left) two_sums_leave(gone, pivot, s1, s2, c);
            two_sums_join(x, pivot, s1, s2, c);
            sum1 = s1;
            sum2 = s2;
            residue.carried2 = c;
        }
    }
};

// Whether a row of a stretch of full_window_rows owes the residue rule a
// rebuild under the step's own count and test (CarriedResidue): the stretch
// from row `from` of x up to row `end` (not included), which began right
// after a rebuild about `pivot` whose sums are s12 = (S1, S2) and S4, its
// window the last `period` finite values of x before `from`. The sums of the
// rows are taken again as the push takes them, the values leaving read off
// the input. Out of line: a stretch that stretch_clears does not clear comes
// here, and only one whose rows owe is taken again.
template <int Sums, int Reads>
[[gnu::noinline, gnu::cold]] bool stretch_owes(const double* x, std::size_t from, std::size_t end,
                                               std::uint64_t period, double pivot, __m128d s12, double s4,
                                               double nd, double inv_n) {
    double s1 = _mm_cvtsd_f64(s12), s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s12, s12));
    CarriedResidue c;
    c.template rebuilt<Sums == 4>(pivot, s1, s2, s4, nd, inv_n);
    std::size_t g = from;  // the value leaving next
    for (std::uint64_t left = period; left > 0;)
        if (is_finite(x[--g])) --left;
    for (std::size_t t = from; t < end; ++t) {
        const double v = x[t];
        if (!is_finite(v)) continue;
        while (!is_finite(x[g])) ++g;
        const double gone = x[g++];
        two_sums_leave(gone, pivot, s1, s2, c.carried2);
        two_sums_join(v, pivot, s1, s2, c.carried2);
        if constexpr (Sums == 4) {
            const double d = gone - pivot, e = v - pivot;
            c.carried4 = (c.carried4 + (d * d) * (d * d)) + (e * e) * (e * e);
        }
        if (c.template owes<Sums == 4, Reads>(s1, s2, inv_n)) return true;
    }
    return false;
}

// The rows of a batch over a full window `w` whose owner also keeps the run
// of equal values `run`: x[0 .. len) pushed as push does, bit for bit, with
// the pivot, the sums, the counter, the run and the ring's place in locals
// for the length of the loop (the out-of-line rebuilds take the window by
// value), written back at the end. A value that is not finite is no row: o
// gets NaN there and nothing moves. Every other row gets
// read(s12, s34, pivot, flat) from the sums after its push, as their pairs
// s12 = (S1, S2) and s34 = (S3, S4) (0.0 in the two-sum form) in the lanes
// the loop holds them in, so that a reader dividing them by the count does
// so a pair at a time without taking them apart and together again; `flat`
// when the run covers the window. `Reads` is the highest power the owner
// reads, as push takes it.
//
// The residue rule decides as the step's count and test would on every row,
// but the rows do not count and test it one by one: from a rebuild to the
// next (a stretch) the loop keeps only the least central sum of its rows,
// and where the stretch closes with a rebuild it is cleared as a whole
// (stretch_clears, carried_residue.hpp), which ordinary input passes by
// orders of magnitude; a stretch not cleared so has its rows counted and
// tested again out of line (stretch_owes). A stretch whose rows owe, or that
// the input ends before it closes, is taken back (the sums, the counter and
// the run from where it began, the ring from the input) and its rows are
// taken again as the step takes them, up to the rebuild of the rhythm that
// ends it. The rows are taken so as well until the window holds only values
// of this input (the ring of a stretch is restored from them) and the rhythm
// has rebuilt it, and when the input ends before the rhythm would close a
// stretch begun there.
template <int Reads = 2, int Sums, class Read>
[[gnu::always_inline]] inline void full_window_rows(ShiftedMomentWindow<Sums>& w, EqualRun& run, const double* x,
                                                    double* o, std::size_t len, Read read) {
    auto cursor = w.values.full_cursor();
    const std::uint64_t period = w.period;
    double pivot = w.pivot;
    __m128d s12 = _mm_set_pd(w.sum2, w.sum1);
    [[maybe_unused]] __m128d s34 = _mm_set_pd(w.sum4, w.sum3);
    const auto lo = [](__m128d p) __attribute__((always_inline)) { return _mm_cvtsd_f64(p); };
    const auto hi = [](__m128d p) __attribute__((always_inline)) { return _mm_cvtsd_f64(_mm_unpackhi_pd(p, p)); };
    CarriedResidue residue = w.residue;
    // In the four-sum form the carried squares and fourth powers (and their
    // floors) run as the two lanes of one register: the same additions in the
    // same order, each lane rounded as its scalar, and the rule's two
    // compares in one packed compare.
    [[maybe_unused]] __m128d carried = _mm_set_pd(residue.carried4, residue.carried2);
    [[maybe_unused]] __m128d floors = _mm_set_pd(residue.floor4, residue.floor2);
    const double nd = static_cast<double>(period), inv_n = w.inv_n;
    std::uint64_t since = w.updates_since_recentre;
    double last = run.last;
    std::uint64_t length = run.length;
    double newest = w.values.newest();
    // A rebuild's pivot and sums; then the residue rule's fresh count
    // (`resolve`), which a stretch leaves until it is needed.
    const auto take_sums = [&](const MomentSums& r) __attribute__((always_inline)) {
        pivot = r.pivot;
        s12 = _mm_set_pd(r.s2, r.s1);
        if constexpr (Sums == 4) s34 = _mm_set_pd(r.s4, r.s3);
    };
    const auto resolve = [&]() __attribute__((always_inline)) {
        residue.template rebuilt<Sums == 4>(pivot, lo(s12), hi(s12), hi(s34), nd, inv_n);
        if constexpr (Sums == 4) {
            carried = _mm_set_pd(residue.carried4, residue.carried2);
            floors = _mm_set_pd(residue.floor4, residue.floor2);
        }
    };
    const auto take = [&](const MomentSums& r) {
        take_sums(r);
        resolve();
    };
    // The sums as `gone` leaves and a finite v joins, and with `Count` the
    // carried sums. The sums run in pairs, (S1, S2) and (S3, S4), the terms
    // of a value as (d, d^2) and that times d^2: each lane rounded as its
    // scalar.
    const auto move_sums = [&](double gone, double v, auto count) __attribute__((always_inline)) {
        constexpr bool Count = decltype(count)::value;
        // (In the two-sum form the products for S3 and S4 are not used.)
        const FourTerms out = four_terms(gone, pivot);
        s12 = _mm_sub_pd(s12, out.t12);
        if constexpr (Sums == 4) {
            s34 = _mm_sub_pd(s34, out.t34);
            if constexpr (Count) carried = _mm_add_pd(carried, out.carried());
        } else if constexpr (Count) {
            residue.carried2 = residue.carried2 + out.dd;
        }
        const FourTerms in = four_terms(v, pivot);
        s12 = _mm_add_pd(s12, in.t12);
        if constexpr (Sums == 4) {
            s34 = _mm_add_pd(s34, in.t34);
            if constexpr (Count) carried = _mm_add_pd(carried, in.carried());
        } else if constexpr (Count) {
            residue.carried2 = residue.carried2 + in.dd;
        }
    };
    // The push of a finite v onto the run, the ring and the sums (and with
    // `Count` the carried sums); returns the value that left.
    const auto push = [&](double v, auto count) __attribute__((always_inline)) {
        // A full window has taken a value: the run is at least one long.
        length = v == last ? length + 1 : 1;
        last = v;
        const double gone = cursor.exchange(v);
        move_sums(gone, v, count);
        return gone;
    };
    // Finite rows pushed by this loop, counted up to `period`.
    std::uint64_t from_input = 0;
    // Row k as the step takes it, the residue counted and tested; whether
    // the rhythm rebuilt the window there.
    const auto counted_row = [&](std::size_t k) __attribute__((always_inline)) {
        const double v = x[k];
        if (!is_finite(v)) {
            o[k] = NO_VALUE;
            return false;
        }
        from_input += from_input < period;
        const double gone = push(v, std::true_type{});
        // The value before the newest is kept: the step's test against it is
        // as necessary for the rule as against the oldest. (A window of one
        // keeps only the newest, but rebuilds on the rhythm at every row.)
        const double previous = newest;
        newest = v;
        // One branch off the straight path for every rebuild: the rhythm's
        // every `period` rows, the stranding's and the residue's practically
        // never.
        const bool rhythm = ++since >= period;
        bool owed;
        if constexpr (Sums == 4)
            owed = owes_four_lanes<Reads>(carried, floors, lo(s12), hi(s12), inv_n);
        else
            owed = residue.template owes<false, Reads>(lo(s12), hi(s12), inv_n);
        // (After the exchange the cursor's slot holds the oldest value kept.)
        if (rhythm | owed | may_recentre<Reads>(gone, pivot, v, previous, cursor.slots[cursor.head])) [[unlikely]] {
            if (rhythm) {
                take(moment_sums_about_mean<Sums>(cursor.view()));
                since = 0;
            } else if (owed) {
                take(moment_sums_about_mean<Sums>(cursor.view()));
            } else if (const auto r = moment_sums_if_stranded<Sums, Reads>(gone, pivot, v, cursor.view())) {
                take(*r);
            }
        }
        o[k] = read(s12, s34, pivot, length >= period);
        return rhythm;
    };
    // Where a stretch began, to take it back.
    struct Mark {
        std::size_t k, head;
        double pivot, last;  // the newest value is the run's last
        __m128d s12, s34;
        std::uint64_t since, length;
    };
    // Whether the next row may open a stretch: the rhythm has just rebuilt a
    // window of values of this input.
    bool fresh = false;
    std::size_t k = 0;
    while (k < len) {
        // A stretch that the input would end before the rhythm closes it is
        // not begun.
        if (!fresh || len - k < period - since) {
            fresh = counted_row(k++) && from_input >= period;
            continue;
        }
        Mark mark{k, cursor.head, pivot, last, s12, s34, since, length};
        double least = INFINITY;
        bool open = true;
        // Within a stretch the ring's place is a pointer to the oldest slot
        // (the cursor's head, written back where the stretch leaves the
        // loop or a rebuild reads the ring): the exchange is then a load, a
        // store and a step of the pointer.
        double* at = cursor.slots + cursor.head;
        double* const slots_end = cursor.slots + cursor.cap;
        for (; k < len; ++k) {
            const double v = x[k];
            if (!is_finite(v)) {
                o[k] = NO_VALUE;
                continue;
            }
            // (In a stretch the newest value is the run's last.) The push:
            // the run, the ring, the sums.
            const double previous = last;
            length = v == last ? length + 1 : 1;
            last = v;
            const double gone = *at;
            *at = v;
            at = at + 1 == slots_end ? cursor.slots : at + 1;
            move_sums(gone, v, std::false_type{});
            const double c2 = central_two(lo(s12), hi(s12), inv_n);
            least = c2 < least ? c2 : least;
            const bool rhythm = ++since >= period;
            if (rhythm | may_recentre<Reads>(gone, pivot, v, previous, *at)) [[unlikely]] {
                // A rebuild on this row closes the stretch; the row's own
                // test does not matter then (the residue's rebuild would be
                // this one).
                cursor.head = static_cast<std::size_t>(at - cursor.slots);
                std::optional<MomentSums> r;
                if (!rhythm) r = moment_sums_if_stranded<Sums, Reads>(gone, pivot, v, cursor.view());
                if (rhythm || r) {
                    if (!stretch_clears<Sums == 4, Reads>(pivot, _mm_unpackhi_pd(mark.s12, mark.s34),
                                                          _mm_unpackhi_pd(s12, s34), least, nd, inv_n) &&
                        stretch_owes<Sums, Reads>(x, mark.k, k, period, pivot, mark.s12, hi(mark.s34), nd,
                                                  inv_n)) [[unlikely]]
                        break;
                    // The rhythm's rebuild in line: across a call every
                    // register the loop holds would be saved and restored.
                    take_sums(rhythm ? sums_about_pivot<Sums>(cursor.view()) : *r);
                    if (rhythm) since = 0;
                    o[k] = read(s12, s34, pivot, length >= period);
                    if (len - (k + 1) < period - since) {
                        resolve();
                        ++k;
                        open = false;
                        break;
                    }
                    mark = Mark{k + 1, cursor.head, pivot, last, s12, s34, since, length};
                    least = INFINITY;
                    continue;
                }
            }
            o[k] = read(s12, s34, pivot, length >= period);
        }
        cursor.head = static_cast<std::size_t>(at - cursor.slots);
        newest = last;
        if (!open) continue;
        // The stretch is taken back (not cleared, or the input ended in it):
        // the ring holds again the last `period` values of the input before
        // it, the newest before its head.
        k = mark.k;
        cursor.head = mark.head;
        pivot = mark.pivot;
        last = mark.last;
        newest = last;
        s12 = mark.s12;
        s34 = mark.s34;
        since = mark.since;
        length = mark.length;
        resolve();
        std::size_t slot = mark.head, t = mark.k;
        for (std::uint64_t left = period; left > 0;) {
            const double v = x[--t];
            if (!is_finite(v)) continue;
            slot = (slot == 0 ? cursor.cap : slot) - 1;
            cursor.slots[slot] = v;
            --left;
        }
        for (fresh = false; k < len && !fresh;) fresh = counted_row(k++);
    }
    w.values.settle(cursor);
    w.pivot = pivot;
    w.sum1 = lo(s12);
    w.sum2 = hi(s12);
    if constexpr (Sums == 4) {
        w.sum3 = lo(s34);
        w.sum4 = hi(s34);
    }
    w.updates_since_recentre = since;
    if constexpr (Sums == 4) {
        residue.carried2 = _mm_cvtsd_f64(carried);
        residue.carried4 = _mm_cvtsd_f64(_mm_unpackhi_pd(carried, carried));
    }
    w.residue = residue;
    run.last = last;
    run.length = length;
}

// A batch over the state `s` of a class on this window (fields `window` and
// `run`): the class's step while the window fills, then full_window_rows
// (reading powers up to `Reads`, as the step's push) with `read` for the rest.
template <auto Step, int Reads = 2, class S, class Read>
[[gnu::always_inline]] inline void step_then_full_window_rows(S& s, const double* x, double* o, std::size_t len,
                                                              Read read) {
    std::size_t i = 0;
    for (; i < len && !s.window.is_full(); ++i) {
        const std::optional<double> v = Step(s, x[i]);
        o[i] = v ? *v : NO_VALUE;
    }
    if (i < len) full_window_rows<Reads>(s.window, s.run, x + i, o + i, len - i, read);
}

}  // namespace qx
