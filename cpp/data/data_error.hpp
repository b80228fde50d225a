// The market-data error and the kline interval codes.
//
// Every failure of a market-data source (files, feeds, bar builders) is one
// DataError: a kind and the text that fills the kind's display form. Its Python
// face is ValueError with the display text, through the frame's owned-text
// failure (`to_failure`).
#pragma once
#include <cstdint>
#include <string>

#include "core/core_error.hpp"

namespace qx::data {

enum class DataErrorKind : std::uint8_t {
    Io,
    Csv,
    InvalidTimeframe,
    Core,
    MalformedPayload,
    WebSocket,
    Json,
    Http,
};

struct DataError {
    DataErrorKind kind;
    std::string payload;  // the text inside the kind's display form

    static DataError io(std::string t) { return {DataErrorKind::Io, std::move(t)}; }
    static DataError csv(std::string t) { return {DataErrorKind::Csv, std::move(t)}; }
    static DataError invalid_timeframe(std::string t) { return {DataErrorKind::InvalidTimeframe, std::move(t)}; }
    static DataError core(const CoreError& e) { return {DataErrorKind::Core, e.display()}; }
    static DataError malformed(std::string t) { return {DataErrorKind::MalformedPayload, std::move(t)}; }
    static DataError websocket(std::string t) { return {DataErrorKind::WebSocket, std::move(t)}; }
    static DataError json(std::string t) { return {DataErrorKind::Json, std::move(t)}; }
    static DataError http(std::string t) { return {DataErrorKind::Http, std::move(t)}; }

    // "malformed payload: bad close 'x'", "indicator-core error: invalid candle: ..."
    std::string display() const;
    // The failure the frame raises: ValueError with the display text.
    OwnedError to_failure() const { return OwnedError{ErrorClass::Value, display()}; }
};

// The kline length code, 0 ("1s") to 15 ("1M"); the exchange gets the text.
enum class Interval : std::uint8_t {
    S1 = 0, M1, M3, M5, M15, M30, H1, H2, H4, H6, H8, H12, D1, D3, W1, Mo1,
};
inline constexpr std::uint8_t INTERVAL_COUNT = 16;
inline constexpr const char* UNKNOWN_INTERVAL = "unknown interval code (expected 0..=15)";

// "1s", "1m", ..., "1M". The code is in range: entry points check it first.
const char* interval_text(Interval i);
// The code of a Python argument already read as an unsigned byte; 16..255
// fails with ValueError "unknown interval code (expected 0..=15)".
Outcome<Interval> interval_from_code(std::uint8_t code);

}  // namespace qx::data
