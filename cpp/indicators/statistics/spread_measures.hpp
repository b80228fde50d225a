// Measures of the spread between two price series: the z-score of the
// beta-hedged log spread, Bollinger bands of a - b, its lag-one
// autoregression and mean-reversion half-life, the distance of the two
// normalised paths, the spread's Hurst exponent and its variance ratio.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "indicators/base/pair_moment_window.hpp"
#include "indicators/base/shifted_moment_window.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// ---------------------------------------------------------------- PairSpreadZScore

struct PairSpreadZScoreState {
    PairMomentWindow pairs;          // (x = ln b, y = ln a), beta_period pairs
    ShiftedMomentWindow<2> spreads;  // z_period log spreads
    std::uint64_t beta_period = 0;
    std::uint64_t z_period = 0;

    // Readiness rests on the spread window alone; `pairs` filling up is not checked here, so
    // `is_ready` turns true only once `z_period` spreads are held.
    bool is_ready() const { return spreads.is_full(); }
    // The two windows overlap by one row: with `beta_period` 20 and `z_period` 10 the warmup is 20
    // + 10 - 1 = 29 inputs.
    std::uint64_t warmup_period() const { return beta_period + z_period - 1; }
    // Both windows are emptied but the two periods stay, so a reset state needs the full warmup
    // again before it is ready.
    void reset() {
        pairs.clear();
        spreads.clear();
    }
};

// Bad periods come back as a `Result` error, not as an exception from the constructor.
Result<PairSpreadZScoreState> pair_spread_z_score_state_new(std::uint64_t beta_period, std::uint64_t z_period);
// Takes one price from each series per call: `a` feeds the y side and `b` the x side of `pairs`.
std::optional<double> pair_spread_z_score_update(PairSpreadZScoreState& s, double a, double b);
void pair_spread_z_score_batch(PairSpreadZScoreState& s, std::span<const double> a, std::span<const double> b,
                               std::span<double> out);

// ---------------------------------------------------------------- SpreadBollingerBands

struct SpreadBollingerBandsState {
    // Moment window of the spreads a - b; with the file's own order, `update` returns middle,
    // upper, lower and percent_b.
    ShiftedMomentWindow<2> w;
    std::uint64_t period = 0;
    // Multiplier on the standard deviation that sets how far the upper and lower bands sit from
    // the middle.
    double num_std = 0.0;

    bool is_ready() const { return w.is_full(); }
    // No overlap term here, unlike the z-score: the warmup is exactly `period` inputs.
    std::uint64_t warmup_period() const { return period; }
    void reset() { w.clear(); }
};

Result<SpreadBollingerBandsState> spread_bollinger_bands_state_new(std::uint64_t period, double num_std);
// (middle, upper, lower, percent_b)
std::optional<std::array<double, 4>> spread_bollinger_bands_update(SpreadBollingerBandsState& s, double a,
                                                                   double b);
// Fills one four-column row of `out` for each pair of inputs.
void spread_bollinger_bands_batch(SpreadBollingerBandsState& s, std::span<const double> a,
                                  std::span<const double> b, Rows<4> out);

// ---------------------------------------------------------------- spread windows

// SpreadAr1Coefficient and OuHalfLife: the last `period` spreads a - b.
struct SpreadWindowState {
    // One state type serves both the AR(1) coefficient and the OU half-life, so the constructor
    // used decides only the period; either update function accepts either state.
    WindowRing<double> window;
    std::uint64_t period = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

Result<SpreadWindowState> spread_ar1_coefficient_state_new(std::uint64_t period);
Result<SpreadWindowState> ou_half_life_state_new(std::uint64_t period);
std::optional<double> spread_ar1_coefficient_update(SpreadWindowState& s, double a, double b);
std::optional<double> ou_half_life_update(SpreadWindowState& s, double a, double b);
void spread_ar1_coefficient_batch(SpreadWindowState& s, std::span<const double> a, std::span<const double> b,
                                  std::span<double> out);
void ou_half_life_batch(SpreadWindowState& s, std::span<const double> a, std::span<const double> b,
                        std::span<double> out);

// ---------------------------------------------------------------- DistanceSsd

struct DistanceSsdState {
    // Keeps both series side by side as pairs, since the distance of the two normalised paths
    // needs each one's values.
    WindowRing<XY> window;
    std::uint64_t period = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { window.clear(); }
};

Result<DistanceSsdState> distance_ssd_state_new(std::uint64_t period);
std::optional<double> distance_ssd_update(DistanceSsdState& s, double a, double b);
void distance_ssd_batch(DistanceSsdState& s, std::span<const double> a, std::span<const double> b,
                        std::span<double> out);

// ---------------------------------------------------------------- SpreadHurst

struct SpreadHurstState {
    WindowRing<double> window;
    // Scratch buffers kept in the state so repeated updates can reuse their storage.
    std::vector<double> ordered;
    std::vector<double> log_lags;
    std::vector<double> log_vars;
    std::uint64_t period = 0;
    // Integer division: a period of 100 gives 25 lags, and a period of 7 gives 1.
    std::uint64_t max_lag = 0;  // period / 4

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    // Clearing the scratch vectors leaves their capacity in place, while `period` and `max_lag`
    // are kept.
    void reset() {
        window.clear();
        ordered.clear();
        log_lags.clear();
        log_vars.clear();
    }
};

Result<SpreadHurstState> spread_hurst_state_new(std::uint64_t period);
std::optional<double> spread_hurst_update(SpreadHurstState& s, double a, double b);
void spread_hurst_batch(SpreadHurstState& s, std::span<const double> a, std::span<const double> b,
                        std::span<double> out);

// ---------------------------------------------------------------- VarianceRatio

struct VarianceRatioState {
    WindowRing<double> window;
    // Scratch storage for the window's values and their differences, reused from one update to the
    // next.
    std::vector<double> ordered;
    std::vector<double> diffs;
    std::uint64_t period = 0;
    // Second constructor argument, stored alongside the window length.
    std::uint64_t q = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    // Only the window and the scratch buffers are emptied; `period` and `q` survive, so warmup is
    // `period` inputs again.
    void reset() {
        window.clear();
        ordered.clear();
        diffs.clear();
    }
};

// Both `period` and `q` are checked together, and any rejection comes back in the `Result`.
Result<VarianceRatioState> variance_ratio_state_new(std::uint64_t period, std::uint64_t q);
std::optional<double> variance_ratio_update(VarianceRatioState& s, double a, double b);
void variance_ratio_batch(VarianceRatioState& s, std::span<const double> a, std::span<const double> b,
                          std::span<double> out);

}  // namespace qx
