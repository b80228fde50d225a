// Dynamic momentum index: an unsmoothed RSI over the last 5..30 one-step
// changes, the count chosen on every input from `period` and the ratio of a
// five-value standard deviation to its ten-value average (more volatility,
// fewer changes).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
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
// Bit for bit the step per element. The sums of each block of rows are formed
// after the block's states have been stepped, several rows side by side.
void dmi_batch(DmiState& s, std::span<const double> in, std::span<double> out);

// The number of changes for a deviation sd and its average avg: period / (sd /
// avg) rounded half away from zero, saturated into 64 bits and clamped to
// 5..30; 30 when either figure is not above zero.
inline std::size_t dmi_length(std::uint64_t period, double sd, double avg) {
    if (!(sd > 0.0 && avg > 0.0)) return DmiState::CHANGES;
    const double ratio = sd / avg;
    const double q = static_cast<double>(period) / ratio;
    // r = q rounded half away from zero, saturated into 64 bits (NaN and
    // negatives give 0); only r clamped to 5..30 matters, so q is first
    // clamped to 0..29.5, which rounds to 30. On that range q - floor(q) is
    // exact and the half test with it. Written as selects: the length moves
    // from row to row, and a branch on it would often be mispredicted.
    if (q != q) return DmiState::MIN_LENGTH;  // both figures infinite
    double qc = q < 29.5 ? q : 29.5;
    qc = qc > 0.0 ? qc : 0.0;
    const std::int64_t k = static_cast<std::int64_t>(qc);
    const std::int64_t r = k + static_cast<std::int64_t>(qc - static_cast<double>(k) >= 0.5);
    return r >= 6 ? static_cast<std::size_t>(r) : DmiState::MIN_LENGTH;
}

// Everything of the step on a finite x before the length is chosen: the
// deviation, its average, the change ring. True when the step gives an output.
[[gnu::always_inline]] inline bool dmi_advance(DmiState& s, double x) {
    const std::optional<double> sd = stddev_update(s.std_dev, x);
    if (sd) s.std_dev_avg = sma_update(s.std_dev_sma, *sd);
    if (s.prev) {
        const double c = x - *s.prev;
        const std::size_t w = s.changes_head;
        s.rises[w] = s.rises[w + DmiState::CHANGES] = c > 0.0 ? c : 0.0;
        s.falls[w] = s.falls[w + DmiState::CHANGES] = c < 0.0 ? -c : 0.0;
        s.changes_head = w + 1 == DmiState::CHANGES ? 0 : w + 1;
        if (s.changes_len < DmiState::CHANGES) s.changes_len += 1;
    }
    s.prev = x;
    return s.std_dev.value && s.changes_len == DmiState::CHANGES && s.std_dev_avg;
}

namespace detail {

[[gnu::always_inline]] inline double dmi_output(DmiState& s, double up, double down) {
    const double total = down + up;
    const double out = total == 0.0 ? 50.0 : (up / total) * 100.0;
    s.value = out;
    return out;
}

}  // namespace detail

// Inline, so that the caller's call of the step is the only call (the
// re-centring and re-summing of the stages aside). The sums take the
// newest `len` changes, oldest first. Both sums start at +0.0 and only
// grow, so adding the +0.0 part of a change of the other sign leaves them
// exactly as skipping it would.
[[gnu::always_inline]] inline std::optional<double> dmi_update(DmiState& s, double x) {
    constexpr std::size_t C = DmiState::CHANGES;
    if (!is_finite(x)) return std::nullopt;
    if (!dmi_advance(s, x)) return std::nullopt;
    const std::size_t len = dmi_length(s.period, *s.std_dev.value, *s.std_dev_avg);
    const std::size_t from = s.changes_head + C - len;
    const double* r = s.rises.data() + from;
    const double* f = s.falls.data() + from;
    double up = 0.0;
    double down = 0.0;
    for (std::size_t i = 0; i < len; ++i) {
        up = up + r[i];
        down = down + f[i];
    }
    return detail::dmi_output(s, up, down);
}

}  // namespace qx
