// Native tests of the rate-of-change and smoothed-momentum batches: the
// column routes (rate of change, KST, Coppock) and the loops built with the
// fused multiply-add instruction (TRIX, TSI, PMO, WAVE_PM) against the
// per-element step, bit for bit, at the scalar level and at the machine's
// level, from fresh and from part-way states, on inputs that reach the
// special rules: lagged zeros, tiny lagged prices whose rates overflow, sums
// and squares that overflow, and non-finite inputs.
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "check.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"
#include "indicators/momentum/anchored_rsi.hpp"
#include "indicators/momentum/coppock.hpp"
#include "indicators/momentum/kst.hpp"
#include "indicators/momentum/mom_roc.hpp"
#include "indicators/momentum/pmo.hpp"
#include "indicators/momentum/trix.hpp"
#include "indicators/momentum/tsi.hpp"
#include "indicators/momentum/wave_pm.hpp"

using namespace qx;
using qx::test::same_bits;
using qx::test::walk;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct Input {
    const char* name;
    std::vector<double> values;
};

std::vector<Input> inputs() {
    std::vector<Input> v;
    v.push_back({"walk", walk(3000, 11)});
    auto zeros = walk(3000, 12, 0.0, 1.0);  // crosses zero; exact zeros of both signs
    for (std::size_t i = 0; i < zeros.size(); i += 97) zeros[i] = 0.0;
    for (std::size_t i = 40; i < zeros.size(); i += 89) zeros[i] = -0.0;
    v.push_back({"zeros", zeros});
    auto tiny = walk(3000, 13);
    for (std::size_t i = 0; i < tiny.size(); i += 50) tiny[i] = 1e-310;  // later rates overflow
    v.push_back({"tiny", tiny});
    auto huge = walk(3000, 14);
    for (std::size_t i = 0; i < huge.size(); ++i)
        if (i % 7 < 3) huge[i] = (i % 2 ? -1.0 : 1.0) * 1.5e308;  // differences and sums overflow
    v.push_back({"huge", huge});
    auto gaps = walk(3000, 15);
    for (std::size_t i = 5; i < gaps.size(); i += 31) gaps[i] = NaN;
    for (std::size_t i = 17; i < gaps.size(); i += 113) gaps[i] = -INF;
    v.push_back({"gaps", gaps});
    v.push_back({"flat", std::vector<double>(600, 5.0)});
    return v;
}

// One class seen through W outputs per row: a fresh state, the step written
// into a row, the batch over a run of rows, and an action between runs.
template <class S, std::size_t W>
struct Subject {
    const char* name;
    std::function<S()> make;
    std::function<void(S&, double, double*)> step;
    std::function<void(S&, std::span<const double>, std::span<double>)> batch;
    std::function<void(S&)> between = [](S&) {};
};

template <class S, std::size_t W>
bool rows_same(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

// The batch over in[0, k) and in[k, n) (with `between` at k), then 40 more
// steps, must give every row of the per-element run, and leave is_ready alike.
template <class S, std::size_t W>
void batch_equals_step(const Subject<S, W>& sub, const Input& input) {
    const std::vector<double>& in = input.values;
    const std::size_t n = in.size();
    const auto tail = walk(40, 99);
    for (std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(37), n / 2, n}) {
        S a = sub.make();
        std::vector<double> ref((n + tail.size()) * W);
        for (std::size_t i = 0; i < n; ++i) {
            if (i == k) sub.between(a);
            sub.step(a, in[i], &ref[i * W]);
        }
        if (k == n) sub.between(a);
        for (std::size_t i = 0; i < tail.size(); ++i) sub.step(a, tail[i], &ref[(n + i) * W]);

        S b = sub.make();
        std::vector<double> got((n + tail.size()) * W);
        sub.batch(b, std::span<const double>(in).first(k), std::span<double>(got).first(k * W));
        sub.between(b);
        sub.batch(b, std::span<const double>(in).subspan(k), std::span<double>(got).subspan(k * W, (n - k) * W));
        const bool ready_after_batch = b.is_ready();
        for (std::size_t i = 0; i < tail.size(); ++i) sub.step(b, tail[i], &got[(n + i) * W]);

        S c = sub.make();  // the per-element run, stopped where the batch stopped
        for (std::size_t i = 0; i < n; ++i) {
            if (i == k) sub.between(c);
            std::array<double, W> ignored;
            sub.step(c, in[i], ignored.data());
        }
        if (k == n) sub.between(c);
        const bool ok = rows_same<S, W>(ref, got) && ready_after_batch == c.is_ready() &&
                        a.is_ready() == b.is_ready();
        if (!ok) std::fprintf(stderr, "%s on %s split at %zu differs from the step\n", sub.name, input.name, k);
        QX_CHECK(ok);
    }
}

template <class S>
Subject<S, 1> scalar_subject(const char* name, std::function<S()> make, std::optional<double> (*step)(S&, double),
                             void (*batch)(S&, std::span<const double>, std::span<double>)) {
    Subject<S, 1> sub;
    sub.name = name;
    sub.make = make;
    sub.step = [step](S& s, double x, double* row) {
        const auto v = step(s, x);
        row[0] = v ? *v : NO_VALUE;
    };
    sub.batch = batch;
    return sub;
}

template <class S>
S made(Result<S> r) {
    if (!r) {
        std::fprintf(stderr, "constructor failed: %s\n", r.error().display().c_str());
        std::abort();
    }
    return std::move(r).value();
}

template <LagFormula F>
void rate_family(const char* name, const std::vector<Input>& ins) {
    for (std::uint64_t p : {1u, 3u, 10u}) {
        auto sub = scalar_subject<LagRateState<F>>(
            name, [p] { return made(lag_rate_new<F>(p)); }, lag_rate_update<F>, lag_rate_batch<F>);
        for (const Input& in : ins) batch_equals_step(sub, in);
    }
}

void kst_matches_step(const std::vector<Input>& ins) {
    const std::array<std::array<std::uint64_t, 9>, 3> shapes = {{
        {10, 15, 20, 30, 10, 10, 10, 15, 9},
        {1, 1, 1, 1, 1, 1, 1, 1, 1},
        {30, 10, 5, 2, 3, 1, 7, 2, 4},
    }};
    for (const auto& l : shapes) {
        Subject<KstState, 2> sub;
        sub.name = "KST";
        sub.make = [l] { return made(kst_state_new(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], l[8])); };
        sub.step = [](KstState& s, double x, double* row) {
            const auto v = kst_update(s, x);
            row[0] = v ? (*v)[0] : NO_VALUE;
            row[1] = v ? (*v)[1] : NO_VALUE;
        };
        sub.batch = [](KstState& s, std::span<const double> in, std::span<double> out) {
            kst_batch(s, in, Rows<2>{out});
        };
        for (const Input& in : ins) batch_equals_step(sub, in);
    }
}

void coppock_matches_step(const std::vector<Input>& ins) {
    const std::array<std::array<std::uint64_t, 3>, 3> shapes = {{{14, 11, 10}, {1, 1, 1}, {5, 10, 3}}};
    for (const auto& l : shapes) {
        auto sub = scalar_subject<CoppockState>(
            "Coppock", [l] { return made(coppock_state_new(l[0], l[1], l[2])); }, coppock_update, coppock_batch);
        for (const Input& in : ins) batch_equals_step(sub, in);
    }
}

// The classes whose batch has a twin built with the fma instruction.
void smoothed_match_step(const std::vector<Input>& ins) {
    for (std::uint64_t p : {1u, 3u, 30u}) {
        auto sub = scalar_subject<TrixState>(
            "TRIX", [p] { return made(trix_state_new(p)); }, trix_update, trix_batch);
        for (const Input& in : ins) batch_equals_step(sub, in);
    }
    for (auto [l, s] : {std::array<std::uint64_t, 2>{25, 13}, {1, 1}, {3, 10}}) {
        auto sub = scalar_subject<TsiState>(
            "TSI", [l, s] { return made(tsi_state_new(l, s)); }, tsi_update, tsi_batch);
        for (const Input& in : ins) batch_equals_step(sub, in);
    }
    for (auto [a, b] : {std::array<std::uint64_t, 2>{35, 20}, {2, 2}, {2, 7}}) {
        auto sub = scalar_subject<PmoState>(
            "PMO", [a, b] { return made(pmo_state_new(a, b)); }, pmo_update, pmo_batch);
        for (const Input& in : ins) batch_equals_step(sub, in);
    }
    for (auto [l, s] : {std::array<std::uint64_t, 2>{32, 3}, {1, 1}, {5, 2}}) {
        auto sub = scalar_subject<WavePmState>(
            "WAVE_PM", [l, s] { return made(wave_pm_state_new(l, s)); }, wave_pm_update, wave_pm_batch);
        for (const Input& in : ins) batch_equals_step(sub, in);
    }
    auto anchored = scalar_subject<AnchoredRsiState>(
        "AnchoredRSI", [] { return made(anchored_rsi_state_new()); }, anchored_rsi_update, anchored_rsi_batch);
    for (const Input& in : ins) batch_equals_step(anchored, in);
    anchored.between = [](AnchoredRsiState& s) { s.set_anchor(); };  // pending across the two runs
    for (const Input& in : ins) batch_equals_step(anchored, in);
}

void all_match_step(SimdLevel level) {
    const qx::test::SimdLevelGuard forced(level);
    const auto ins = inputs();
    rate_family<LagFormula::Mom>("MOM", ins);
    rate_family<LagFormula::Roc>("ROC", ins);
    rate_family<LagFormula::Rocp>("ROCP", ins);
    rate_family<LagFormula::Rocr>("ROCR", ins);
    rate_family<LagFormula::Rocr100>("ROCR100", ins);
    kst_matches_step(ins);
    coppock_matches_step(ins);
    smoothed_match_step(ins);
}

// The "huge" and "tiny" inputs must really reach the rules they are for.
void inputs_reach_the_special_rules() {
    const auto ins = inputs();
    RocState roc = made(roc_state_new(1));
    bool overflowed = false;
    for (double x : ins[2].values) {
        const auto v = roc_update(roc, x);
        overflowed |= v && std::isinf(*v);
    }
    QX_CHECK(overflowed);
    KstState kst = made(kst_state_new(1, 1, 1, 1, 1, 1, 1, 1, 1));
    std::size_t refused = 0;
    for (double x : ins[2].values) refused += !kst_update(kst, x);
    QX_CHECK(refused > 1);  // rows where an infinite rate stops the line
}

}  // namespace

int main() {
    for (SimdLevel level : qx::test::simd_levels()) all_match_step(level);
    inputs_reach_the_special_rules();
    QX_TEST_MAIN_END();
}
