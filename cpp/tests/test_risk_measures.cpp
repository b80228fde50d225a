// Native checks of the risk measures where Python cannot reach: a sorted
// window whose ascending half went stale and was sorted again, and the
// drawdown duration's saturation at the top of its count.
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "check.hpp"
#include "core/sorted_window.hpp"
#include "indicators/risk/drawdown.hpp"

using qx::SortedWindow;
using qx::test::same_bits;

namespace {

// Stale stretches of every length, then rebuilt: the ascending half equals a
// window that was kept sorted all along, signed zeros and repeats included.
void test_rebuild_sorted() {
    std::mt19937_64 rng(17);
    const double pool[] = {-0.0, 0.0, 1.0, -1.0, 2.5, -2.5, 1e300, -1e-300};
    for (std::size_t period : {1u, 2u, 5u, 33u, 70u}) {
        SortedWindow kept(period), stale(period);
        bool sorted = true;
        for (int i = 0; i < 3000; ++i) {
            const double x = pool[rng() % 8] * (rng() % 3 == 0 ? 1.0 : 0.5);
            kept.push(x);
            if (rng() % 4 == 0) sorted = false;  // stale from here
            if (sorted)
                stale.push(x);
            else
                stale.push_arrival_only(x);
            if (!sorted && rng() % 5 == 0) {
                stale.rebuild_sorted();
                sorted = true;
            }
            if (!sorted) continue;
            const auto a = kept.values(), b = stale.values();
            QX_CHECK(a.size() == b.size());
            for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) QX_CHECK(same_bits(a[k], b[k]));
        }
    }
}

void test_duration_saturates() {
    auto s = qx::drawdown_duration_state_new().value();
    QX_CHECK(*qx::drawdown_duration_update(s, 10.0) == 0);
    s.below = std::numeric_limits<std::uint32_t>::max() - 1;
    QX_CHECK(*qx::drawdown_duration_update(s, 9.0) == std::numeric_limits<std::uint32_t>::max());
    QX_CHECK(*qx::drawdown_duration_update(s, 8.0) == std::numeric_limits<std::uint32_t>::max());
    QX_CHECK(*qx::drawdown_duration_update(s, 10.0) == 0);
}

}  // namespace

int main() {
    test_rebuild_sorted();
    test_duration_saturates();
    QX_TEST_MAIN_END();
}
