// MESA adaptive moving average: a Hilbert-transform phase measurement drives
// the factor of an exponential average of the price (MAMA) and, at half the
// rate, of MAMA itself (FAMA). `MAMA` and `FAMA` share this engine.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/hilbert_taps.hpp"

namespace qx {

inline constexpr std::uint64_t MAMA_WARMUP = 33;

struct MamaState {
    std::optional<std::array<double, 2>> last;  // last (mama, fama) emitted
    ShiftHistory<4> prices;
    ShiftHistory<7> smooth;
    ShiftHistory<7> detrender;
    ShiftHistory<7> q1;
    ShiftHistory<7> i1;
    double fast_limit = 0.0;
    double slow_limit = 0.0;
    double i2 = 0.0, q2 = 0.0;
    double re = 0.0, im = 0.0;
    double period = 0.0;
    double phase = 0.0;
    double mama = 0.0, fama = 0.0;
    std::uint64_t count = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return MAMA_WARMUP; }
    std::tuple<double, double> limits() const { return {fast_limit, slow_limit}; }
    void reset();
};

struct FamaState {
    MamaState engine;
    std::optional<double> value;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return MAMA_WARMUP; }
    double fast_limit() const { return engine.fast_limit; }
    double slow_limit() const { return engine.slow_limit; }
    std::tuple<double, double> limits() const { return engine.limits(); }
    void reset() {
        engine.reset();
        value.reset();
    }
};


// Both limits finite with 0 < slow_limit <= fast_limit <= 1.
Result<MamaState> mama_state_new(double fast_limit, double slow_limit);
std::optional<std::array<double, 2>> mama_update(MamaState& s, double x);
// Rows of (mama, fama); out holds two doubles per input.
void mama_batch(MamaState& s, std::span<const double> in, Rows<2> out);

Result<FamaState> fama_state_new(double fast_limit, double slow_limit);
std::optional<double> fama_update(FamaState& s, double x);
void fama_batch(FamaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
