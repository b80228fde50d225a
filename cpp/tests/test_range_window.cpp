// Native checks of the range window steps (choppiness index, vertical
// horizontal filter, midpoint, midprice): every result bit for bit what a plain
// window with a full oldest-first scan per step gives, ties and zeros of both
// signs included; the worked values; and the running sums coming back once an
// overflowing value has left the window.
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "check.hpp"
#include "core/period.hpp"
#include "indicators/base/range_window.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();

// Both are empty, or both hold values that same_bits counts as equal, so NaN matches NaN and the
// sign of a zero counts.
bool same(std::optional<double> a, std::optional<double> b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same_bits(*a, *b);
}

// Starts at -INF, so an empty window gives -INF. The strict > keeps the oldest of tied values: for
// -0.0 then 0.0 the result is -0.0. A NaN never replaces the running maximum.
double scan_max(const std::deque<double>& w) {
    double m = -INF;
    for (double v : w)
        if (v > m) m = v;
    return m;
}
double scan_min(const std::deque<double>& w) {
    double m = INF;
    for (double v : w)
        if (v < m) m = v;
    return m;
}
// Appends and drops the oldest once there are more than cap values, so the deque holds the newest
// cap entries.
void push(std::deque<double>& w, double x, std::size_t cap) {
    w.push_back(x);
    if (w.size() > cap) w.pop_front();
}

// Plain references of the four steps: the window as a deque, extremes by scan.
struct ChopRef {
    std::size_t n;
    std::optional<double> pc;
    std::deque<double> tr, hi, lo;
    double sum = 0.0;
    std::optional<double> step(double h, double l, double c) {
        // The first candle has no previous close, so its true range is just high minus low.
        double t = h - l;
        if (pc) t = max_skip_nan(max_skip_nan(h - l, std::fabs(h - *pc)), std::fabs(l - *pc));
        pc = c;
        if (tr.size() == n) {
            sum = sum - tr.front();
            tr.pop_front();
        }
        tr.push_back(t);
        sum = t + sum;
        push(hi, h, n);
        push(lo, l, n);
        // Until n true ranges have arrived there is no value.
        if (tr.size() < n) return std::nullopt;
        const double r = scan_max(hi) - scan_min(lo);
        // A zero range would divide by zero: all-equal candles give 100, as the flat case in
        // test_worked_values checks.
        if (r == 0.0) return 100.0;
        // Example, n = 2 with candles (high 10, low 8, close 9) then (12, 9): true ranges 2 and
        // max(3, 3, 0) = 3, sum 5, range 12 - 8 = 4, so log10(5/4) * 100 / log10(2).
        return (std::log10(sum / r) * 100.0) / std::log10(static_cast<double>(n));
    }
};

struct VhfRef {
    std::size_t n;
    std::optional<double> prev;
    std::deque<double> vals, ch;
    double sum = 0.0;
    std::optional<double> step(double x) {
        // A non-finite input is skipped without touching the window, the previous value or the
        // sum.
        if (!std::isfinite(x)) return std::nullopt;
        push(vals, x, n);
        if (prev) {
            if (ch.size() == n) {
                sum = sum - ch.front();
                ch.pop_front();
            }
            const double a = std::fabs(x - *prev);
            ch.push_back(a);
            sum = a + sum;
        }
        prev = x;
        // It needs n values and n changes, so the first value comes after n + 1 finite inputs.
        // Example, n = 2 with inputs 1, 2, 4: changes 1 and 2, sum 3, range 3, giving 2/3.
        if (vals.size() < n || ch.size() < n) return std::nullopt;
        // Unchanged inputs give 0 instead of 0/0.
        if (sum == 0.0) return 0.0;
        return (scan_max(vals) - scan_min(vals)) / sum;
    }
};

double ref_mid(double a, double b) {
    const double L = 8.988465674311579e307;
    // Within the bound the two values are added and then halved. Beyond it, each is halved first
    // so that the sum of two huge values does not overflow.
    if (std::fabs(a) <= L && std::fabs(b) <= L) return (a + b) * 0.5;
    return a * 0.5 + b * 0.5;
}

struct Lcg {
    std::uint64_t s;
    std::uint64_t next() {
        // A 64-bit linear congruential step; the shift keeps the top 31 bits.
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s >> 33;
    }
};

// Prices from a small pool (ties and both zeros are common) or a walk.
std::vector<double> prices(std::size_t len, std::uint64_t seed) {
    const double pool[] = {-0.0, 0.0, 1.0, -1.0, 2.5, 2.5, -3.75, 0.5, 7.0};
    Lcg rng{seed};
    std::vector<double> v(len);
    double x = 10.0;
    for (auto& e : v) {
        const auto r = rng.next();
        // One draw in three takes a pool entry. Otherwise the walk moves by (r % 7 - 3) * 0.25,
        // from -0.75 to 0.75.
        if (r % 3 == 0) {
            e = pool[r / 3 % 9];
        } else {
            x += static_cast<double>(static_cast<std::int64_t>(r % 7) - 3) * 0.25;
            e = x;
        }
    }
    return v;
}

void test_against_scan() {
    for (std::uint64_t period : {1u, 2u, 3u, 5u, 14u}) {
        const auto a = prices(600, period * 17 + 3);
        const auto b = prices(600, period * 29 + 5);
        auto mp = midpoint_state_new(period).value();
        auto mr = midprice_state_new(period).value();
        auto vh = vhf_state_new(period).value();
        std::deque<double> wv, wh, wl;
        VhfRef vref{period};
        std::optional<ChoppinessState> ch;
        std::optional<ChopRef> cref;
        // Choppiness is only built from period 2, because construction rejects period 1.
        if (period >= 2) {
            ch = choppiness_state_new(period).value();
            cref = ChopRef{period};
        }
        bool ok = true;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // A NaN now and then: skipped by the value steps.
            const double x = (i % 37 == 11) ? QNAN : a[i];
            // High and low come from the larger and smaller of the two series, so high >= low; the
            // close is their midpoint.
            const double h = std::fmax(a[i], b[i]), l = std::fmin(a[i], b[i]);
            const Candle c{l, h, l, (h + l) * 0.5, 0.0, 0};
            std::optional<double> want;
            if (std::isfinite(x)) {
                push(wv, x, period);
                if (wv.size() == period) want = ref_mid(scan_max(wv), scan_min(wv));
            }
            // The && stops further updates after the first mismatch; the result is already false
            // by then.
            ok = ok && same(midpoint_update(mp, x), want);
            ok = ok && same(vhf_update(vh, x), vref.step(x));
            push(wh, h, period);
            push(wl, l, period);
            want.reset();
            if (wh.size() == period) want = ref_mid(scan_max(wh), scan_min(wl));
            ok = ok && same(midprice_update(mr, c), want);
            if (ch) ok = ok && same(choppiness_update(*ch, c), cref->step(h, l, c.close));
            // All states and references are reset together at row 300, so the second half checks a
            // fresh warmup after reset.
            if (i == 300) {
                mp.reset();
                mr.reset();
                vh.reset();
                wv.clear();
                wh.clear();
                wl.clear();
                vref = VhfRef{period};
                if (ch) {
                    ch->reset();
                    cref = ChopRef{period};
                }
            }
        }
        QX_CHECK(ok);
    }
}

void test_worked_values() {
    auto ch = choppiness_state_new(2).value();
    QX_CHECK(!choppiness_update(ch, Candle{9, 10, 8, 9, 0, 0}));
    const auto v = choppiness_update(ch, Candle{11, 12, 9, 11, 0, 0});
    QX_CHECK(v && same_bits(*v, (std::log10(5.0 / 4.0) * 100.0) / std::log10(2.0)));
    auto flat = choppiness_state_new(3).value();
    std::optional<double> r;
    for (int i = 0; i < 5; ++i) r = choppiness_update(flat, Candle{4, 4, 4, 4, 0, 0});
    QX_CHECK(r && *r == 100.0);

    auto vh = vhf_state_new(2).value();
    QX_CHECK(!vhf_update(vh, 1.0) && !vhf_update(vh, 2.0));
    const auto w = vhf_update(vh, 4.0);
    QX_CHECK(w && same_bits(*w, 2.0 / 3.0));
    // With period 1 the first value has no change yet, so there is no result. After that the range
    // of a single value is 0, so each result is 0.
    auto one = vhf_state_new(1).value();
    QX_CHECK(!vhf_update(one, 5.0));
    for (double x : {7.0, -2.0, 3.0}) {
        const auto z = vhf_update(one, x);
        QX_CHECK(z && same_bits(*z, 0.0));
    }
}

void test_construction() {
    // Period 1 would make the log10(n) divisor zero, so choppiness needs at least 2, while VHF
    // accepts 1.
    QX_CHECK(!choppiness_state_new(0).ok() && !choppiness_state_new(1).ok());
    QX_CHECK(choppiness_state_new(2).ok());
    QX_CHECK(!choppiness_state_new(MAX_PERIOD + 1).ok() && choppiness_state_new(MAX_PERIOD).ok());
    QX_CHECK(!vhf_state_new(0).ok() && vhf_state_new(1).ok() && !vhf_state_new(MAX_PERIOD + 1).ok());
    auto s = vhf_state_new(28).value();
    // The VHF warmup is period + 1 because changes need one earlier value; choppiness warms up in
    // exactly the period.
    QX_CHECK(s.warmup_period() == 29);
    auto c = choppiness_state_new(14).value();
    QX_CHECK(c.warmup_period() == 14 && same_bits(c.log_period, std::log10(14.0)));
}

// A value huge enough to overflow the running sums: once it has left the
// window the sums are finite again (re-summed from the window) and so are the
// results, instead of NaN for good.
void test_sum_recovery() {
    // With period 3, big - (-big) overflows to infinity among the changes. After the later small
    // inputs the window holds only finite changes.
    const double big = 1.5e308;
    auto vh = vhf_state_new(3).value();
    std::optional<double> got;
    for (double x : {0.0, big, -big, 0.0, 1.0, 2.0, 4.0, 7.0, 11.0}) got = vhf_update(vh, x);
    QX_CHECK(got && std::isfinite(*got) && std::isfinite(vh.change_sum));

    auto ch = choppiness_state_new(2).value();
    choppiness_update(ch, Candle{0, big, -big, 0, 0, 0});  // the range itself overflows
    for (int i = 0; i < 3; ++i) choppiness_update(ch, Candle{1, 2, 1, 1, 0, 0});
    const auto r = choppiness_update(ch, Candle{1, 3, 1, 2, 0, 0});
    QX_CHECK(r && std::isfinite(*r));
}

}  // namespace

int main() {
    test_against_scan();
    test_worked_values();
    test_construction();
    test_sum_recovery();
    QX_TEST_MAIN_END();
}
