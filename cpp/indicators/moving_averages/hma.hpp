// Hull averages: 2 x average(n/2) - average(n), smoothed over round(sqrt n)
// values. HMA uses three weighted windows, EHMA three exponential averages.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/base/wma.hpp"

namespace qx {

// h = n / 2 (1 when n = 1); s = round(sqrt n), at least 1.
std::uint64_t hull_half_length(std::uint64_t n);
std::uint64_t hull_root_length(std::uint64_t n);

struct HmaState {
    WmaState half_wma;
    WmaState full_wma;
    WmaState root_wma;
    std::uint64_t period = 0;

    bool is_fresh() const { return half_wma.is_fresh() && full_wma.is_fresh() && root_wma.is_fresh(); }
    bool is_ready() const { return root_wma.is_ready(); }
    std::uint64_t warmup_period() const { return period + root_wma.period - 1; }
    void reset() {
        half_wma.reset();
        full_wma.reset();
        root_wma.reset();
    }
};

struct EhmaState {
    std::uint64_t period = 0;
    EmaState half_ema;
    EmaState full_ema;
    EmaState root_ema;

    bool is_ready() const { return root_ema.seeded; }
    std::uint64_t warmup_period() const { return period + root_ema.period - 1; }
    void reset() {
        half_ema.reset();
        full_ema.reset();
        root_ema.reset();
    }
};

Result<HmaState> hma_state_new(std::uint64_t period);
std::optional<double> hma_update(HmaState& s, double x);
void hma_batch(HmaState& s, std::span<const double> in, std::span<double> out);
// Vector batch on eligible input; afterwards the windows are reset and the last
// n + s - 1 inputs replayed.
void hma_batch_fast(HmaState& s, std::span<const double> in, std::span<double> out);

Result<EhmaState> ehma_state_new(std::uint64_t period);
std::optional<double> ehma_update(EhmaState& s, double x);
void ehma_batch(EhmaState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
