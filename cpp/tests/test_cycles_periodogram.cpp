// The autocorrelation periodogram's spectrum runs in a copy built for the
// processor's vector width, four periods to a vector: at every processor
// level, update and batch must give the same doubles. And the size rule of its
// trigonometric table, which Python cannot see.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "check.hpp"
#include "core/simd.hpp"
#include "indicators/cycles/autocorrelation_periodogram.hpp"

using namespace qx;

namespace {

std::vector<double> by_update(AutocorrPeriodogramState s, const std::vector<double>& xs) {
    std::vector<double> out;
    for (double x : xs) {
        const std::optional<double> v = autocorrelation_periodogram_update(s, x);
        out.push_back(v ? *v : NO_VALUE);
    }
    return out;
}

std::vector<double> by_batch(AutocorrPeriodogramState s, const std::vector<double>& xs) {
    std::vector<double> out(xs.size());
    autocorrelation_periodogram_batch(s, xs, out);
    return out;
}

void levels() {
    const std::uint64_t bands[][2] = {{10, 48}, {4, 12}, {4, 19}, {5, 27}, {30, 40}, {4, 258}};
    for (const auto& band : bands) {
        auto made = autocorrelation_periodogram_state_new(band[0], band[1]);
        QX_CHECK(made.ok());
        const AutocorrPeriodogramState fresh = std::move(made).value();
        const std::vector<double> xs = qx::test::walk(band[1] + 200, band[0] * 131 + band[1]);
        std::optional<std::vector<double>> want;
        for (SimdLevel level : qx::test::simd_levels()) {
            const qx::test::SimdLevelGuard forced(level);
            const std::vector<double> u = by_update(fresh, xs);
            const std::vector<double> b = by_batch(fresh, xs);
            QX_CHECK(qx::test::all_same(u, b));
            if (!want) want = u;
            if (!qx::test::all_same(*want, u)) {
                std::fprintf(stderr, "AUTOCORRPGRAM(%llu, %llu) differs at level %d\n", (unsigned long long)band[0],
                             (unsigned long long)band[1], static_cast<int>(level));
                ++qx::test::failures;
            }
        }
    }
}

// The table is built while (max - min + 1) * (max - 2) stays within 65,536 pairs.
void table_limit() {
    const struct {
        std::uint64_t lo, hi;
        bool table;
    } cases[] = {{10, 48, true}, {4, 258, true}, {4, 259, false}, {10, 261, true}, {10, 262, false}, {4, 11, true}};
    for (const auto& c : cases) {
        auto made = autocorrelation_periodogram_state_new(c.lo, c.hi);
        QX_CHECK(made.ok());
        const AutocorrPeriodogramState s = std::move(made).value();
        QX_CHECK(s.has_table() == c.table);
    }
}

}  // namespace

int main() {
    levels();
    table_limit();
    QX_TEST_MAIN_END();
}
