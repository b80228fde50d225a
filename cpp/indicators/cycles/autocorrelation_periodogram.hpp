// Autocorrelation periodogram (AUTOCORRPGRAM): the dominant cycle length in
// bars within [min_period, max_period], from the power spectrum of the
// autocorrelations of the roofing-filtered price.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "core/core_error.hpp"
#include "core/sorted_window.hpp"
#include "indicators/cycles/filter_steps.hpp"

namespace qx {

// Pairs in the trigonometric table at most; above it the step evaluates the
// cosines and sines itself, with the same results.
inline constexpr std::uint64_t AUTOCORR_TABLE_LIMIT = 65536;

struct AutocorrPeriodogramState {
    using Buffer = std::vector<double, UninitialisedAllocator<double>>;

    RoofingFilterState roofing;
    std::optional<double> last;
    // The last max_period + 3 filtered values, newest first and contiguous:
    // every value is stored twice, `span` apart.
    Buffer filtered;
    std::size_t span = 0;
    std::size_t head = 0;
    std::size_t held = 0;
    Buffer power;         // by period; [min_period, max_period] used
    Buffer correlations;  // by lag; [3, max_period] used
    bool power_zeroed = false;  // power holds zeros over the band until the next output
    std::uint64_t min_period = 0;
    std::uint64_t max_period = 0;
    double max_power = 0.0;
    // The table, by lag then period (row n - 3, column p - min_period), each
    // row padded to `table_cols` with zeros; empty when not built.
    Buffer cosines;
    Buffer sines;
    std::size_t table_cols = 0;
    Buffer sum_cos, sum_sin;  // per-period sums of the table route

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return max_period + 3; }
    std::optional<double> value() const { return last; }
    std::tuple<std::uint64_t, std::uint64_t> periods() const { return {min_period, max_period}; }
    bool has_table() const { return table_cols != 0; }
    void reset();
};

Result<AutocorrPeriodogramState> autocorrelation_periodogram_state_new(std::uint64_t min_period,
                                                                         std::uint64_t max_period);
std::optional<double> autocorrelation_periodogram_update(AutocorrPeriodogramState& s, double x);
void autocorrelation_periodogram_batch(AutocorrPeriodogramState& s, std::span<const double> in,
                                       std::span<double> out);

}  // namespace qx
