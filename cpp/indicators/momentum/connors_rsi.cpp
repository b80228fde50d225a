#include "indicators/momentum/connors_rsi.hpp"

#include <algorithm>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/simd_count.hpp"
#include "indicators/base/rsi_tail.hpp"

namespace qx {

std::uint64_t ConnorsRsiState::warmup_period() const {
    // period_rank + 1 cannot wrap: its ring of period_rank doubles exists.
    return std::max({period_rsi + 1, period_streak + 2, period_rank + 1});
}

void ConnorsRsiState::reset() {
    price_rsi.reset();
    streak_rsi.reset();
    prev_close.reset();
    last_output.reset();
    returns.clear();
    streak = 0.0;
}

Result<ConnorsRsiState> connors_rsi_state_new(std::uint64_t period_rsi, std::uint64_t period_streak,
                                        std::uint64_t period_rank) {
    if (period_rsi == 0 || period_streak == 0 || period_rank == 0) return CoreError::period_zero();
    Result<RsiState> price = rsi_state_new(period_rsi);
    if (!price) return price.error();
    Result<RsiState> streak = rsi_state_new(period_streak);
    if (!streak) return streak.error();
    ConnorsRsiState s;
    s.price_rsi = std::move(price).value();
    s.streak_rsi = std::move(streak).value();
    s.returns = WindowRing<double>(period_rank);
    s.period_rsi = period_rsi;
    s.period_streak = period_streak;
    s.period_rank = period_rank;
    return s;
}

namespace {
// The step with the RSI step as a parameter: rsi_update for update (its own
// processor dispatch), the inline route step inside the batch's route.
template <class RsiStep>
[[gnu::always_inline]] inline std::optional<double> connors_rsi_step(ConnorsRsiState& s, double x, RsiStep rsi_step) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> rp = rsi_step(s.price_rsi, x);
    if (!s.prev_close) {
        s.prev_close = x;
        return std::nullopt;
    }
    const double p = *s.prev_close;
    if (x > p)
        s.streak = (s.streak > 0.0 ? s.streak : 0.0) + 1.0;
    else if (p > x)
        s.streak = (s.streak < 0.0 ? s.streak : 0.0) - 1.0;
    else
        s.streak = 0.0;
    const std::optional<double> rs = rsi_step(s.streak_rsi, s.streak);
    // A zero previous price has no return; the window stays as it is.
    if (p != 0.0) {
        const double ret = (x - p) / p;
        s.returns.push(ret);
    }
    s.prev_close = x;
    if (!s.returns.full()) return std::nullopt;
    const double newest = s.returns.newest();
    const std::uint64_t count = count_below(s.returns.data(), s.returns.size(), newest);
    const double pct = (static_cast<double>(count) * 100.0) / static_cast<double>(s.period_rank);
    if (!rp || !rs) return std::nullopt;
    const double out = ((*rp + *rs) + pct) / 3.0;
    s.last_output = out;
    return out;
}
}  // namespace

std::optional<double> connors_rsi_update(ConnorsRsiState& s, double x) { return connors_rsi_step(s, x, rsi_update); }

void connors_rsi_batch(ConnorsRsiState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        local_batch_phased<1>(
            s, in, out, [](auto& st, double v) { return connors_rsi_step(st, v, rsi_update); },
            [](const auto& st) { return st.price_rsi.seeded && st.streak_rsi.seeded; },
            [](auto& st, double v) { return connors_rsi_step(st, v, detail::rsi_seeded_step); });
    });
}

}  // namespace qx
