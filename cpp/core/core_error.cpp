/*
 * Turns a CoreError into text: display() gives the text users read, and debug() gives the kind
 * name followed by the message, escaped and quoted. PeriodZero, NonFiniteInput and
 * NonPositiveMultiplier carry no message and get fixed text in both forms. Every other kind
 * composes a prefix with its message, where a null message counts as empty. internal_error throws
 * InternalError for broken invariants.
 */
#include "core/core_error.hpp"

namespace qx {

namespace {

// Gives the enumerator's own name; a value outside the enum falls past the switch to "Unknown".
const char* kind_name(CoreErrorKind k) {
    switch (k) {
        case CoreErrorKind::PeriodZero: return "PeriodZero";
        case CoreErrorKind::InvalidPeriod: return "InvalidPeriod";
        case CoreErrorKind::NonFiniteInput: return "NonFiniteInput";
        case CoreErrorKind::InvalidCandle: return "InvalidCandle";
        case CoreErrorKind::InvalidTick: return "InvalidTick";
        case CoreErrorKind::NonPositiveMultiplier: return "NonPositiveMultiplier";
        case CoreErrorKind::InvalidOrderBook: return "InvalidOrderBook";
        case CoreErrorKind::InvalidTrade: return "InvalidTrade";
        case CoreErrorKind::InvalidDerivatives: return "InvalidDerivatives";
        case CoreErrorKind::InvalidCrossSection: return "InvalidCrossSection";
        case CoreErrorKind::InvalidParameter: return "InvalidParameter";
    }
    return "Unknown";
}

// Only kinds that carry a message have a prefix; the rest give nullptr, and display() answers
// those three kinds before it reaches this.
const char* prefix(CoreErrorKind k) {
    switch (k) {
        case CoreErrorKind::InvalidPeriod: return "invalid period: ";
        case CoreErrorKind::InvalidCandle: return "invalid candle: ";
        case CoreErrorKind::InvalidTick: return "invalid tick: ";
        case CoreErrorKind::InvalidOrderBook: return "invalid order book: ";
        case CoreErrorKind::InvalidTrade: return "invalid trade: ";
        case CoreErrorKind::InvalidDerivatives: return "invalid derivatives tick: ";
        case CoreErrorKind::InvalidCrossSection: return "invalid cross-section: ";
        case CoreErrorKind::InvalidParameter: return "invalid parameter: ";
        default: return nullptr;
    }
}

}  // namespace

std::string CoreError::display() const {
    switch (kind) {
        case CoreErrorKind::PeriodZero: return "period must be greater than zero";
        case CoreErrorKind::NonFiniteInput: return "input value must be finite (got NaN or infinity)";
        case CoreErrorKind::NonPositiveMultiplier: return "multiplier must be greater than zero";
        default: break;
    }
    // For example, InvalidCandle with message "low above high" gives "invalid candle: low above
    // high".
    std::string s = prefix(kind);
    s += message ? message : "";
    return s;
}

std::string CoreError::debug() const {
    std::string s = kind_name(kind);
    if (kind == CoreErrorKind::PeriodZero || kind == CoreErrorKind::NonFiniteInput ||
        kind == CoreErrorKind::NonPositiveMultiplier)
        return s;
    s += " { message: \"";
    // Escapes quote, backslash, newline, tab and carriage return so the message reads as a string
    // literal; a message a"b is written as "a\"b".
    for (const char* p = message ? message : ""; *p; ++p) {
        switch (*p) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\t': s += "\\t"; break;
            case '\r': s += "\\r"; break;
            default: s += *p;
        }
    }
    s += "\" }";
    return s;
}

// Both overloads always throw, which their [[noreturn]] declarations require.
void internal_error(const char* what) { throw InternalError(what); }
void internal_error(const std::string& what) { throw InternalError(what); }

}  // namespace qx
