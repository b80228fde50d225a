#include "core/sorted_deviations.hpp"

#include <algorithm>
#include <cmath>

#include "core/simd_count.hpp"

namespace qx {

std::size_t count_below_sorted(std::span<const double> s, double m) {
    // Negative NaNs come first and never compare below: the split is the
    // position after them and the values below m.
    std::size_t i = 0;
    while (i < s.size() && std::isnan(s[i]) && std::signbit(s[i])) ++i;
    // Short windows count with vector compares rather than search with a
    // branch per step.
    if (s.size() - i <= 64) return i + count_below(s.data() + i, s.size() - i, m);
    const auto it = std::partition_point(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                                         [m](double v) { return v < m; });
    return static_cast<std::size_t>(it - s.begin());
}

void sorted_abs_deviations(std::span<const double> s, std::vector<double>& out, double m) {
    merge_deviations(s, out, m, [m](double v) { return std::fabs(v - m); });
}

}  // namespace qx
