// Native checks of the swing tracker's internals that no Python class shows:
// the reversal thresholds, the index each pivot carries, the drop of the oldest
// pivot, and the tolerance equality.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "check.hpp"
#include "indicators/chart_patterns/swing_tracker.hpp"

using qx::approx_equal;
using qx::SwingTracker;
using qx::swing_tracker;
using qx::update_swing;

namespace {

// Feeds (high, low) bars; the flags update_swing gave.
std::vector<bool> feed(SwingTracker& t, std::initializer_list<std::pair<double, double>> bars) {
    std::vector<bool> out;
    for (auto [h, l] : bars) out.push_back(update_swing(t, h, l));
    return out;
}

void test_thresholds() {
    // Rising to 100: a low of exactly 95 reverses, 95.01 does not.
    {
        SwingTracker t = swing_tracker(3);
        QX_CHECK((feed(t, {{100, 99}, {99, 95.01}, {99, 95}}) == std::vector<bool>{false, false, true}));
        QX_CHECK(t.count == 1 && t.pivots[0].price == 100 && t.pivots[0].kind == 1.0 && t.pivots[0].index == 0);
        QX_CHECK(t.direction == -1.0 && t.extreme == 95 && t.extreme_index == 2);
        // Falling from 95 (0.05 + 1 rounds to 1.05): a high of 99.75 reverses.
        QX_CHECK((feed(t, {{99.74, 96}, {99.75, 96}}) == std::vector<bool>{false, true}));
        QX_CHECK(t.count == 2 && t.pivots[1].price == 95 && t.pivots[1].kind == -1.0 && t.pivots[1].index == 2);
        QX_CHECK(t.extreme == 99.75 && t.extreme_index == 4);
    }
    // (1 - 0.05) x 3 = 2.8499999999999996: a low of 2.85 stays above it.
    {
        SwingTracker t = swing_tracker(3);
        QX_CHECK((feed(t, {{3, 2.9}, {3, 2.85}}) == std::vector<bool>{false, false}));
        QX_CHECK((feed(t, {{2.9, 2.8499999999999996}}) == std::vector<bool>{true}));
    }
    // With the extreme at 101 the threshold is 95.94999999999999.
    {
        SwingTracker t = swing_tracker(3);
        QX_CHECK((feed(t, {{101, 100}, {100, 95.95}, {100, 95.94999999999999}}) ==
                  std::vector<bool>{false, false, true}));
    }
}

void test_extension_and_equal_extreme() {
    // A new high only extends the swing, however low the bar runs; the
    // reversal then needs 0.95 x 120 = 114.
    SwingTracker t = swing_tracker(3);
    QX_CHECK((feed(t, {{100, 99}, {120, 50}, {119, 114.01}, {120, 115}}) ==
              std::vector<bool>{false, false, false, false}));
    QX_CHECK(t.extreme == 120 && t.extreme_index == 1);  // the equal high moved nothing
    // An equal high is still tested for a reversal.
    QX_CHECK((feed(t, {{120, 114}}) == std::vector<bool>{true}));
    QX_CHECK(t.pivots[0].index == 1 && t.extreme_index == 4 && t.bar_count == 5);
}

void test_rising_never_confirms() {
    SwingTracker t = swing_tracker(2);
    for (int i = 0; i < 1000; ++i) QX_CHECK(!update_swing(t, 100.0 + i, 1.0));
    QX_CHECK(t.count == 0);
}

void test_zero_prices_and_drop() {
    // Every bar after the first confirms; the list keeps the newest max_pivots.
    SwingTracker t = swing_tracker(3);
    QX_CHECK(!update_swing(t, 0.0, 0.0));
    for (int i = 1; i <= 6; ++i) QX_CHECK(update_swing(t, 0.0, 0.0));
    QX_CHECK(t.count == 3);
    // Pivots 4, 5, 6 (bar indices 3, 4, 5) remain; 4 was a low, so they read -1, +1, -1.
    QX_CHECK(t.pivots[0].index == 3 && t.pivots[1].index == 4 && t.pivots[2].index == 5);
    QX_CHECK(t.pivots[0].kind == -1.0 && t.pivots[1].kind == 1.0 && t.pivots[2].kind == -1.0);
    t.reset();
    QX_CHECK(!t.started && t.count == 0 && t.bar_count == 0 && t.max_pivots == 3 && t.fraction == 0.05);
    QX_CHECK(!update_swing(t, 0.0, 0.0) && update_swing(t, 0.0, 0.0) && t.pivots[0].kind == 1.0);
}

void test_approx_equal() {
    const double NAN_ = std::numeric_limits<double>::quiet_NaN();
    const double INF = std::numeric_limits<double>::infinity();
    QX_CHECK(approx_equal(200, 194, 0.03) && !approx_equal(200, 193.9, 0.03));
    QX_CHECK(approx_equal(0.0, 0.0, 0.03) && approx_equal(0.0, -0.0, 0.0));
    // The floor: two tiny values whose difference is within tol x the smallest normal.
    QX_CHECK(approx_equal(0.0, 1e-310, 1.0) && !approx_equal(0.0, 1e-307, 0.5));
    // A NaN magnitude is passed over, a NaN difference is never equal.
    QX_CHECK(!approx_equal(NAN_, 1.0, 0.5) && !approx_equal(1.0, NAN_, 1e300));
    QX_CHECK(!approx_equal(INF, INF, 1.0) && !approx_equal(1e308, -1e308, 0.5));
}

}  // namespace

int main() {
    test_thresholds();
    test_extension_and_equal_extreme();
    test_rising_never_confirms();
    test_zero_prices_and_drop();
    test_approx_equal();
    QX_TEST_MAIN_END();
}
