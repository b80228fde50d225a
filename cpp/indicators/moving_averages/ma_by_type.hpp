// One moving average of a kind chosen by a type code: the legs of MACDEXT.
#pragma once
#include <cstdint>
#include <optional>
#include <variant>

#include "core/core_error.hpp"
#include "indicators/moving_averages/dema_tema.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/sma.hpp"
#include "indicators/moving_averages/trima.hpp"
#include "indicators/base/wma.hpp"

namespace qx {

inline constexpr const char* MA_TYPE_CODE_MESSAGE = "unsupported moving-average type code (expected 0..=5)";

// Codes 0 SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA (variant index = code).
struct MaByType {
    std::variant<SmaState, EmaState, WmaState, DemaState, TemaState, TrimaState> kind;

    std::uint8_t code() const { return static_cast<std::uint8_t>(kind.index()); }
};

// code 0..5 and period > 0 are the caller's checks. Codes 0..4 test only
// MAX_PERIOD; code 5 applies trima_state_new's checks (zero, then MAX_PERIOD).
Result<MaByType> ma_by_type_new(std::uint8_t code, std::uint64_t period);
// The leg's step; every kind ignores a non-finite input without changing state.
std::optional<double> ma_by_type_update(MaByType& leg, double x);
// Back to the just-built state (rings keep their allocation).
void ma_by_type_reset(MaByType& leg);
// Frees the leg's windows (EMA, DEMA and TEMA legs own none).
void ma_by_type_release(MaByType& leg);
// Number of finite inputs after which a leg of this kind gives its first value:
// p for SMA, EMA, WMA, TRIMA; 2p - 1 for DEMA; 3p - 2 for TEMA.
std::uint64_t ma_by_type_warmup(std::uint8_t code, std::uint64_t period);

}  // namespace qx
