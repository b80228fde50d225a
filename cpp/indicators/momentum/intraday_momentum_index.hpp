// Intraday momentum index: the share of rising candle bodies (close - open)
// among all body moves of the last `period` candles, in percent.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/gain_loss.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct ImiState {
    struct Body {
        double gain;
        double loss;
    };
    WindowRing<Body> window;   // capacity `period`
    std::uint64_t period = 0;  // 1 .. MAX_PERIOD
    // Running sums, re-summed only once overflow has made one non-finite or a
    // body that dwarfs every other in the window leaves it.
    double sum_gain = 0.0;
    double sum_loss = 0.0;

    bool is_ready() const { return window.size() == period; }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        sum_gain = 0.0;
        sum_loss = 0.0;
    }
};

// The magnitude of a body: one of gain and loss is 0.
[[gnu::always_inline]] inline double imi_magnitude(const ImiState::Body& b) { return b.gain + b.loss; }

Result<ImiState> imi_state_new(std::uint64_t period);

// The open and close of a candle the caller has validated.
// Always inlined: the batch loops call it once per row and must not pay a call.
[[gnu::always_inline]] inline std::optional<double> imi_step(ImiState& s, double open, double close) {
    const double d = close - open;
    const ImiState::Body b{gain_of(d), loss_of(d)};
    ImiState::Body old;
    if (s.window.push(b, old)) {
        s.sum_gain = s.sum_gain - old.gain;
        s.sum_loss = s.sum_loss - old.loss;
    }
    s.sum_gain = s.sum_gain + b.gain;
    s.sum_loss = s.sum_loss + b.loss;
    guard_sums(
        s.window, old, b, imi_magnitude,
        [](const auto& r) {
            return std::array{window_sum(r, [](const ImiState::Body& v) { return v.gain; }),
                              window_sum(r, [](const ImiState::Body& v) { return v.loss; })};
        },
        s.sum_gain, s.sum_loss);
    if (s.window.size() < s.period) return std::nullopt;
    const double sum = s.sum_gain + s.sum_loss;
    return sum == 0.0 ? 50.0 : (s.sum_gain * 100.0) / sum;
}

[[gnu::always_inline]] inline std::optional<double> imi_update(ImiState& s, const Candle& c) { return imi_step(s, c.open, c.close); }

}  // namespace qx
