// Constructor checks and up-front storage shared by the statistics windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "core/core_error.hpp"
#include "core/period.hpp"

namespace qx {

// A window needing at least `least` entries: a shorter one (0 included) is
// InvalidPeriod with `message`; then a period above MAX_PERIOD.
inline std::optional<CoreError> check_window(std::uint64_t period, std::uint64_t least, const char* message) {
    if (period < least) return CoreError::invalid_period(message);
    if (period > MAX_PERIOD) return max_period_error();
    return std::nullopt;
}

// Storage for n doubles reserved up front; a length no vector can hold is a
// MemoryError like a failed allocation.
inline void reserve_doubles(std::vector<double>& v, std::uint64_t n) {
    if (n > v.max_size()) throw std::bad_alloc();
    v.reserve(static_cast<std::size_t>(n));
}

}  // namespace qx
