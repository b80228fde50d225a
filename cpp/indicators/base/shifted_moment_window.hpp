// The last `period` values with running power sums of their deviations from a
// pivot: S1 = sum(v - p), S2 = sum((v - p)^2) and, in the four-sum form,
// S3 = sum((v - p)^3) and S4 = sum((v - p)^4). The pivot is the first value
// pushed; every `period` pushes it moves to the window mean and every sum is
// rebuilt from the values, which bounds the drift of the running additions and
// subtractions and clears whatever an overflow left in them. Sums about a pivot
// near the data keep the variance of values far from zero from cancelling away.
// A huge value that was in the window at such a re-centre leaves the pivot far
// from the values that stay; when it leaves, the window re-centres at once
// (strands_pivot, core/running_sum.hpp) without moving the rhythm.
//
// Variance, ZScore and CoefficientOfVariation read the two-sum form, Skewness
// and Kurtosis the four-sum form; the return-based volatility estimators keep
// their sample variance on the two-sum form. The push order and the rebuild
// rhythm fix the low-order bits of every result that reads the sums.
#pragma once
#include <cstdint>

#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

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

    ShiftedMomentWindow() = default;
    // `period` >= 1, validated by the owner; the ring's storage is reserved
    // here (std::bad_alloc when it cannot be).
    explicit ShiftedMomentWindow(std::uint64_t n) : values(n), period(n) {}

    std::size_t size() const { return values.size(); }
    bool is_full() const { return values.size() == period; }
    bool empty() const { return values.size() == 0; }

    // The oldest value leaves a full window, x joins (fixing the pivot on the
    // first push), and the sums are rebuilt once `period` values have been
    // pushed since the last rebuild: the first rebuild falls on the push that
    // fills the window. Between those, a value leaving that strands the pivot
    // rebuilds the sums as well, the count left as it is.
    [[gnu::always_inline]] void push(double x) {
        double gone;
        const bool left = add(x, gone);
        if (++updates_since_recentre >= period)
            recentre();
        else if (left && may_strand_pivot(gone, x, values.oldest())) [[unlikely]]
            recentre_if_stranded(gone, x);
    }

    // push without the rebuild test; the counter still counts. For an owner
    // whose first rebuild comes one push after its window is full.
    [[gnu::always_inline]] void push_counting_only(double x) {
        double gone;
        add(x, gone);
        ++updates_since_recentre;
    }

    // The mean (values from 0.0, oldest first, over their count) becomes the
    // pivot and every sum is summed again from 0.0 against it.
    [[gnu::noinline]] void recentre() {
        rebuild();
        updates_since_recentre = 0;
    }

    // The rebuild of recentre when `gone`, which has just left, strands the
    // pivot (`newest` just arrived); the rhythm's count stays.
    [[gnu::noinline, gnu::cold]] void recentre_if_stranded(double gone, double newest) {
        if (strands_pivot(gone, newest, values.view())) rebuild();
    }

    // Empties the ring (its storage stays), clears the pivot, the sums and the counter.
    void clear() {
        values.clear();
        pivot = 0.0;
        pivot_set = false;
        sum1 = sum2 = sum3 = sum4 = 0.0;
        updates_since_recentre = 0;
    }

private:
    // The mean (values from 0.0, oldest first, over their count) becomes the
    // pivot and every sum is summed again from 0.0 against it. A flat window
    // takes its value itself (n equal values summed and divided need not give
    // it back), so that every sum is exactly 0 and stays so while it is flat.
    [[gnu::always_inline]] void rebuild() {
        double total = 0.0;
        const double first = values.oldest();
        bool flat = true;
        values.for_each([&](double v) {
            total = total + v;
            flat = flat & (v == first);
        });
        const double mean = flat ? first : total / static_cast<double>(values.size());
        double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
        values.for_each([&](double v) {
            const double d = v - mean;
            const double dd = d * d;
            s1 = s1 + d;
            s2 = s2 + dd;
            if constexpr (Sums == 4) {
                s3 = s3 + d * dd;
                s4 = s4 + dd * dd;
            }
        });
        pivot = mean;
        pivot_set = true;
        sum1 = s1;
        sum2 = s2;
        sum3 = s3;
        sum4 = s4;
    }

    // Returns whether a value left (stored in `gone`).
    [[gnu::always_inline]] bool add(double x, double& gone) {
        const bool left = values.push(x, gone);
        if (left) {
            const double d = gone - pivot;
            const double dd = d * d;
            sum1 = sum1 - d;
            sum2 = sum2 - dd;
            if constexpr (Sums == 4) {
                sum3 = sum3 - dd * d;
                sum4 = sum4 - dd * dd;
            }
        }
        if (!pivot_set) [[unlikely]] {
            pivot = x;
            pivot_set = true;
        }
        const double d = x - pivot;
        const double dd = d * d;
        sum1 = sum1 + d;
        sum2 = sum2 + dd;
        if constexpr (Sums == 4) {
            sum3 = sum3 + d * dd;
            sum4 = sum4 + dd * dd;
        }
        return left;
    }
};

}  // namespace qx
