// Deviations of an ascending window from a centre, themselves in ascending
// order, without sorting: the values closest to the centre sit on either side
// of the split point, so a merge walking outward from it meets the deviations
// smallest first. Median absolute deviations, MAD-based bands and the
// deviation quantiles of the statistics family read their quantiles from it.
#pragma once
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/sorted_window.hpp"

namespace qx {

// The split of an ascending (total order) slice at m: the position after the
// values strictly below m by ordinary comparison. Negative NaNs, which the
// total order puts first and which compare below nothing, stay on the far
// side of the values below m, so both runs from the split are ascending;
// without them (every finite window) this is the count of values below m.
std::size_t count_below_sorted(std::span<const double> s, double m);

// Fills `out` (cleared first; its storage grows only when short) with dev(v)
// for every v of the ascending slice s, in ascending total order, where dev
// grows as v moves away from m on either side. Split k: the values below m.
// Left candidates s[k-1], s[k-2], ..., right candidates s[k], s[k+1], ...;
// the right one is taken when its deviation is strictly smaller under the
// total order, else the left one; when a side runs out the other follows.
template <class Dev>
void merge_deviations(std::span<const double> s, std::vector<double>& out, double m, Dev&& dev) {
    const std::size_t len = s.size();
    const std::size_t n = len;
    out.resize(n);
    if (n == 0) return;
    double* o = out.data();
    const double* v = s.data();
    std::size_t left = count_below_sorted(s, m);  // candidates v[left - 1], v[left - 2], ...
    std::size_t right = left;                     // candidates v[right], v[right + 1], ...
    // Without branches on the data: both candidates are formed every step
    // (an exhausted side reads a valid slot and is ranked last), the choice
    // is a select and one side advances by it. No deviation ranks last in
    // the total order's keys, so a live side always wins over an exhausted
    // one.
    constexpr std::int64_t LAST = INT64_MAX;
    for (std::size_t w = 0; w < n; ++w) {
        const double dl = dev(v[left != 0 ? left - 1 : 0]);
        const double dr = dev(v[right < len ? right : len - 1]);
        const std::int64_t kl = left != 0 ? total_order_key(dl) : LAST;
        const std::int64_t kr = right < len ? total_order_key(dr) : LAST;
        // All ones when the right one is taken; integer blends, so the
        // compiler keeps the choice a select rather than a branch.
        const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(kr < kl);
        const std::uint64_t bits = (std::bit_cast<std::uint64_t>(dl) & ~mask) | (std::bit_cast<std::uint64_t>(dr) & mask);
        o[w] = std::bit_cast<double>(bits);
        right += static_cast<std::size_t>(mask & 1);
        left -= static_cast<std::size_t>(~mask & 1);
    }
}

// The k-th and (k+1)-th smallest (from 0) of the deviations merge_deviations
// would list, without listing them: the values below the split, nearest
// first, and those from it on are two ascending runs; the k-th smallest of
// two ascending runs is found by halving how many of it come from the first
// run, and the next one is the smaller of the two runs' next values. Equal
// keys are identical doubles, so which run an equal value is taken from never
// changes a value. `split` is count_below_sorted(s, m); k < s.size(); when
// k is the last rank the second value repeats the first.
struct DeviationPair {
    double kth;
    double next;
};
template <class Dev>
DeviationPair deviation_pair(std::span<const double> s, std::size_t split, Dev&& dev, std::size_t k) {
    const double* v = s.data();
    const std::size_t a = split;             // A[t] = dev(v[split - 1 - t])
    const std::size_t b = s.size() - split;  // B[t] = dev(v[split + t])
    const auto A = [&](std::size_t t) { return total_order_key(dev(v[split - 1 - t])); };
    const auto B = [&](std::size_t t) { return total_order_key(dev(v[split + t])); };
    // i values from A and j = k + 1 - i from B make the k + 1 smallest: the
    // least i with B[j - 1] <= A[i] (or with either run used up). Inside the
    // loop i < a and j >= 1. The halving step is written as selects: its
    // direction is data and would mispredict as a branch.
    std::size_t lo = k + 1 > b ? k + 1 - b : 0;
    std::size_t hi = k + 1 < a ? k + 1 : a;
    while (lo < hi) {
        const std::size_t i = lo + (hi - lo) / 2;
        const std::size_t j = k + 1 - i;
        const bool more = B(j - 1) > A(i);
        lo = more ? i + 1 : lo;
        hi = more ? hi : i;
    }
    const std::size_t j = k + 1 - lo;
    // The larger of the last ones taken from each run, then the smaller of
    // the first ones left in each.
    const auto larger = [](double x, double y) { return total_order_key(x) < total_order_key(y) ? y : x; };
    const double kth = lo == 0   ? dev(v[split + j - 1])
                       : j == 0 ? dev(v[split - lo])
                                : larger(dev(v[split - lo]), dev(v[split + j - 1]));
    if (lo == a && j == b) return {kth, kth};
    if (lo == a) return {kth, dev(v[split + j])};
    if (j == b) return {kth, dev(v[split - 1 - lo])};
    const double x = dev(v[split - 1 - lo]);
    const double y = dev(v[split + j]);
    return {kth, total_order_key(y) < total_order_key(x) ? y : x};
}

// The interpolated quantile at fraction q of an ascending list of n >= 1
// values of which `pair(i)` gives the i-th and (i+1)-th (a DeviationPair):
// exactly sorted_quantile's arithmetic, reading only what it needs.
template <class Pair>
double quantile_by_rank(std::size_t n, double q, Pair&& pair) {
    if (n == 1) return pair(0).kth;
    const std::size_t c = n - 1;
    const double pos = static_cast<double>(c) * q;
    const double f = std::floor(pos);
    const std::size_t i = saturating_index(f);
    if (i >= c) return pair(c).kth;
    const DeviationPair p = pair(i);
    const double gap = p.next - p.kth;
    const double part = gap * (pos - f);
    return part + p.kth;
}

// abs(v - m) for every v of the ascending slice s (n >= 1), ascending.
void sorted_abs_deviations(std::span<const double> s, std::vector<double>& out, double m);

}  // namespace qx
