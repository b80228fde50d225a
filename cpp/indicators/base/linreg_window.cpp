/*
 * Rebuilds a regression window's sums about the mean of its values, then restarts the count of
 * values accepted since a rebuild.
 */
#include "indicators/base/linreg_window.hpp"

namespace qx {

void linreg_recentre(LinRegWindow& w) {
    // take also resets the carried squares to the rebuild's own and recomputes the residue floor
    // for the new pivot.
    w.take(detail::linreg_sums_about_mean(w.values));
    // The next scheduled rebuild then falls `period` accepted values later.
    w.since_recentre = 0;
}

}  // namespace qx
