// Decycler (the input minus its two-pole high-pass value) and
// DecyclerOscillator (the difference of two decyclers).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/cycles/filter_steps.hpp"

namespace qx {

// A high-pass state plus the last decycler value it produced. The oscillator holds two of these,
// each filtering the same inputs on its own.
struct DecyclerRecord {
    HighPassState hp;
    std::optional<double> last;

    void clear() {
        hp.clear();
        last.reset();
    }
};

// The high-pass gives 0.0 for its first two steps, so the first two decycler values equal their
// inputs: for example, x = 100 gives y = 100 - 0 = 100.
[[gnu::always_inline]] inline double decycler_update(DecyclerRecord& r, double x) {
    const double y = x - high_pass_update(r.hp, x);
    r.last = y;
    return y;
}

struct DecyclerState {
    DecyclerRecord d;

    std::uint64_t period() const { return d.hp.period; }
    std::optional<double> value() const { return d.last; }
    bool is_ready() const { return d.last.has_value(); }
    // A single finite input already yields a value.
    std::uint64_t warmup_period() const { return 1; }
    void reset() { d.clear(); }
};

Result<DecyclerState> decycler_state_new(std::uint64_t period);
inline std::optional<double> decycler_step(DecyclerState& s, double x) {
    // A non-finite input returns nothing and leaves the state as it was, so the high-pass only
    // ever sees finite values.
    if (!is_finite(x)) return std::nullopt;
    return decycler_update(s.d, x);
}
void decycler_batch(DecyclerState& s, std::span<const double> in, std::span<double> out);

struct DecyclerOscillatorState {
    DecyclerRecord fast;
    DecyclerRecord slow;
    std::optional<double> last;

    std::uint64_t fast_period() const { return fast.hp.period; }
    std::uint64_t slow_period() const { return slow.hp.period; }
    // In fast, slow order, matching the constructor's arguments.
    std::array<std::uint64_t, 2> periods() const { return {fast.hp.period, slow.hp.period}; }
    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        fast.clear();
        slow.clear();
        last.reset();
    }
};

Result<DecyclerOscillatorState> decycler_oscillator_state_new(std::uint64_t fast, std::uint64_t slow);
// The difference of the two decycler values, not h_slow - h_fast (which rounds otherwise).
inline std::optional<double> decycler_oscillator_update(DecyclerOscillatorState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    // Both records advance on every finite input, the fast one first.
    const double a = decycler_update(s.fast, x);
    const double b = decycler_update(s.slow, x);
    // For the first two inputs both decyclers return x, so y is 0.0.
    const double y = a - b;
    s.last = y;
    return y;
}
void decycler_oscillator_batch(DecyclerOscillatorState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
