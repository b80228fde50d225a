/*
 * Builds the user-facing text of a DataError and maps kline interval codes to and from the
 * exchange's texts. interval_from_code is the checked entry from an argument byte; after it,
 * interval_text can index its table directly.
 */
#include "data/data_error.hpp"

namespace qx::data {

std::string DataError::display() const {
    const char* head = "";
    switch (kind) {
        case DataErrorKind::Io: head = "I/O error: "; break;
        case DataErrorKind::Csv: head = "CSV error: "; break;
        case DataErrorKind::InvalidTimeframe: head = "invalid timeframe: "; break;
        case DataErrorKind::Core: head = "indicator-core error: "; break;
        case DataErrorKind::MalformedPayload: head = "malformed payload: "; break;
        case DataErrorKind::WebSocket: head = "websocket error: "; break;
        case DataErrorKind::Json: head = "JSON decode error: "; break;
        case DataErrorKind::Http: head = "HTTP error: "; break;
    }
    return head + payload;
}

const char* interval_text(Interval i) {
    static constexpr const char* TEXTS[INTERVAL_COUNT] = {"1s", "1m", "3m", "5m",  "15m", "30m", "1h", "2h",
                                                          "4h", "6h", "8h", "12h", "1d",  "3d",  "1w", "1M"};
    // Masking with 15 keeps the index inside the 16-entry table even for an unchecked value; code
    // 12 gives "1d".
    return TEXTS[static_cast<std::uint8_t>(i) & 15];
}

Outcome<Interval> interval_from_code(std::uint8_t code) {
    if (code >= INTERVAL_COUNT) return StaticError{UNKNOWN_INTERVAL};
    return static_cast<Interval>(code);
}

}  // namespace qx::data
