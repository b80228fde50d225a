// The column batches of the volume classes against their per-row steps, bit
// for bit, at every processor level: the block route (core/candle_column_route.hpp)
// and the classes' own routes (VWAP's packed divisions, VolumeOscillator and
// VolumeWeightedMacd over their averages' batches), over lengths around the block edges, zero volumes,
// a batch continuing from the state the first left, and a bad row past the
// first block.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "candle_fixture.hpp"
#include "check.hpp"
#include "core/candle.hpp"
#include "core/candle_column_route.hpp"
#include "core/simd.hpp"
#include "indicators/volume/force_index.hpp"
#include "indicators/volume/klinger.hpp"
#include "indicators/volume/volume_oscillators.hpp"
#include "indicators/volume/vwap.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Hlcv {
    std::vector<double> h, l, c, v;
    std::size_t size() const { return c.size(); }
    Candle at(std::size_t i) const { return {c[i], h[i], l[i], c[i], v[i], 0}; }
};

// Valid candles around a walk; a tenth of the volumes are zero, and the
// first rows have none, so the VWAP's readiness turns inside a batch.
Hlcv columns(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto mid = qx::test::walk(n, seed, 100.0, 1.0);
    Hlcv k;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = mid[i];
        k.c.push_back(c);
        k.h.push_back(c + u(rng));
        k.l.push_back(c - u(rng));
        k.v.push_back(i < 3 || u(rng) < 0.1 ? 0.0 : std::floor(u(rng) * 1000.0));
    }
    return k;
}

constexpr std::size_t LENGTHS[] = {0, 1, 2, 3, 5, 1023, 1024, 1025, 2051, 4100};

template <class S, class R>
std::vector<double> flatten(const std::vector<std::optional<R>>& rows, std::size_t width) {
    std::vector<double> v;
    for (const auto& r : rows) {
        for (std::size_t j = 0; j < width; ++j) {
            if constexpr (std::is_same_v<R, double>) v.push_back(r ? *r : NaN);
            else v.push_back(r ? (*r)[j] : NaN);
        }
    }
    return v;
}

// `batch(state, cols, out)` over two pieces against the step over every row.
template <class S, class Step, class Batch>
void check_route(const char* name, S fresh, Step step, Batch batch, std::size_t width) {
    for (std::size_t n : LENGTHS) {
        const Hlcv k = columns(n, 1000 + n);
        S a = fresh, b = fresh;
        using R = typename std::invoke_result_t<Step, S&, const Candle&>::value_type;
        std::vector<std::optional<R>> want;
        for (std::size_t i = 0; i < n; ++i) want.push_back(step(a, k.at(i)));
        std::vector<double> got(n * width, qx::test::untouched());
        const std::size_t cut = n / 3;
        for (auto [from, to] : {std::pair{std::size_t{0}, cut}, std::pair{cut, n}}) {
            const Status st = batch(b, k, from, to, std::span<double>(got).subspan(from * width, (to - from) * width));
            QX_CHECK(!st.failed());
        }
        if (!qx::test::all_same(got, flatten<S>(want, width))) {
            std::fprintf(stderr, "%s: n = %zu\n", name, n);
            ++qx::test::failures;
        }
        // The states agree: one more row gives the same.
        const Candle next{101.0, 102.0, 99.0, 101.0, 5.0, 0};
        const auto x = step(a, next), y = step(b, next);
        QX_CHECK(x.has_value() == y.has_value());
        if (x && y) QX_CHECK(qx::test::all_same(flatten<S>(std::vector{x}, width), flatten<S>(std::vector{y}, width)));
    }
    // A bad volume in the third block: the rows before it applied, the error reported.
    const Hlcv k = columns(3000, 7);
    Hlcv bad = k;
    bad.v[2500] = -1.0;
    S a = fresh, b = fresh;
    std::vector<double> got(3000 * width, qx::test::untouched());
    const Status st = batch(b, bad, 0, 3000, std::span<double>(got));
    QX_CHECK(qx::test::same_text(qx::test::error_text(st), candle_msg::VOLUME_NON_NEGATIVE));
    for (std::size_t i = 0; i < 2500; ++i) step(a, k.at(i));
    const Candle next{101.0, 102.0, 99.0, 101.0, 5.0, 0};
    const auto x = step(a, next), y = step(b, next);
    QX_CHECK(x.has_value() == y.has_value());
    if (x && y) QX_CHECK(qx::test::all_same(flatten<S>(std::vector{x}, width), flatten<S>(std::vector{y}, width)));
}

std::span<const double> part(const std::vector<double>& v, std::size_t from, std::size_t to) {
    return std::span<const double>(v).subspan(from, to - from);
}

void routes() {
    for (SimdLevel level : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(level);
        check_route(
            "VWAP", vwap_state_new().value(), vwap_update,
            [](VwapState& s, const Hlcv& k, std::size_t a, std::size_t b, std::span<double> out) {
                return vwap_column_batch(s, part(k.h, a, b), part(k.l, a, b), part(k.c, a, b), part(k.v, a, b), out);
            },
            1);
        check_route(
            "ForceIndex", force_index_state_new(3).value(), force_index_update,
            [](ForceIndexState& s, const Hlcv& k, std::size_t a, std::size_t b, std::span<double> out) {
                return column_batch_of<Columns::CloseVolume, &force_index_update>()(s, part(k.c, a, b),
                                                                                    part(k.v, a, b), out);
            },
            1);
        check_route(
            "VolumeWeightedMacd", volume_weighted_macd_state_new(2, 5, 3).value(), volume_weighted_macd_update,
            [](VolumeWeightedMacdState& s, const Hlcv& k, std::size_t a, std::size_t b, std::span<double> out) {
                return volume_weighted_macd_column_batch(s, part(k.c, a, b), part(k.v, a, b), Rows<3>{out});
            },
            3);
        check_route(
            "KVO", kvo_state_new(2, 5).value(), kvo_update,
            [](KvoState& s, const Hlcv& k, std::size_t a, std::size_t b, std::span<double> out) {
                return column_batch_of<Columns::HighLowCloseVolume, &kvo_update>()(
                    s, part(k.h, a, b), part(k.l, a, b), part(k.c, a, b), part(k.v, a, b), out);
            },
            1);
        check_route(
            "VolumeOscillator", volume_oscillator_state_new(2, 5).value(), volume_oscillator_update,
            [](VolumeOscillatorState& s, const Hlcv& k, std::size_t a, std::size_t b, std::span<double> out) {
                return volume_oscillator_column_batch(s, part(k.v, a, b), out);
            },
            1);
    }
}

}  // namespace

int main() {
    routes();
    QX_TEST_MAIN_END();
}
