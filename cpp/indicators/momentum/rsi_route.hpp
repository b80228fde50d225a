// The RSI step that the updates of the RSI composites (StochRSI, FisherRSI,
// ConnorsRSI, QQE, DerivativeOscillator) inline into their copy built for
// processors with fused multiply-add. Calling rsi_update instead costs a call
// per RSI plus a round trip of its optional result through memory, which the
// processor cannot forward from the two narrow stores to one wide load.
// Internal linkage on purpose, like rsi_tail.hpp: each unit inlines its own copy.
#pragma once
#include <optional>

#include "core/numeric.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/base/rsi_tail.hpp"

namespace qx::detail {
namespace {

// The seeded step inline (its fma is the instruction in an fma copy; the same
// doubles as rsi_update's own copies), the seeding steps through rsi_update.
// The seeding call's optional result is not used: merged with the inline
// step's value it would be assembled in memory on every step. Whether that
// call gave a value shows in the state instead: it did exactly when it seeded
// the averages, and then the value is the last output.
[[maybe_unused]] inline std::optional<double> rsi_step_inline(RsiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    double r;
    if (s.seeded) [[likely]] {
        r = rsi_seeded_body(s, x);
        if (r != r) [[unlikely]]
            return std::nullopt;
    } else {
        static_cast<void>(rsi_update(s, x));
        if (!s.seeded) return std::nullopt;
        r = *s.last_output;
    }
    return r;
}

}  // namespace
}  // namespace qx::detail
