/*
 * Builds the drawdown states and computes AverageDrawdown's episode scan, plus the batch wrappers
 * for all five indicators. The window constructor checks the period with a minimum of 1 and sizes
 * the ring to it; the two running states start from their defaults. Each batch hands the state and
 * one level at a time to that indicator's update function through risk_batch.
 */
#include "indicators/risk/drawdown.hpp"

namespace qx {

Result<LevelWindowState> level_window_state_new(std::uint64_t period) {
    if (auto e = check_risk_period(period, 1)) return *e;
    LevelWindowState s;
    s.ring = WindowRing<double>(period);
    s.period = period;
    return s;
}

Result<DrawdownDurationState> drawdown_duration_state_new() { return DrawdownDurationState{}; }
Result<RecoveryFactorState> recovery_factor_state_new() { return RecoveryFactorState{}; }

std::optional<double> average_drawdown_update(LevelWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    // Starting from minus infinity makes the first level of the window the peak, since it cannot
    // fall below it.
    double peak = -std::numeric_limits<double>::infinity();
    bool open = false;
    double high = 0.0, trough = 0.0;  // of the open episode
    double sum = 0.0;
    std::uint64_t count = 0;
    // An episode under a peak that is not positive measures nothing.
    const auto close = [&] {
        if (high > 0.0) {
            sum = sum + (high - trough) / high;
            ++count;
        }
    };
    s.ring.for_each([&](double v) {
        if (open) {
            // A level equal to the peak closes the episode too, so a flat return to the high ends
            // it.
            if (v >= peak) {
                close();
                open = false;
                peak = v;
            } else if (v < trough) {
                trough = v;
            }
        } else if (v < peak) {
            open = true;
            high = peak;
            trough = v;
        } else if (v > peak) {
            peak = v;
        }
    });
    // An episode still open when the window ends counts with the trough reached so far.
    if (open) close();
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

void max_drawdown_batch(LevelWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<max_drawdown_update>);
}
void average_drawdown_batch(LevelWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<average_drawdown_update>);
}
void pain_index_batch(LevelWindowState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<pain_index_update>);
}
void drawdown_duration_batch(DrawdownDurationState& s, std::span<const double> in, std::span<double> out) {
    // The duration is converted to a double, and a missing value stays missing.
    risk_batch(s, in, out, [](DrawdownDurationState& st, double x) -> std::optional<double> {
        const auto d = drawdown_duration_update(st, x);
        if (!d) return std::nullopt;
        return static_cast<double>(*d);
    });
}
void recovery_factor_batch(RecoveryFactorState& s, std::span<const double> in, std::span<double> out) {
    risk_batch(s, in, out, inline_step<recovery_factor_update>);
}

}  // namespace qx
