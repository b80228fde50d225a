// Ulcer index: the root mean square of the percentage drawdowns of each value
// from the highest value of its own window.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/base/zero_run.hpp"

namespace qx {

struct UlcerIndexState {
    // Monotonic queue of (input number, value), values strictly decreasing
    // from front to back: the front is the window maximum. A ring of
    // `period` + 1 slots, enough for the moment inside a step when a value has
    // joined and the expired front has not yet left.
    struct Entry {
        std::uint64_t input;
        double value;
    };
    std::unique_ptr<Entry[]> max_queue;  // storage is touched only as entries arrive
    std::uint64_t q_cap = 0;
    std::uint64_t q_front = 0;
    std::uint64_t q_len = 0;
    WindowRing<double> sq_drawdowns;  // capacity `period`, oldest first
    // Re-summed every `period` pushes; until then it keeps the rounding
    // residue of the squares that have left, so a window without drawdowns
    // (each value the highest of its own window) could read the root of a
    // residue, 7e-08, where its stated value is 0. The run of zero squares up
    // to the newest tells that window apart, read only there.
    double sq_sum = 0.0;
    ZeroRun zero_squares;
    std::uint64_t since_resum = 0;
    std::uint64_t inputs = 0;
    std::uint64_t period = 0;
    std::optional<double> value;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return 2 * period - 1; }  // period <= 2^24
    void reset() {
        q_front = 0;
        q_len = 0;
        sq_drawdowns.clear();
        sq_sum = 0.0;
        zero_squares.clear();
        since_resum = 0;
        inputs = 0;
        value.reset();
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then allocates.
Result<UlcerIndexState> ulcer_index_state_new(std::uint64_t period);

// One step; a non-finite x gives nothing and changes nothing.
std::optional<double> ulcer_index_update(UlcerIndexState& s, double x);
void ulcer_index_batch(UlcerIndexState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
