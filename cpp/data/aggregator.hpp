// Streaming bar builders over fixed time buckets: trade ticks into candles
// (TickAggregator) and candles into candles of a longer timeframe (Resampler).
// Timestamps are plain signed 64-bit integers in the caller's unit; a bar's
// timestamp is its bucket start. A bar leaves only when input of a later
// bucket closes it; with gap filling on, each skipped bucket follows it as a
// flat candle.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx::data {

// The most flat candles one gap may emit; a larger gap is refused.
inline constexpr std::int64_t GAP_FILL_CAP = 1000000;

// Start of the bucket holding ts: ts minus its Euclidean remainder by step
// (step > 0), saturating at the lowest 64-bit value.
std::int64_t bucket_start(std::int64_t ts, std::int64_t step);

// The candles one input completes, oldest first.
struct CandleList {
    std::vector<Candle> candles;
};

struct TickAggregatorState {
    bool has_bar = false;
    std::int64_t bar_start = 0;
    std::int64_t last_tick = 0;
    double open = 0.0, high = 0.0, low = 0.0, close = 0.0, volume = 0.0;
    std::int64_t bucket = 1;
    bool gap_fill = false;

    bool fills_gaps() const { return gap_fill; }
};

struct ResamplerState {
    bool has_bar = false;
    std::int64_t bar_start = 0;
    double open = 0.0, high = 0.0, low = 0.0, close = 0.0, volume = 0.0;
    std::int64_t timeframe = 1;
    bool gap_fill = false;

    bool fills_gaps() const { return gap_fill; }
};

// A bucket length <= 0 fails with "invalid timeframe: bucket size must be positive, got {}".
Outcome<TickAggregatorState> tick_aggregator_new(std::int64_t bucket, bool gap_fill);
Outcome<ResamplerState> resampler_new(std::int64_t timeframe, bool gap_fill);

// One trade tick. Non-finite price or size, a negative size and a size that
// would make the open bar's volume non-finite are core errors; ticks out of
// order and a gap too large to fill are data errors. A failure leaves the
// state as it was.
Outcome<CandleList> tick_aggregator_push(TickAggregatorState& s, double price, double size, std::int64_t timestamp);

// One candle (checked with the candle checks first; refused like a tick when
// its volume would make the open bar's volume non-finite).
Outcome<CandleList> resampler_update(ResamplerState& s, double open, double high, double low, double close,
                                     double volume, std::int64_t timestamp);
// Takes the open bar out (also when its check fails) and returns it.
Outcome<std::optional<Candle>> resampler_flush(ResamplerState& s);

// "TickAggregator(fills_gaps=true)"
std::string tick_aggregator_repr(const TickAggregatorState& s);

}  // namespace qx::data
