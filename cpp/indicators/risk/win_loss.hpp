// Win/loss statistics of the last `period` returns: ProfitFactor,
// GainLossRatio and KellyCriterion rescan the window for every value;
// GainToPainRatio, Expectancy and WinRate keep running totals.
//
// A value above zero is a win, below zero a loss; +-0.0 is neither but still
// holds its place in the window, so it counts wherever the divisor is
// `period`. The floating totals are updated by what enters and what leaves
// and never re-summed for ordinary input, so they carry the rounding residue
// of their history; only a total that huge input has made non-finite, or that
// a value dwarfing every other in the window has just left, is summed again
// from the window. A total of losses alone keeps a residue once the last loss
// has left a window of gains: the count of losses beside it tells that window
// apart (no losses, whatever the total says).
#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/risk/risk_frame.hpp"

namespace qx {

// ProfitFactor, GainLossRatio, KellyCriterion: the ring and nothing else.
struct WinLossWindowState {
    WindowRing<double> ring;  // capacity `period`, oldest first
    std::uint64_t period = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() { ring.clear(); }
};

struct GainToPainRatioState {
    WindowRing<double> ring;
    std::uint64_t period = 0;
    double sum = 0.0;   // the ring's values
    double pain = 0.0;  // magnitudes of the ring's losses
    std::uint64_t loss_count = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        ring.clear();
        sum = 0.0;
        pain = 0.0;
        loss_count = 0;
    }
};

struct ExpectancyState {
    WindowRing<double> ring;
    std::uint64_t period = 0;
    double sum = 0.0;
    double loss_sum = 0.0;  // magnitudes of the ring's losses
    std::uint64_t loss_count = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        ring.clear();
        sum = 0.0;
        loss_sum = 0.0;
        loss_count = 0;
    }
};

struct WinRateState {
    WindowRing<double> ring;
    std::uint64_t period = 0;
    std::uint64_t wins = 0;

    bool is_ready() const { return ring.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        ring.clear();
        wins = 0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; every class.
Result<WinLossWindowState> win_loss_window_state_new(std::uint64_t period);
Result<GainToPainRatioState> gain_to_pain_ratio_state_new(std::uint64_t period);
Result<ExpectancyState> expectancy_state_new(std::uint64_t period);
Result<WinRateState> win_rate_state_new(std::uint64_t period);

namespace detail {

// Gross gains G and loss magnitudes L (both from +0.0) and the counts of a
// full window, oldest first.
struct WinLossScan {
    double gains = 0.0;
    double losses = 0.0;
    std::uint64_t wins = 0;
    std::uint64_t loss_count = 0;
};
// Written without branches (returns change sign at random): a value on the
// other side adds +0.0 to G or takes +0.0 from L, which leaves either exactly
// as it was, since neither total can be -0.0.
[[gnu::always_inline]] inline WinLossScan scan_wins_losses(const WindowRing<double>& ring) {
    WinLossScan r;
    ring.for_each([&](double v) {
        const bool win = v > 0.0, loss = v < 0.0;
        r.gains = r.gains + kept_or_zero(win, v);
        r.losses = r.losses - kept_or_zero(loss, v);
        r.wins += win;
        r.loss_count += loss;
    });
    return r;
}

inline constexpr double POS_INF = std::numeric_limits<double>::infinity();

}  // namespace detail

// G / L; +inf with gains and no loss, 1.0 with neither.
[[gnu::always_inline]] inline std::optional<double> profit_factor_update(WinLossWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    const detail::WinLossScan w = detail::scan_wins_losses(s.ring);
    if (w.losses != 0.0) return w.gains / w.losses;
    return w.gains != 0.0 ? detail::POS_INF : 1.0;
}

// Average win over average loss; +inf with wins and no loss, 1.0 with
// neither, 0.0 with losses and no win.
[[gnu::always_inline]] inline std::optional<double> gain_loss_ratio_update(WinLossWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    const detail::WinLossScan w = detail::scan_wins_losses(s.ring);
    if (w.loss_count == 0) return w.wins > 0 ? detail::POS_INF : 1.0;
    const double avg_win = w.wins == 0 ? 0.0 : w.gains / static_cast<double>(w.wins);
    const double avg_loss = w.losses / static_cast<double>(w.loss_count);
    return avg_win / avg_loss;
}

// p - (1 - p) / b with p the win share and b average win over average loss;
// p without losses, -1.0 with losses and no win.
[[gnu::always_inline]] inline std::optional<double> kelly_criterion_update(WinLossWindowState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    s.ring.push(x);
    if (s.ring.size() < s.period) return std::nullopt;
    const detail::WinLossScan w = detail::scan_wins_losses(s.ring);
    const double p = static_cast<double>(w.wins) / static_cast<double>(s.period);
    if (w.loss_count == 0) return p;
    if (w.wins == 0) return -1.0;
    const double avg_win = w.gains / static_cast<double>(w.wins);
    const double avg_loss = w.losses / static_cast<double>(w.loss_count);
    const double b = avg_win / avg_loss;
    return p - (1.0 - p) / b;
}

// Net sum over the pain of the losses; 0.0 without losses, or while the pain
// is not above zero.
[[gnu::always_inline]] inline std::optional<double> gain_to_pain_ratio_update(GainToPainRatioState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    // Selects instead of branches, as in scan_wins_losses: the pain is never
    // -0.0, so adding +0.0 to it or taking +0.0 from it changes nothing.
    double o;
    if (s.ring.push(x, o)) {
        s.sum = s.sum - o;
        s.pain = kept_or_zero(o < 0.0, o) + s.pain;
        s.loss_count -= o < 0.0;
    }
    s.sum = s.sum + x;
    s.pain = s.pain - kept_or_zero(x < 0.0, x);
    s.loss_count += x < 0.0;
    guard_sums(
        s.ring, o, x, abs_magnitude,
        [](const auto& r) {
            return std::array{window_sum(r), window_sum(r, [](double v) { return v < 0.0 ? -v : 0.0; })};
        },
        s.sum, s.pain);
    if (s.ring.size() < s.period) return std::nullopt;
    return s.pain > 0.0 && s.loss_count != 0 ? s.sum / s.pain : 0.0;
}

// The window mean in units of its average loss; 0.0 without losses.
[[gnu::always_inline]] inline std::optional<double> expectancy_update(ExpectancyState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double o;
    if (s.ring.push(x, o)) {
        s.sum = s.sum - o;
        s.loss_sum = kept_or_zero(o < 0.0, o) + s.loss_sum;
        s.loss_count -= o < 0.0;
    }
    s.sum = s.sum + x;
    s.loss_sum = s.loss_sum - kept_or_zero(x < 0.0, x);
    s.loss_count += x < 0.0;
    guard_sums(
        s.ring, o, x, abs_magnitude,
        [](const auto& r) {
            return std::array{window_sum(r), window_sum(r, [](double v) { return v < 0.0 ? -v : 0.0; })};
        },
        s.sum, s.loss_sum);
    if (s.ring.size() < s.period) return std::nullopt;
    if (s.loss_count == 0) return 0.0;
    const double mean = s.sum / static_cast<double>(s.period);
    const double avg_loss = s.loss_sum / static_cast<double>(s.loss_count);
    return mean / avg_loss;
}

// The share of wins in the window.
[[gnu::always_inline]] inline std::optional<double> win_rate_update(WinRateState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double o;
    if (s.ring.push(x, o)) s.wins -= o > 0.0;
    s.wins += x > 0.0;
    if (s.ring.size() < s.period) return std::nullopt;
    return static_cast<double>(s.wins) / static_cast<double>(s.period);
}

void profit_factor_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out);
void gain_loss_ratio_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out);
void kelly_criterion_batch(WinLossWindowState& s, std::span<const double> in, std::span<double> out);
void gain_to_pain_ratio_batch(GainToPainRatioState& s, std::span<const double> in, std::span<double> out);
void expectancy_batch(ExpectancyState& s, std::span<const double> in, std::span<double> out);
void win_rate_batch(WinRateState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
