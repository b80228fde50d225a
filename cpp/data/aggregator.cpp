/*
 * Builds candles over fixed time buckets: trade ticks into bars, and candles into bars of a longer
 * timeframe. Both push functions take one path: check the input, find its bucket start, and merge
 * into the open bar when the bucket matches. Otherwise they close the open bar after a candle
 * check, optionally append flat gap candles, and open a new bar from the input. The caller owns
 * the state structs, and the `_new` constructors must make them, since `bucket_start` needs a
 * positive step. Each state is overwritten only after every check passes, so a failure leaves it
 * as it was.
 */
#include "data/aggregator.hpp"

#include <limits>

#include "data/data_error.hpp"

namespace qx::data {

namespace {
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();

// Subtracting a positive b can only overflow downward, so the result saturates at I64_MIN; a
// negative b overflows upward and saturates at I64_MAX.
std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return b > 0 ? I64_MIN : I64_MAX;
    return r;
}
// Adding a positive b can only overflow upward, so it saturates at I64_MAX; a negative b saturates
// at I64_MIN.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? I64_MAX : I64_MIN;
    return r;
}

Failure bad_bucket(std::int64_t v) {
    return DataError::invalid_timeframe("bucket size must be positive, got " + std::to_string(v)).to_failure();
}

// The closed bar's own check. Every input passed its checks and no merge lets
// the volume leave the double range, so a bar that fails it is not expected;
// the check stays so that no candle leaves unchecked.
std::optional<Failure> check_bar(double o, double h, double l, double c, double v) {
    if (const char* m = candle_problem(o, h, l, c, v)) return DataError::core(CoreError::invalid_candle(m)).to_failure();
    return std::nullopt;
}

// An input whose size would take the open bar's volume out of the double
// range is refused before it is merged: the bar stays as it was, so the stream
// goes on (a bar with an infinite volume could never be closed).
CoreError volume_overflow() { return CoreError::invalid_candle("volume must be finite"); }

// Appends a flat candle at the closed bar's close for every bucket strictly
// between the closed bar and the bar starting at `new_start`.
std::optional<Failure> fill_gaps(const Candle& closed, std::int64_t new_start, std::int64_t step, CandleList& out) {
    std::int64_t next;
    if (__builtin_add_overflow(closed.timestamp, step, &next))
        return DataError::malformed("timestamp overflow while gap-filling").to_failure();
    // The new bar is in the next bucket, so there is nothing to fill.
    if (next >= new_start) return std::nullopt;
    // ceil((new_start - next) / step) without overflow: the difference saturates,
    // and is positive here.
    const std::int64_t diff = sat_sub(new_start, next);
    // A ceiling division. Example: closed bar at 0, step 60, new_start 240: next = 60, diff = 180,
    // n = 3, giving flat candles at 60, 120 and 180.
    const std::int64_t n = diff / step + (diff % step != 0 ? 1 : 0);
    // The cap is checked before reserving, so a refused gap allocates nothing. The caller has not
    // touched its state yet, so the open bar stays open.
    if (n > GAP_FILL_CAP)
        return DataError::malformed("gap-fill between bucket " + std::to_string(closed.timestamp) + " and " +
                                    std::to_string(new_start) + " would emit " + std::to_string(n) +
                                    " flat candles at step " + std::to_string(step) + ", exceeding the " +
                                    std::to_string(GAP_FILL_CAP) +
                                    " cap; reject the discontinuity instead of allocating")
            .to_failure();
    out.candles.reserve(out.candles.size() + static_cast<std::size_t>(n));
    std::int64_t t = next;
    for (std::int64_t k = 0; k < n; ++k) {
        out.candles.push_back(Candle{closed.close, closed.close, closed.close, closed.close, 0.0, t});
        // Saturating, so the step taken after the last candle cannot overflow.
        t = sat_add(t, step);
    }
    return std::nullopt;
}
}  // namespace

std::int64_t bucket_start(std::int64_t ts, std::int64_t step) {
    // `%` truncates toward zero, so r is negative for negative ts. Example: ts = -5, step = 60
    // gives r = -5, then 55, so the start is -60.
    std::int64_t r = ts % step;
    if (r < 0) r += step;  // Euclidean: 0 <= r < step
    // Near I64_MIN the true bucket start can lie below the 64-bit range; it saturates to I64_MIN.
    return sat_sub(ts, r);
}

Outcome<TickAggregatorState> tick_aggregator_new(std::int64_t bucket, bool gap_fill) {
    // Zero would make `bucket_start` divide by zero, and a negative size has no Euclidean bucket.
    if (bucket <= 0) return bad_bucket(bucket);
    TickAggregatorState s;
    s.bucket = bucket;
    s.gap_fill = gap_fill;
    return s;
}

Outcome<ResamplerState> resampler_new(std::int64_t timeframe, bool gap_fill) {
    if (timeframe <= 0) return bad_bucket(timeframe);
    ResamplerState s;
    s.timeframe = timeframe;
    s.gap_fill = gap_fill;
    return s;
}

Outcome<CandleList> tick_aggregator_push(TickAggregatorState& s, double price, double size, std::int64_t timestamp) {
    if (!is_finite(price) || !is_finite(size)) return CoreError::non_finite_input();
    if (size < 0.0) return CoreError{CoreErrorKind::InvalidTick, "tick volume must be non-negative"};
    const std::int64_t start = bucket_start(timestamp, s.bucket);
    CandleList out;
    if (s.has_bar) {
        // A later bucket may start at any timestamp inside it. Within the open bucket, ticks must
        // not go back past `last_tick`.
        if (start < s.bar_start)
            return DataError::malformed("tick timestamp " + std::to_string(timestamp) +
                                        " is older than the open bar start " + std::to_string(s.bar_start))
                .to_failure();
        if (start == s.bar_start) {
            if (timestamp < s.last_tick)
                return DataError::malformed("tick timestamp " + std::to_string(timestamp) + " predates the last tick " +
                                            std::to_string(s.last_tick) + " in the same bucket")
                    .to_failure();
            // The sum goes into a local first, so an overflowing size leaves the bar unchanged.
            const double volume = s.volume + size;
            if (!is_finite(volume)) return volume_overflow();
            if (price > s.high) s.high = price;
            if (price < s.low) s.low = price;
            s.close = price;
            s.volume = volume;
            s.last_tick = timestamp;
            return out;
        }
        // The bar is checked while the state is still intact, so a failing bar stays open.
        if (auto f = check_bar(s.open, s.high, s.low, s.close, s.volume)) return std::move(*f);
        const Candle closed{s.open, s.high, s.low, s.close, s.volume, s.bar_start};
        out.candles.push_back(closed);
        if (s.gap_fill)
            if (auto f = fill_gaps(closed, start, s.bucket, out)) return std::move(*f);
    }
    // Reached both on the first tick and after a bar closes; the tick opens the new bar with its
    // own size as the volume.
    s.has_bar = true;
    s.bar_start = start;
    s.last_tick = timestamp;
    s.open = s.high = s.low = s.close = price;
    s.volume = size;
    return out;
}

Outcome<CandleList> resampler_update(ResamplerState& s, double open, double high, double low, double close,
                                     double volume, std::int64_t timestamp) {
    if (const char* m = candle_problem(open, high, low, close, volume)) return CoreError::invalid_candle(m);
    const std::int64_t start = bucket_start(timestamp, s.timeframe);
    CandleList out;
    if (s.has_bar) {
        // Unlike the tick path, there is no timestamp order inside a bucket: candles of the open
        // bucket merge in any order, and the last one received sets the close.
        if (start == s.bar_start) {
            const double merged = s.volume + volume;
            if (!is_finite(merged)) return volume_overflow();
            if (s.high < high) s.high = high;
            if (low < s.low) s.low = low;
            s.close = close;
            s.volume = merged;
            return out;
        }
        // A candle from an earlier bucket is refused; the equal-bucket case above has already
        // returned.
        if (start < s.bar_start)
            return DataError::malformed("candle timestamp " + std::to_string(timestamp) +
                                        " is older than the open bar start " + std::to_string(s.bar_start))
                .to_failure();
        if (auto f = check_bar(s.open, s.high, s.low, s.close, s.volume)) return std::move(*f);
        const Candle closed{s.open, s.high, s.low, s.close, s.volume, s.bar_start};
        out.candles.push_back(closed);
        if (s.gap_fill)
            if (auto f = fill_gaps(closed, start, s.timeframe, out)) return std::move(*f);
    }
    // The new bar takes the input candle's fields as they are.
    s.has_bar = true;
    s.bar_start = start;
    s.open = open;
    s.high = high;
    s.low = low;
    s.close = close;
    s.volume = volume;
    return out;
}

Outcome<std::optional<Candle>> resampler_flush(ResamplerState& s) {
    // With no open bar this succeeds with an empty optional.
    if (!s.has_bar) return std::optional<Candle>{};
    // The flag is cleared before the check, so a bar that fails is discarded rather than kept
    // open.
    s.has_bar = false;
    if (auto f = check_bar(s.open, s.high, s.low, s.close, s.volume)) return std::move(*f);
    return std::optional<Candle>{Candle{s.open, s.high, s.low, s.close, s.volume, s.bar_start}};
}

std::string tick_aggregator_repr(const TickAggregatorState& s) {
    return std::string("TickAggregator(fills_gaps=") + (s.gap_fill ? "true" : "false") + ")";
}

}  // namespace qx::data
