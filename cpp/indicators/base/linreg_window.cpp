#include "indicators/base/linreg_window.hpp"

namespace qx {

void linreg_recentre(LinRegWindow& w) {
    const LinRegSums r = detail::linreg_sums_about_mean(w.values);
    w.pivot = r.pivot;
    w.sum_y = r.sum_y;
    w.sum_xy = r.sum_xy;
    w.sum_yy = r.sum_yy;
    w.since_recentre = 0;
}

}  // namespace qx
