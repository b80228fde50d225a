// McGinley's dynamic line: seeded with the mean of the first `period` prices,
// then moved towards each price by (x - md) / (0.6 * period * (x / md)^4),
// but never past it.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"

namespace qx {

struct McGinleyState {
    std::optional<double> value;
    // Only the count and the sum of the seed inputs are ever read, so the
    // seed inputs themselves are not stored.
    std::uint64_t seed_count = 0;
    std::uint64_t period = 0;
    double seed_sum = 0.0;

    bool is_ready() const { return value.has_value(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        value.reset();
        seed_count = 0;
        seed_sum = 0.0;
    }
};

Result<McGinleyState> mcginley_state_new(std::uint64_t period);
std::optional<double> mcginley_update(McGinleyState& s, double x);
void mcginley_batch(McGinleyState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
