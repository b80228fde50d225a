// Alligator (three smoothed averages of the candle midpoint: jaw, teeth, lips)
// and GatorOscillator (the distances between them).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "indicators/base/smma.hpp"

namespace qx {

struct AlligatorState {
    SmmaState jaw;
    SmmaState teeth;
    SmmaState lips;
    std::uint64_t jaw_period = 0;
    std::uint64_t teeth_period = 0;
    std::uint64_t lips_period = 0;

    bool is_ready() const { return jaw.value && teeth.value && lips.value; }
    std::uint64_t warmup_period() const {
        std::uint64_t w = jaw_period > teeth_period ? jaw_period : teeth_period;
        return w > lips_period ? w : lips_period;
    }
    void reset() {
        jaw.reset();
        teeth.reset();
        lips.reset();
    }
};

// The Gator keeps the same legs; a distinct record so the class has its own type.
struct GatorOscillatorState {
    AlligatorState alligator;

    bool is_ready() const { return alligator.is_ready(); }
    std::uint64_t warmup_period() const { return alligator.warmup_period(); }
    void reset() { alligator.reset(); }
};

// Zeros first, then jaw, teeth and lips against MAX_PERIOD. No ordering of the
// three lengths is required.
Result<AlligatorState> alligator_state_new(std::uint64_t jaw, std::uint64_t teeth, std::uint64_t lips);
Result<GatorOscillatorState> gator_oscillator_state_new(std::uint64_t jaw, std::uint64_t teeth, std::uint64_t lips);

// (jaw, teeth, lips) once every leg has a value. Steps lips, teeth, then jaw.
std::optional<std::array<double, 3>> alligator_update(AlligatorState& s, double high, double low);
std::optional<std::array<double, 3>> alligator_update_candle(AlligatorState& s, const Candle& c);
// (|jaw - teeth|, -|teeth - lips|)
std::optional<std::array<double, 2>> gator_oscillator_update(GatorOscillatorState& s, const Candle& c);

// Columns (high, low): finite and low <= high per row.
Status alligator_batch(AlligatorState& s, std::span<const double> high, std::span<const double> low,
                       Rows<3> out);
// Columns (high, low, close): the candle checks with open = close, no volume.
Status gator_oscillator_batch(GatorOscillatorState& s, std::span<const double> high, std::span<const double> low,
                              std::span<const double> close, Rows<2> out);

// The candle checks of a (high, low, close) row read as a candle whose open is
// the close and whose volume is 0; nullptr when the row is valid.
inline const char* hlc_row_problem(double h, double l, double c) {
    return candle_problem(c, h, l, c, 0.0, false);
}

// The (high, low, close) batch of a step with two outputs per row:
// std::optional<std::array<double, 2>> step(State&, high, low, close). Rows are
// checked as above; the first bad row fails after the earlier rows were
// applied, and a row without a value is a NaN pair.
template <class State, class Step>
Status hlc_pair_batch(State& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, std::span<double> out2, Step step) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    if (out2.size() != 2 * n) internal_error("batch output length must equal input length");
    // The state in a local for the loop, every call inside inlined (see
    // local_batch); the rows before a bad one keep their update.
    Status status = Status::ok();
    run_route([&] {
        LocalState<State> st_guard(s);
        State& st = st_guard.local;
        for (std::size_t i = 0; i < n; ++i) {
            if (const char* m = hlc_row_problem(high[i], low[i], close[i])) {
                status = Status(CoreError::invalid_candle(m));
                break;
            }
            const std::optional<std::array<double, 2>> r = step(st, high[i], low[i], close[i]);
            out2[2 * i] = r ? (*r)[0] : NO_VALUE;
            out2[2 * i + 1] = r ? (*r)[1] : NO_VALUE;
        }
    });
    return status;
}

}  // namespace qx
