// Native tests of the RSI composites' update routes: the update built for
// fused multiply-add processors and the baseline one give the same bits, and
// both the bits of the batch, through seeding, gaps of NaN and infinities,
// flat runs and an overflowing jump.
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "check.hpp"
#include "core/contract.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/connors_rsi.hpp"
#include "indicators/momentum/derivative_oscillator.hpp"
#include "indicators/momentum/fisher_rsi.hpp"
#include "indicators/momentum/qqe.hpp"
#include "indicators/momentum/stoch_rsi.hpp"

using namespace qx;
using qx::test::all_same;
using qx::test::walk;

namespace {

// Plants the edge cases in a 6000-row walk (seed 11). The first loop puts NaN at rows 3, 10, 17,
// 24, 31 and 38, all inside the seeding. After that a NaN lands every 613 rows from row 500.
// Infinities go at rows 900 and 1300. The difference from row 4000 to row 4001 overflows to -inf.
std::vector<double> input() {
    std::vector<double> x = walk(6000, 11);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t i = 3; i < 40; i += 7) x[i] = nan;  // gaps while seeding
    for (std::size_t i = 500; i < 6000; i += 613) x[i] = nan;
    x[900] = inf;
    x[1300] = -inf;
    for (std::size_t i = 2000; i < 2040; ++i) x[i] = x[1999];  // a flat run
    x[3000] = 0.0;                                             // no return from a zero price
    x[4000] = 1e308;                                           // differences overflow
    x[4001] = -1e308;
    return x;
}

// Takes the state by value, so each call starts from the state it is given. An empty optional
// becomes quiet NaN, so rows without a value still line up with the batch output.
template <class State, class Update>
std::vector<double> stream(State s, const std::vector<double>& x, Update update) {
    std::vector<double> out;
    for (double v : x) {
        const auto r = update(s, v);
        out.push_back(r ? *r : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

template <class Make, class Update, class Batch>
void routes_agree(const char* name, Make make, Update update, Batch batch) {
    const std::vector<double> x = input();
    std::vector<std::vector<double>> streams;
    for (SimdLevel level : qx::test::simd_levels()) {
        // The guard forces the level only for this iteration, so the stream and the batch must
        // both run inside it.
        const qx::test::SimdLevelGuard forced(level);
        streams.push_back(stream(make(), x, update));
        // The batch gets its own fresh state rather than one shared with the stream, so both
        // routes start from the same seed point.
        auto s = make();
        std::vector<double> b(x.size());
        batch(s, x, b);
        if (!all_same(streams.back(), b)) {
            std::fprintf(stderr, "  %s: update and batch differ at level %d\n", name, static_cast<int>(level));
            QX_CHECK(false);
        }
    }
    // Each level's stream is compared with the first level's. With a single level this loop does
    // nothing.
    for (std::size_t k = 1; k < streams.size(); ++k) {
        if (!all_same(streams[0], streams[k])) {
            std::fprintf(stderr, "  %s: update routes differ\n", name);
            QX_CHECK(false);
        }
    }
}

}  // namespace

int main() {
    routes_agree(
        "StochRSI", [] { return stoch_rsi_state_new(14, 14).value(); }, stoch_rsi_update,
        [](auto& s, const auto& x, auto& b) { stoch_rsi_batch(s, x, b); });
    routes_agree(
        "FisherRSI", [] { return fisher_rsi_state_new(14).value(); }, fisher_rsi_update,
        [](auto& s, const auto& x, auto& b) { fisher_rsi_batch(s, x, b); });
    routes_agree(
        "ConnorsRSI", [] { return connors_rsi_state_new(3, 2, 100).value(); }, connors_rsi_update,
        [](auto& s, const auto& x, auto& b) { connors_rsi_batch(s, x, b); });
    // A rank window shorter than the four-lane groups, and one just past them.
    routes_agree(
        "ConnorsRSI short rank", [] { return connors_rsi_state_new(2, 3, 5).value(); }, connors_rsi_update,
        [](auto& s, const auto& x, auto& b) { connors_rsi_batch(s, x, b); });
    routes_agree(
        "ConnorsRSI odd rank", [] { return connors_rsi_state_new(4, 2, 11).value(); }, connors_rsi_update,
        [](auto& s, const auto& x, auto& b) { connors_rsi_batch(s, x, b); });
    routes_agree(
        "DerivativeOscillator", [] { return derivative_oscillator_state_new(14, 5, 3, 9).value(); },
        derivative_oscillator_update, [](auto& s, const auto& x, auto& b) { derivative_oscillator_batch(s, x, b); });
    // QQE's two columns, each against its column of the batch.
    for (std::size_t col : {std::size_t(0), std::size_t(1)}) {
        routes_agree(
            "QQE", [] { return qqe_state_new(14, 5, 4.236).value(); },
            [col](auto& s, double v) -> std::optional<double> {
                const auto r = qqe_update(s, v);
                if (!r) return std::nullopt;
                return (*r)[col];
            },
            [col](auto& s, const auto& x, auto& b) {
                // The batch writes rows of two values side by side, so row i sits at 2i and 2i+1.
                // For example, column 1 of row 3 is read from both[7].
                std::vector<double> both(2 * x.size());
                qqe_batch(s, x, Rows<2>{both});
                for (std::size_t i = 0; i < x.size(); ++i) b[i] = both[2 * i + col];
            });
    }
    QX_TEST_MAIN_END();
}
