// The candle record and its validating constructor.
#pragma once
#include <cstdint>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

struct Candle {
    double open;
    double high;
    double low;
    double close;
    double volume;
    // candle_problem never reads timestamp, and validate_candle copies it into the result as
    // given.
    std::int64_t timestamp;
};

namespace candle_msg {
// These are string literals with static storage, so the pointer candle_problem returns stays valid
// and can be compared with these constants.
inline constexpr const char* PRICES_FINITE = "open, high, low, close must all be finite";
inline constexpr const char* VOLUME_FINITE = "volume must be finite";
inline constexpr const char* VOLUME_NON_NEGATIVE = "volume must be non-negative";
inline constexpr const char* HIGH_GE_LOW = "high must be >= low";
inline constexpr const char* HIGH_GE_OPEN_CLOSE = "high must be >= open and >= close";
inline constexpr const char* LOW_LE_OPEN_CLOSE = "low must be <= open and <= close";
}  // namespace candle_msg

// The first failing check's message, or nullptr when the candle is valid.
// Column readers that take no volume pass check_volume = false.
inline const char* candle_problem(double open, double high, double low, double close, double volume,
                                  bool check_volume = true) {
    // The checks run in a fixed order and the first failure wins. With open 13, high 12, low 14
    // and volume -1, the result is VOLUME_NON_NEGATIVE, not an ordering message.
    if (!is_finite(open) || !is_finite(high) || !is_finite(low) || !is_finite(close))
        return candle_msg::PRICES_FINITE;
    // With check_volume false the volume is never read, so even NaN passes.
    if (check_volume) {
        if (!is_finite(volume)) return candle_msg::VOLUME_FINITE;
        // -0.0 passes, because it does not compare below 0.0.
        if (volume < 0.0) return candle_msg::VOLUME_NON_NEGATIVE;
    }
    if (low > high) return candle_msg::HIGH_GE_LOW;
    // With high 12, low 9 and close 13, the low > high test passes and this line reports
    // HIGH_GE_OPEN_CLOSE.
    if (open > high || close > high) return candle_msg::HIGH_GE_OPEN_CLOSE;
    if (low > open || low > close) return candle_msg::LOW_LE_OPEN_CLOSE;
    return nullptr;
}

inline Result<Candle> validate_candle(double open, double high, double low, double close, double volume,
                                      std::int64_t timestamp) {
    if (const char* m = candle_problem(open, high, low, close, volume)) return CoreError::invalid_candle(m);
    return Candle{open, high, low, close, volume, timestamp};
}

}  // namespace qx
