// Dynamic momentum index: an unsmoothed RSI over the last 5..30 one-step
// changes, the count chosen on every input from `period` and the ratio of a
// five-value standard deviation to its ten-value average (more volatility,
// fewer changes).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/base/std_dev.hpp"

namespace qx {

struct DmiState {
    static constexpr std::uint64_t SD_PERIOD = 5;
    static constexpr std::uint64_t AVG_PERIOD = 10;
    static constexpr std::size_t CHANGES = 30;
    static constexpr std::uint64_t MIN_LENGTH = 5;

    StdDevState std_dev;                  // volatility of the last five inputs
    std::optional<double> prev;
    std::optional<double> std_dev_avg;    // the last output of std_dev_sma
    std::optional<double> value;
    // The last 30 one-step changes, each kept as its rising part (the change
    // when positive, else +0.0) and its falling part (the magnitude when
    // negative, else +0.0). Every slot is written twice, at `changes_head` and
    // 30 places later, so the 30 changes from `changes_head` on are always one
    // contiguous run, oldest first.
    std::array<double, 2 * CHANGES> rises{};
    std::array<double, 2 * CHANGES> falls{};
    std::size_t changes_head = 0;   // the oldest change once 30 are held; the next slot written
    std::size_t changes_len = 0;
    SmaState std_dev_sma;                 // length 10
    std::uint64_t period = 0;             // 1 .. MAX_PERIOD

    bool is_ready() const { return value.has_value(); }
    // Thirty changes need 31 inputs, whatever `period` is.
    std::uint64_t warmup_period() const { return 31; }
    void reset() {
        std_dev.reset();
        prev.reset();
        std_dev_avg.reset();
        value.reset();
        changes_head = 0;
        changes_len = 0;
        std_dev_sma.reset();
    }
};

Result<DmiState> dmi_state_new(std::uint64_t period);
std::optional<double> dmi_update(DmiState& s, double x);
// Bit for bit the step per element. The sums of each block of rows are formed
// after the block's states have been stepped, several rows side by side.
void dmi_batch(DmiState& s, std::span<const double> in, std::span<double> out);

// The number of changes for a deviation sd and its average avg: period / (sd /
// avg) rounded half away from zero, saturated into 64 bits and clamped to
// 5..30; 30 when either figure is not above zero.
std::size_t dmi_length(std::uint64_t period, double sd, double avg);

// Everything of the step on a finite x before the length is chosen: the
// deviation, its average, the change ring. True when the step gives an output.
bool dmi_advance(DmiState& s, double x);

}  // namespace qx
