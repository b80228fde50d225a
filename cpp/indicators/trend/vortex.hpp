// Vortex: the summed distances from the previous candle's extremes to the
// current ones (VM+ = |high - previous low|, VM- = |low - previous high|),
// each over the summed true range of the last `period` candles.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/candle.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

struct VortexTriple {
    double plus;
    double minus;
    double tr;
};

struct VortexState {
    // The previous candle's high, low and close (only these are read), kept as
    // plain fields: copied as one record, the next row's read of them waits
    // on the narrower stores.
    bool has_prev = false;
    double prev_high = 0.0;
    double prev_low = 0.0;
    double prev_close = 0.0;
    std::optional<std::array<double, 2>> last;
    WindowRing<VortexTriple> window;  // the newest `period` triples
    std::uint64_t period = 0;         // 1 .. MAX_PERIOD
    // Running sums: each arrival adds and each eviction subtracts; rebuilt
    // from the window only when overflow has made one non-finite or a triple
    // that dwarfs every other in the window leaves it.
    double sum_plus = 0.0;
    double sum_minus = 0.0;
    double sum_tr = 0.0;
    // Terms other than zero in the window, per sum: a sum whose window holds
    // none (a flat stretch) is exactly 0, not the residue of what left it.
    std::uint64_t plus_terms = 0;
    std::uint64_t minus_terms = 0;
    std::uint64_t tr_terms = 0;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return period + 1; }
    void reset() {
        has_prev = false;
        last.reset();
        window.clear();
        sum_plus = 0.0;
        sum_minus = 0.0;
        sum_tr = 0.0;
        plus_terms = 0;
        minus_terms = 0;
        tr_terms = 0;
    }
};

// 0 -> PeriodZero, above MAX_PERIOD -> InvalidPeriod; then the window.
Result<VortexState> vortex_state_new(std::uint64_t period);

// (plus, minus) from candle period + 1 on; (0, 0) when the summed true range is 0.
std::optional<std::array<double, 2>> vortex_update(VortexState& s, const Candle& c);

// The column batch: the rows of update(candle) over the columns.
Status vortex_batch(VortexState& s, std::span<const double> high, std::span<const double> low,
                    std::span<const double> close, Rows<2> out);

}  // namespace qx
