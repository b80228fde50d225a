#include "indicators/moving_averages/macd.hpp"

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/macd_seed.hpp"

namespace qx {

namespace {
constexpr const char* MACD_FAST_SLOW = "fast period must be strictly less than slow period";

detail::MacdParams params_of(const MacdState& s) {
    return {static_cast<std::size_t>(s.fast_ema.period),
            static_cast<std::size_t>(s.slow_ema.period),
            static_cast<std::size_t>(s.signal_ema.period),
            s.fast_ema.alpha,
            s.slow_ema.alpha,
            s.signal_ema.alpha,
            s.fast_ema.one_minus_alpha,
            s.slow_ema.one_minus_alpha,
            s.signal_ema.one_minus_alpha};
}

// After a one-pass path: every average seeded with its final value (seed sums
// and counts keep their fresh values, which are not read once seeded) and the
// last row kept as the last triple.
void write_back(MacdState& s, const detail::MacdFinal& f, std::span<const double> out) {
    s.fast_ema.value = f.fast;
    s.fast_ema.seeded = true;
    s.slow_ema.value = f.slow;
    s.slow_ema.seeded = true;
    s.signal_ema.value = f.signal;
    s.signal_ema.seeded = true;
    const std::size_t last = out.size() - 3;
    s.last_output = MacdTriple{out[last], out[last + 1], out[last + 2]};
}

void check_out(std::size_t n, std::size_t out_len) {
    if (out_len / 3 != n || out_len % 3 != 0) internal_error("batch_macd output must hold three values per input");
}
}  // namespace

Result<MacdState> macd_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
    if (fast == 0 || slow == 0 || signal == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(MACD_FAST_SLOW);
    if (fast > MAX_PERIOD || slow > MAX_PERIOD || signal > MAX_PERIOD) return max_period_error();
    MacdState s;
    s.fast_ema = EmaState::with_period(fast);
    s.slow_ema = EmaState::with_period(slow);
    s.signal_ema = EmaState::with_period(signal);
    s.fast_period = fast;
    s.slow_period = slow;
    s.signal_period = signal;
    return s;
}

Result<MacdState> macdfix_state_new(std::uint64_t signal) {
    if (auto e = check_period(signal)) return *e;
    MacdState s;
    s.fast_ema = EmaState::with_alpha(12, 0.15);
    s.slow_ema = EmaState::with_alpha(26, 0.075);
    s.signal_ema = EmaState::with_period(signal);
    s.fast_period = 12;
    s.slow_period = 26;
    s.signal_period = signal;
    return s;
}

namespace {
bool shortcut_fits(const MacdState& s, std::span<const double> in) {
    return s.is_fresh() && in.size() >= s.slow_ema.period + s.signal_ema.period - 1;
}

void per_element(MacdState& s, std::span<const double> in, std::span<double> out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto t = macd_update(s, in[i]);
        for (std::size_t j = 0; j < 3; ++j) out[3 * i + j] = t ? (*t)[j] : NO_VALUE;
    }
}
}  // namespace

void batch_macd(MacdState& s, std::span<const double> in, std::span<double> out) {
    check_out(in.size(), out.size());
    // The shortcut leaves the state alone until it has vouched for every
    // input, so an input it refuses goes through the steps from the same
    // fresh state.
    if (shortcut_fits(s, in)) {
        const detail::MacdParams p = params_of(s);
        const std::optional<detail::MacdFinal> f =
            kernel_by_level(detail::macd_fresh_scalar, detail::macd_fresh_fma, in.data(), in.size(), out.data(), p);
        if (f) {
            write_back(s, *f, out);
            return;
        }
    }
    per_element(s, in, out);
}

void macd_batch_fast_into(MacdState& s, std::span<const double> in, std::span<double> out) {
    check_out(in.size(), out.size());
    if (took_exact_batch(s, in, out, s.slow_ema.period + s.signal_ema.period - 1, batch_macd)) return;
    const detail::MacdParams p = params_of(s);
    const detail::MacdFinal f =
        kernel_by_level(detail::macd_kernel_scalar, detail::macd_kernel_avx2, in.data(), in.size(), out.data(), p);
    write_back(s, f, out);
}

Result<MacdHistogramState> macd_histogram_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
    auto m = macd_state_new(fast, slow, signal);
    if (!m.ok()) return m.error();
    return MacdHistogramState{std::move(m).value()};
}

namespace {
constexpr double MAX_FINITE = std::numeric_limits<double>::max();

// Rows [b, e) of the fused recurrences of a seeded state, into o[b, e).
// Returns false when some row is not finite; the state is then not advanced
// (the rows written are not the step's). A row is finite exactly when its
// input and every value it was formed from are: a non-finite input makes the
// fast average NaN or infinite and the MACD value NaN, an overflow reaches the
// histogram as an infinity or a NaN. The test runs beside the carried chains.
[[gnu::always_inline]] inline bool macd_histogram_rows(MacdState& st, const double* x, double* o, std::size_t b,
                                                       std::size_t e) {
    const double af = st.fast_ema.alpha, mf = st.fast_ema.one_minus_alpha;
    const double as = st.slow_ema.alpha, ms = st.slow_ema.one_minus_alpha;
    const double ag = st.signal_ema.alpha, mg = st.signal_ema.one_minus_alpha;
    double vf = st.fast_ema.value, vs = st.slow_ema.value, vg = st.signal_ema.value, macd = 0.0;
    bool bad = false;
    for (std::size_t i = b; i < e; ++i) {
        vf = std::fma(af, x[i], vf * mf);
        vs = std::fma(as, x[i], vs * ms);
        macd = vf - vs;
        vg = std::fma(ag, macd, vg * mg);
        const double h = macd - vg;
        bad |= !(std::fabs(h) <= MAX_FINITE);
        o[i] = h;
    }
    if (bad) return false;
    st.fast_ema.value = vf;
    st.slow_ema.value = vs;
    st.signal_ema.value = vg;
    if (e > b) st.last_output = MacdTriple{macd, vg, macd - vg};
    return true;
}
}  // namespace

// The step until the three averages are seeded; then blocks of rows run the
// fused recurrences alone, and a block they cannot vouch for (some row not
// finite) goes through the step, from the state before it.
void macd_histogram_batch(MacdHistogramState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        warm_then_vouched(
            s.macd, in, out,
            [](MacdState& t, double v) -> std::optional<double> {
                const auto r = macd_update(t, v);
                if (!r) return std::nullopt;
                return (*r)[2];
            },
            [](const MacdState& t) { return t.signal_ema.seeded && t.slow_ema.seeded; }, macd_histogram_rows);
    });
}

namespace detail {

std::optional<MacdFinal> macd_fresh_scalar(const double* x, std::size_t n, double* out, const MacdParams& p) {
    return macd_fresh_body(x, n, out, p);
}

namespace {

// Powers of the complement d, formed once per call in a fixed order.
struct Powers {
    double a;
    double d[9];  // d[k] = d^k for k = 1..8
};

Powers make_powers(double a, double c) {
    Powers w;
    w.a = a;
    w.d[0] = 1.0;
    w.d[1] = c;
    w.d[2] = c * c;
    w.d[4] = w.d[2] * w.d[2];
    w.d[3] = c * w.d[2];
    w.d[8] = w.d[4] * w.d[4];
    w.d[5] = w.d[1] * w.d[4];
    w.d[6] = w.d[2] * w.d[4];
    w.d[7] = w.d[3] * w.d[4];
    return w;
}

// Two-step scan of one four-lane group: s_k = y_k + d*y_(k-1), then
// t_k = s_k + d^2*s_(k-2); shifted-in lanes contribute d*0 and d^2*0.
inline void scan4(const double* y, double* t, const Powers& w) {
    const double s0 = y[0] + w.d[1] * 0.0;
    const double s1 = y[1] + w.d[1] * y[0];
    const double s2 = y[2] + w.d[1] * y[1];
    const double s3 = y[3] + w.d[1] * y[2];
    t[0] = s0 + w.d[2] * 0.0;
    t[1] = s1 + w.d[2] * 0.0;
    t[2] = s2 + w.d[2] * s0;
    t[3] = s3 + w.d[2] * s1;
}

// Eight averages from the carried value e; returns the new carried value.
inline double group8(const double* x, double* avg, double e, const Powers& w) {
    double y[8];
    for (int k = 0; k < 8; ++k) y[k] = w.a * x[k];
    double ta[4], tb[4];
    scan4(y, ta, w);
    scan4(y + 4, tb, w);
    for (int k = 0; k < 4; ++k) tb[k] = tb[k] + w.d[k + 1] * ta[3];
    for (int k = 0; k < 4; ++k) avg[k] = ta[k] + w.d[k + 1] * e;
    for (int k = 0; k < 4; ++k) avg[4 + k] = tb[k] + w.d[k + 5] * e;
    return avg[7];
}

}  // namespace

MacdFinal macd_kernel_scalar(const double* x, std::size_t n, double* out, const MacdParams& p) {
    MacdFinal st = macd_seed(x, out, p);
    const Powers wf = make_powers(p.af, p.cf);
    const Powers ws = make_powers(p.as, p.cs);
    const Powers wg = make_powers(p.ag, p.cg);
    double fast = st.fast, slow = st.slow, signal = st.signal;
    double mbuf[512], gbuf[512];
    for (std::size_t start = p.ns + p.ng - 1; start < n; start += 512) {
        const std::size_t len = n - start < 512 ? n - start : 512;
        const double* xb = x + start;
        const std::size_t full = len - len % 8;
        std::size_t j = 0;
        for (; j < full; j += 8) {
            double fa[8], sa[8];
            fast = group8(xb + j, fa, fast, wf);
            slow = group8(xb + j, sa, slow, ws);
            for (int k = 0; k < 8; ++k) mbuf[j + k] = fa[k] - sa[k];
        }
        for (; j < len; ++j) {
            fast = p.cf * fast + p.af * xb[j];
            slow = p.cs * slow + p.as * xb[j];
            mbuf[j] = fast - slow;
        }
        j = 0;
        for (; j < full; j += 8) signal = group8(mbuf + j, gbuf + j, signal, wg);
        for (; j < len; ++j) {
            signal = p.cg * signal + p.ag * mbuf[j];
            gbuf[j] = signal;
        }
        double* ob = out + 3 * start;
        for (std::size_t k = 0; k < len; ++k) {
            ob[3 * k] = mbuf[k];
            ob[3 * k + 1] = gbuf[k];
            ob[3 * k + 2] = mbuf[k] - gbuf[k];
        }
    }
    return {fast, slow, signal};
}

}  // namespace detail

}  // namespace qx
