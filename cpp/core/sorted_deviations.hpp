// Deviations of an ascending window from a centre, themselves in ascending
// order, without sorting: the values closest to the centre sit on either side
// of the split point, so a merge walking outward from it meets the deviations
// smallest first. Median absolute deviations, MAD-based bands and the
// deviation quantiles of the statistics family read their quantiles from it.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/sorted_window.hpp"

namespace qx {

// Number of values of an ascending (total order) slice strictly below m by
// ordinary comparison. Negative NaNs, which the total order puts first, never
// compare below anything; past them the comparison is monotone.
std::size_t count_below_sorted(std::span<const double> s, double m);

// Fills `out` (cleared first; its storage grows only when short) with dev(v)
// for every v of the ascending slice s, in ascending total order, where dev
// grows as v moves away from m on either side. Split k: the values below m.
// Left candidates s[k-1], s[k-2], ..., right candidates s[k], s[k+1], ...;
// the right one is taken when its deviation is strictly smaller under the
// total order, else the left one; when a side runs out the other follows.
// With `count` below the slice's length only the `count` smallest are made
// (for readers that need a quantile of them, not the whole list).
template <class Dev>
void merge_deviations(std::span<const double> s, std::vector<double>& out, double m, Dev&& dev,
                      std::size_t count = SIZE_MAX) {
    const std::size_t n = s.size() < count ? s.size() : count;
    out.resize(n);
    double* o = out.data();
    const double* v = s.data();
    const std::size_t k = count_below_sorted(s, m);
    std::size_t left = k;  // candidates v[left - 1], v[left - 2], ...
    std::size_t right = k;
    const std::size_t len = s.size();
    std::size_t w = 0;
    if (w < n && left > 0 && right < len) {
        double dl = dev(v[left - 1]);
        double dr = dev(v[right]);
        std::int64_t kl = total_order_key(dl);
        std::int64_t kr = total_order_key(dr);
        for (;;) {
            if (kr < kl) {
                o[w++] = dr;
                if (w == n || ++right == len) break;
                dr = dev(v[right]);
                kr = total_order_key(dr);
            } else {
                o[w++] = dl;
                if (w == n || --left == 0) break;
                dl = dev(v[left - 1]);
                kl = total_order_key(dl);
            }
        }
    }
    while (w < n && left > 0) o[w++] = dev(v[--left]);
    while (w < n && right < len) o[w++] = dev(v[right++]);
}

// The interpolated quantile at fraction q of an ascending list of n values of
// which only the first ones are held: exactly sorted_quantile's result on the
// whole list, for a prefix that reaches the two values it reads (position
// floor((n - 1) * q) and the next; quantile_prefix_length gives how many).
inline std::size_t quantile_prefix_length(std::size_t n, double q) {
    if (n <= 1) return n;
    const std::size_t i = saturating_index(std::floor(static_cast<double>(n - 1) * q));
    return i >= n - 1 ? n : i + 2;
}
inline double quantile_of_prefix(const double* s, std::size_t n, double q) {
    if (n == 1) return s[0];
    const std::size_t c = n - 1;
    const double pos = static_cast<double>(c) * q;
    const double f = std::floor(pos);
    const std::size_t i = saturating_index(f);
    if (i >= c) return s[c];
    const double gap = s[i + 1] - s[i];
    const double part = gap * (pos - f);
    return part + s[i];
}

// abs(v - m) for every v of the ascending slice s (n >= 1), ascending.
void sorted_abs_deviations(std::span<const double> s, std::vector<double>& out, double m);

}  // namespace qx
