// Moving-average envelope: a simple moving average with bands a fixed fraction
// `percent` above and below it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "indicators/base/sma.hpp"

namespace qx {

struct MaEnvelopeState {
    SmaState sma;
    double percent = 0.0;  // finite, > 0: 0.025 is 2.5 %

    bool is_ready() const { return sma.is_ready(); }
    std::uint64_t warmup_period() const { return sma.period; }
    void reset() { sma.reset(); }
};

// percent first, then period 0, then above MAX_PERIOD.
Result<MaEnvelopeState> ma_envelope_state_new(std::uint64_t period, double percent);

// The factor is formed first, then multiplied by the average.
inline std::array<double, 3> ma_envelope_bands(double percent, double m) {
    return {(percent + 1.0) * m, m, (1.0 - percent) * m};
}

inline std::optional<std::array<double, 3>> ma_envelope_update(MaEnvelopeState& s, double x) {
    const std::optional<double> m = sma_update(s.sma, x);
    if (!m) return std::nullopt;
    return ma_envelope_bands(s.percent, *m);
}

void ma_envelope_batch(MaEnvelopeState& s, std::span<const double> in, Rows<3> out);

}  // namespace qx
