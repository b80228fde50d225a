#include "indicators/moving_averages/ppo.hpp"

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

void ppo_batch(PpoState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<ppo_update>); });
}

void apo_batch(ApoState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<apo_update>); });
}

void ppo_histogram_batch(PpoHistogramState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<ppo_histogram_update>); });
}

}  // namespace qx
