#include "indicators/moving_averages/ppo.hpp"

#include <cmath>
#include <limits>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

namespace {
constexpr const char* PPO_FAST_SLOW = "PPO fast period must be < slow period";
constexpr const char* APO_FAST_SLOW = "APO fast period must be strictly less than slow";

std::optional<CoreError> check_fast_slow(std::uint64_t fast, std::uint64_t slow, const char* message) {
    if (fast == 0) return CoreError::period_zero();
    if (slow == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(message);
    // fast < slow, so only slow can exceed the limit.
    if (slow > MAX_PERIOD) return max_period_error();
    return std::nullopt;
}
}  // namespace

Result<PpoState> ppo_state_new(std::uint64_t fast, std::uint64_t slow) {
    if (auto e = check_fast_slow(fast, slow, PPO_FAST_SLOW)) return *e;
    PpoState s;
    s.fast_ema = EmaState::with_period(fast);
    s.slow_ema = EmaState::with_period(slow);
    s.fast = fast;
    s.slow = slow;
    return s;
}

Result<ApoState> apo_state_new(std::uint64_t fast, std::uint64_t slow) {
    if (auto e = check_fast_slow(fast, slow, APO_FAST_SLOW)) return *e;
    ApoState s;
    s.fast = fast;
    s.slow = slow;
    s.fast_ema = EmaState::with_period(fast);
    s.slow_ema = EmaState::with_period(slow);
    return s;
}

Result<PpoHistogramState> ppo_histogram_state_new(std::uint64_t fast, std::uint64_t slow, std::uint64_t signal) {
    if (auto e = check_period(signal)) return *e;
    auto ppo = ppo_state_new(fast, slow);
    if (!ppo.ok()) return ppo.error();
    PpoHistogramState s;
    s.ppo = std::move(ppo).value();
    s.signal_ema = EmaState::with_period(signal);
    s.signal = signal;
    return s;
}

std::optional<double> ppo_update(PpoState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto p = ema_pair_update(s.fast_ema, s.slow_ema, x);
    if (!p) return std::nullopt;
    const double out = ppo_of(p->fast, p->slow);
    s.value = out;
    return out;
}

std::optional<double> apo_update(ApoState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const auto p = ema_pair_update(s.fast_ema, s.slow_ema, x);
    if (!p) return std::nullopt;
    return p->fast - p->slow;
}

std::optional<double> ppo_histogram_update(PpoHistogramState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    // The PPO line stores its value even when it is not finite.
    const std::optional<double> p = ppo_update(s.ppo, x);
    const std::optional<double> g = ema_chain(s.signal_ema, p);
    if (!g) return std::nullopt;
    const double h = *p - *g;
    s.histogram = h;
    return h;
}

namespace {
constexpr double MAX_FINITE = std::numeric_limits<double>::max();

// Rows [b, e) of the fused recurrences once the signal average is seeded (the
// PPO line's averages are then seeded too), into o[b, e). Returns false when
// some row is not finite, without advancing the state (the rows written are
// not the step's). A row is finite exactly when its input and every value it
// was formed from are: a non-finite input makes the averages and the PPO
// value NaN or infinite, and a non-finite PPO value or an overflow reaches the
// histogram as an infinity or a NaN. The test runs beside the carried chains.
[[gnu::always_inline]] inline bool ppo_histogram_rows(PpoHistogramState& st, const double* x, double* o,
                                                      std::size_t b, std::size_t e) {
    const double af = st.ppo.fast_ema.alpha, mf = st.ppo.fast_ema.one_minus_alpha;
    const double as = st.ppo.slow_ema.alpha, ms = st.ppo.slow_ema.one_minus_alpha;
    const double ag = st.signal_ema.alpha, mg = st.signal_ema.one_minus_alpha;
    double vf = st.ppo.fast_ema.value, vs = st.ppo.slow_ema.value, vg = st.signal_ema.value;
    double p = 0.0, h = 0.0;
    bool bad = false;
    for (std::size_t i = b; i < e; ++i) {
        vf = std::fma(af, x[i], vf * mf);
        vs = std::fma(as, x[i], vs * ms);
        p = ppo_of(vf, vs);
        vg = std::fma(ag, p, vg * mg);
        h = p - vg;
        bad |= !(std::fabs(h) <= MAX_FINITE);
        o[i] = h;
    }
    if (bad) return false;
    st.ppo.fast_ema.value = vf;
    st.ppo.slow_ema.value = vs;
    st.signal_ema.value = vg;
    if (e > b) {
        st.ppo.value = p;
        st.histogram = h;
    }
    return true;
}

// The two averages of a seeded pair over rows [b, e) with an output per row
// formed by out(fast, slow), into o[b, e); false (state not advanced) when
// some row is not finite. A non-finite input makes both averages NaN or
// infinite, and so the row; an overflow shows in the row as well.
template <class Out>
[[gnu::always_inline]] inline bool pair_rows(EmaState& f, EmaState& sl, const double* x, double* o, std::size_t b,
                                             std::size_t e, Out out, double& last) {
    const double af = f.alpha, mf = f.one_minus_alpha, as = sl.alpha, ms = sl.one_minus_alpha;
    double vf = f.value, vs = sl.value, r = 0.0;
    bool bad = false;
    for (std::size_t i = b; i < e; ++i) {
        vf = std::fma(af, x[i], vf * mf);
        vs = std::fma(as, x[i], vs * ms);
        r = out(vf, vs);
        bad |= !(std::fabs(r) <= MAX_FINITE);
        o[i] = r;
    }
    if (bad) return false;
    f.value = vf;
    sl.value = vs;
    if (e > b) last = r;
    return true;
}

}  // namespace

void ppo_batch(PpoState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        warm_then_vouched(
            s, in, out, inline_step<ppo_update>, [](const PpoState& st) { return st.slow_ema.seeded; },
            [](PpoState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                double last = 0.0;
                if (!pair_rows(st.fast_ema, st.slow_ema, x, o, b, e, ppo_of, last)) return false;
                if (e > b) st.value = last;
                return true;
            });
    });
}

void apo_batch(ApoState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        warm_then_vouched(
            s, in, out, inline_step<apo_update>, [](const ApoState& st) { return st.slow_ema.seeded; },
            [](ApoState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                double last = 0.0;
                return pair_rows(st.fast_ema, st.slow_ema, x, o, b, e, [](double f, double sl) { return f - sl; },
                                 last);
            });
    });
}

// Once the signal average is seeded (the PPO line's averages are then seeded
// too) the fused recurrences run alone, block by block.
void ppo_histogram_batch(PpoHistogramState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        warm_then_vouched(
            s, in, out, inline_step<ppo_histogram_update>,
            [](const PpoHistogramState& st) { return st.signal_ema.seeded; }, ppo_histogram_rows);
    });
}

}  // namespace qx
