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
template <class Dev>
void merge_deviations(std::span<const double> s, std::vector<double>& out, double m, Dev&& dev) {
    const std::size_t n = s.size();
    out.resize(n);
    double* o = out.data();
    const double* v = s.data();
    const std::size_t k = count_below_sorted(s, m);
    std::size_t left = k;  // candidates v[left - 1], v[left - 2], ...
    std::size_t right = k;
    std::size_t w = 0;
    if (left > 0 && right < n) {
        double dl = dev(v[left - 1]);
        double dr = dev(v[right]);
        std::int64_t kl = total_order_key(dl);
        std::int64_t kr = total_order_key(dr);
        for (;;) {
            if (kr < kl) {
                o[w++] = dr;
                if (++right == n) break;
                dr = dev(v[right]);
                kr = total_order_key(dr);
            } else {
                o[w++] = dl;
                if (--left == 0) break;
                dl = dev(v[left - 1]);
                kl = total_order_key(dl);
            }
        }
    }
    while (left > 0) o[w++] = dev(v[--left]);
    while (right < n) o[w++] = dev(v[right++]);
}

// abs(v - m) for every v of the ascending slice s (n >= 1), ascending.
void sorted_abs_deviations(std::span<const double> s, std::vector<double>& out, double m);

}  // namespace qx
