// One moving average of a kind chosen by a type code: the legs of MACDEXT.
#pragma once
#include <cstddef>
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
// The same step inline, true with the value in `out` when there is one: the
// value stays in a register on its way to the caller.
[[gnu::always_inline]] inline bool ma_by_type_step(MaByType& leg, double x, double& out) {
    std::optional<double> v;
    switch (leg.kind.index()) {
        case 0: v = sma_update(*std::get_if<0>(&leg.kind), x); break;
        case 1: v = ema_update(*std::get_if<1>(&leg.kind), x); break;
        case 2: v = wma_update(*std::get_if<2>(&leg.kind), x); break;
        case 3: v = dema_update(*std::get_if<3>(&leg.kind), x); break;
        case 4: v = tema_update(*std::get_if<4>(&leg.kind), x); break;
        default: v = trima_update(std::get<5>(leg.kind), x); break;
    }
    if (!v) return false;
    out = *v;
    return true;
}
// Back to the just-built state (rings keep their allocation).
void ma_by_type_reset(MaByType& leg);
// Frees the leg's windows (EMA, DEMA and TEMA legs own none).
void ma_by_type_release(MaByType& leg);
// Number of finite inputs after which a leg of this kind gives its first value:
// p for SMA, EMA, WMA, TRIMA; 2p - 1 for DEMA; 3p - 2 for TEMA.
std::uint64_t ma_by_type_warmup(std::uint8_t code, std::uint64_t period);

// A simple-average leg of a fresh state run over finite inputs m[0 ..] (the
// batch routes of MACDEXT and the awesome oscillators), row by row, with the
// sums of the step in the step's order: the warm-up sum, then the running sum
// with the value leaving `period` rows back and its guard, re-summed exactly
// (oldest first from -0.0) when 16 periods of updates have gone by.
struct SmaLapSum {
    std::size_t p;
    double pd;
    double sum = 0.0;
    std::size_t since = 0;

    // Row j; m[j - p .. j] are readable. Nothing (false) before the first full window.
    bool step(const double* m, std::size_t j, double& v) {
        if (j < p) {
            sum = m[j] + sum;
            since = j + 1;
            v = sum / pd;
            return j + 1 == p;
        }
        sum = sma_guard_run((sum - m[j - p]) + m[j], m[j - p], m[j], m + j + 1 - p, p);
        since += 1;
        if (since >= 16 * p) {
            double acc = -0.0;
            for (std::size_t k = j + 1 - p; k <= j; ++k) acc += m[k];
            sum = acc;
            since = 0;
        }
        v = sum / pd;
        return true;
    }
    // The ring of the average after `done` rows, as the step leaves it.
    void write_back(SmaState& a, const double* m, std::size_t done) const {
        const std::size_t keep = done < p ? done : p;
        for (std::size_t k = done - keep; k < done; ++k) a.ring[k % p] = m[k];
        a.filled = keep;
        a.sum = sum;
        a.head = done % p;
        a.since_resum = since;
    }
};

}  // namespace qx
