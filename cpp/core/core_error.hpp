// The error value of every fallible native operation, and the internal-error
// exception for broken invariants.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace qx {

enum class CoreErrorKind : std::uint8_t {
    PeriodZero = 0,
    InvalidPeriod,
    NonFiniteInput,
    InvalidCandle,
    InvalidTick,
    NonPositiveMultiplier,
    InvalidOrderBook,
    InvalidTrade,
    InvalidDerivatives,
    InvalidCrossSection,
    InvalidParameter,
};

// A kind and, for the kinds that carry one, a static (never freed) message.
struct CoreError {
    CoreErrorKind kind;
    const char* message = nullptr;

    static constexpr CoreError period_zero() { return {CoreErrorKind::PeriodZero, nullptr}; }
    static constexpr CoreError invalid_period(const char* m) { return {CoreErrorKind::InvalidPeriod, m}; }
    static constexpr CoreError non_finite_input() { return {CoreErrorKind::NonFiniteInput, nullptr}; }
    static constexpr CoreError invalid_candle(const char* m) { return {CoreErrorKind::InvalidCandle, m}; }
    static constexpr CoreError non_positive_multiplier() { return {CoreErrorKind::NonPositiveMultiplier, nullptr}; }
    static constexpr CoreError invalid_parameter(const char* m) { return {CoreErrorKind::InvalidParameter, m}; }

    // The text users read ("invalid period: ...").
    std::string display() const;
    // The debugging form used inside internal-error messages.
    std::string debug() const;
};

// A class-specific fixed text raised as ValueError as a whole
// ("high, low, close must be equal length").
struct StaticError {
    const char* message;
};

// The Python exception class a failure with a composed text surfaces as.
enum class ErrorClass : std::uint8_t { Value, Type, Overflow, Runtime };

// A failure whose text is composed when it happens (record and line numbers,
// the values met) and owned by the error, raised as `cls` with `text` as a whole.
struct OwnedError {
    ErrorClass cls = ErrorClass::Value;
    std::string text;
};

// What a fallible batch or method can report besides its result.
using Failure = std::variant<CoreError, StaticError, OwnedError>;

// A broken invariant. Never reaches users as a crash: the binding frame turns
// it into the module's internal-error exception.
class InternalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void internal_error(const char* what);
[[noreturn]] void internal_error(const std::string& what);

// Either a value or a CoreError.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(CoreError err) : v_(err) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const CoreError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, CoreError> v_;
};

// The outcome of an operation with no value: nothing, or a failure.
class Status {
public:
    Status() = default;
    Status(CoreError e) : f_(e), failed_(true) {}
    Status(StaticError e) : f_(e), failed_(true) {}
    Status(OwnedError e) : f_(std::move(e)), failed_(true) {}
    Status(Failure f) : f_(std::move(f)), failed_(true) {}
    static Status ok() { return Status(); }
    bool failed() const { return failed_; }
    const Failure& failure() const { return f_; }

private:
    Failure f_{StaticError{nullptr}};
    bool failed_ = false;
};

// Either a value or any failure (a CoreError, a static text or an owned text).
template <class T>
class Outcome {
public:
    Outcome(T value) : v_(std::move(value)) {}
    Outcome(CoreError err) : v_(Failure(err)) {}
    Outcome(StaticError err) : v_(Failure(err)) {}
    Outcome(OwnedError err) : v_(Failure(std::move(err))) {}
    Outcome(Failure f) : v_(std::move(f)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Failure& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Failure> v_;
};

}  // namespace qx
