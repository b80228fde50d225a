// Native tests of the exact batch routes of the regression oscillators at
// every processor level the machine has (Python reaches only the machine's
// own): the projection oscillator's column route (four rows per vector) and
// Inertia's loop built with the fused multiply-add instruction against the
// per-element step, bit for bit, from fresh and from part-way states, with a
// bad row part-way; and DPO's fresh route, whose gate stops at a block that
// holds a NaN, with the state it writes back continued by the step.
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "check.hpp"
#include "core/candle.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/dpo.hpp"
#include "indicators/momentum/inertia.hpp"
#include "indicators/momentum/projection_oscillator.hpp"

using namespace qx;
using qx::test::same_bits;
using qx::test::walk;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
bool same_row(std::optional<double> a, double b) { return a ? same_bits(*a, b) : std::isnan(b); }

struct Columns4 {
    std::vector<double> open, high, low, close;
};

// Valid candles around a walk; range 0 now and then (flat bands).
Columns4 make_candles(std::size_t n, std::uint64_t seed) {
    const std::vector<double> c = walk(n, seed, 100.0, 1.0);
    const std::vector<double> u = walk(n, seed + 1, 0.0, 0.4);
    Columns4 k;
    double prev = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double o = prev;
        const double cl = c[i];
        const double flat = i % 97 == 5;
        const double hi = flat ? cl : std::fmax(o, cl) + std::fabs(u[i]);
        const double lo = flat ? cl : std::fmin(o, cl) - std::fabs(u[(i * 7) % n]);
        k.open.push_back(flat ? cl : o);
        k.high.push_back(hi);
        k.low.push_back(lo);
        k.close.push_back(cl);
        prev = cl;
    }
    return k;
}

Candle at(const Columns4& k, std::size_t i) { return {k.open[i], k.high[i], k.low[i], k.close[i], 0.0, 0}; }

// Runs `batch` over rows [from, to) of the columns on `st` and the step on
// `ref` over the same rows; both outputs must agree bit for bit, and so must
// the continuation by the step afterwards.
template <class S, class Batch, class Step>
void compare(const char* what, S st, S ref, const Columns4& k, std::size_t from, std::size_t to, Batch batch,
             Step step, bool want_ok = true) {
    std::vector<double> out(to - from);
    const Status r = batch(st, k, from, to, std::span<double>(out));
    QX_CHECK(r.failed() != want_ok);
    const std::size_t applied = want_ok ? to - from : to - from - 1;  // the bad row is the last one
    for (std::size_t i = 0; i < applied; ++i) {
        if (!same_row(step(ref, at(k, from + i)), out[i])) {
            std::fprintf(stderr, "%s: row %zu at level %d\n", what, from + i, static_cast<int>(simd_level()));
            ++qx::test::failures;
            return;
        }
    }
    for (std::size_t i = 0; i < 300; ++i) {
        const Candle c = at(k, (to + i) % k.close.size());
        const auto a = step(st, c);
        const auto b = step(ref, c);
        if (a.has_value() != b.has_value() || (a && !same_bits(*a, *b))) {
            std::fprintf(stderr, "%s: continuation row %zu at level %d\n", what, i, static_cast<int>(simd_level()));
            ++qx::test::failures;
            return;
        }
    }
}

void projection_route() {
    const Columns4 k = make_candles(3000, 5);
    Columns4 bad = k;
    bad.close[1234] = bad.high[1234] + 1.0;  // close above high
    auto batch = [](ProjectionOscillatorState& s, const Columns4& c, std::size_t a, std::size_t b,
                    std::span<double> out) {
        auto sub = [&](const std::vector<double>& v) { return std::span<const double>(v).subspan(a, b - a); };
        return projection_oscillator_batch(s, sub(c.high), sub(c.low), sub(c.close), out);
    };
    for (SimdLevel lv : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        for (std::uint64_t p : {2u, 3u, 4u, 5u, 14u, 33u, 1000u}) {
            const ProjectionOscillatorState fresh = projection_oscillator_state_new(p).value();
            compare("projection fresh", fresh, fresh, k, 0, 3000, batch, projection_oscillator_update);
            compare("projection short", fresh, fresh, k, 0, p + 2, batch, projection_oscillator_update);
            compare("projection bad row", fresh, fresh, bad, 0, 1235, batch, projection_oscillator_update, false);
            ProjectionOscillatorState part = fresh;
            for (std::size_t i = 0; i < 7; ++i) projection_oscillator_update(part, at(k, i));
            compare("projection part-way", part, part, k, 7, 3000, batch, projection_oscillator_update);
        }
    }
}

void inertia_route() {
    const Columns4 k = make_candles(4000, 8);
    Columns4 bad = k;
    bad.low[2500] = NaN;
    auto batch = [](InertiaState& s, const Columns4& c, std::size_t a, std::size_t b, std::span<double> out) {
        auto sub = [&](const std::vector<double>& v) { return std::span<const double>(v).subspan(a, b - a); };
        return inertia_batch(s, sub(c.open), sub(c.high), sub(c.low), sub(c.close), out);
    };
    for (SimdLevel lv : qx::test::simd_levels()) {
        const qx::test::SimdLevelGuard forced(lv);
        for (auto [r, l] : {std::pair<std::uint64_t, std::uint64_t>{14, 20}, {2, 2}, {3, 7}, {50, 3}}) {
            const InertiaState fresh = inertia_state_new(r, l).value();
            compare("inertia", fresh, fresh, k, 0, 4000, batch, inertia_update);
            compare("inertia bad row", fresh, fresh, bad, 0, 2501, batch, inertia_update, false);
        }
    }
}

void dpo_route() {
    std::vector<double> xs = walk(10000, 3, 50.0, 1.0);
    for (std::size_t at_nan : {std::size_t(0), std::size_t(5), std::size_t(5000), std::size_t(9999), xs.size()}) {
        std::vector<double> in = xs;
        if (at_nan < in.size()) in[at_nan] = NaN;
        for (std::uint64_t p : {1u, 2u, 3u, 4u, 7u, 20u, 257u, 4096u}) {
            DpoState a = dpo_state_new(p).value();
            DpoState b = a;
            std::vector<double> out(in.size());
            dpo_batch(a, in, out);
            bool ok = true;
            for (std::size_t i = 0; i < in.size() && ok; ++i) ok = same_row(dpo_update(b, in[i]), out[i]);
            for (double x : walk(500, 4, in.back() == in.back() ? in.back() : 50.0, 1.0)) {
                const auto u = dpo_update(a, x);
                const auto v = dpo_update(b, x);
                ok = ok && u.has_value() == v.has_value() && (!u || same_bits(*u, *v));
            }
            ok = ok && a.value.has_value() == b.value.has_value() && (!a.value || same_bits(*a.value, *b.value));
            if (!ok) {
                std::fprintf(stderr, "dpo route: period %llu, NaN at %zu\n", static_cast<unsigned long long>(p),
                             at_nan);
                ++qx::test::failures;
            }
        }
    }
}

}  // namespace

int main() {
    projection_route();
    inertia_route();
    dpo_route();
    QX_TEST_MAIN_END();
}
