#include "core/sorted_deviations.hpp"

#include <algorithm>
#include <cmath>

namespace qx {

std::size_t count_below_sorted(std::span<const double> s, double m) {
    std::size_t i = 0;
    while (i < s.size() && std::isnan(s[i]) && std::signbit(s[i])) ++i;
    const auto it = std::partition_point(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                                         [m](double v) { return v < m; });
    return static_cast<std::size_t>(it - s.begin());
}

void sorted_abs_deviations(std::span<const double> s, std::vector<double>& out, double m) {
    merge_deviations(s, out, m, [m](double v) { return std::fabs(v - m); });
}

}  // namespace qx
