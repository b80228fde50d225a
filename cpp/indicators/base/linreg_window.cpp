#include "indicators/base/linreg_window.hpp"

namespace qx {

void linreg_recentre(LinRegWindow& w) {
    double total = 0.0;
    w.values.for_each([&](double v) { total = total + v; });
    const double mean = total / static_cast<double>(w.values.size());
    double sy = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    double i = 0.0;
    w.values.for_each([&](double v) {
        const double d = v - mean;
        sy = sy + d;
        sxy = sxy + i * d;
        syy = syy + d * d;
        i = i + 1.0;
    });
    w.pivot = mean;
    w.sum_y = sy;
    w.sum_xy = sxy;
    w.sum_yy = syy;
    w.since_recentre = 0;
}

}  // namespace qx
