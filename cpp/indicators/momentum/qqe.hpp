// QQE: an EMA-smoothed RSI with ratcheting bands at `factor` times the
// doubly smoothed size of its moves; outputs (rsi_ma, trailing_line).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

struct QqeBands {
    double long_band;
    double short_band;
    std::int8_t trend;  // +1 or -1
};

struct QqeState {
    RsiState rsi;
    std::optional<double> prev_rsi_ma;
    std::optional<QqeBands> bands;
    std::optional<std::array<double, 2>> last_output;
    EmaState rsi_ma_ema;  // length `smoothing`
    EmaState move_ema;    // length 2 * rsi_period - 1
    EmaState band_ema;    // length 2 * rsi_period - 1
    double factor = 0.0;

    bool is_ready() const { return last_output.has_value(); }
    std::uint64_t warmup_period() const;
    void reset();
};

Result<QqeState> qqe_state_new(std::uint64_t rsi_period, std::uint64_t smoothing, double factor);
std::optional<std::array<double, 2>> qqe_update(QqeState& s, double x);
void qqe_batch(QqeState& s, std::span<const double> in, Rows<2> out);

}  // namespace qx
