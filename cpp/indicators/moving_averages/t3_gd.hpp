// Tillson's averages over chains of SMA-seeded exponential stages of one
// length: GD = e1 (1 + v) - e2 v, and T3 = the expanded six-stage form
// c1 e6 + c2 e5 + c3 e4 + c4 e3 (not GD applied three times).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"

namespace qx {

struct T3State {
    std::optional<double> value;
    std::array<EmaState, 6> stages;
    std::uint64_t period = 0;
    double v = 0.0;
    double c1 = 0.0, c2 = 0.0, c3 = 0.0, c4 = 0.0;  // weights of e6, e5, e4, e3

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return 6 * period - 5; }
    void reset() {
        value.reset();
        for (auto& st : stages) st.reset();
    }
};

struct GdState {
    std::uint64_t period = 0;
    double v = 0.0;
    EmaState ema1;
    EmaState ema2;

    bool is_ready() const { return ema2.seeded; }
    std::uint64_t warmup_period() const { return 2 * period - 1; }
    void reset() {
        ema1.reset();
        ema2.reset();
    }
};

// Checks period (0, MAX_PERIOD), then v finite in [0, 1].
Result<T3State> t3_state_new(std::uint64_t period, double v);
std::optional<double> t3_update(T3State& s, double x);
void t3_batch(T3State& s, std::span<const double> in, std::span<double> out);

Result<GdState> gd_state_new(std::uint64_t period, double v);
std::optional<double> gd_update(GdState& s, double x);
void gd_batch(GdState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
