// Parameter checks shared by the bar builders: price and quantity amounts
// must be finite and above zero; counts are window lengths.
#pragma once
#include <optional>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

// `message` names the parameter ("box_size must be finite and positive").
inline std::optional<CoreError> check_amount(double v, const char* message) {
    if (!(is_finite(v) && v > 0.0)) return CoreError::invalid_period(message);
    return std::nullopt;
}

}  // namespace qx
