// Rolling econometric tests on two price series: Engle-Granger
// cointegration with its augmented Dickey-Fuller statistic, the Granger
// causality F statistic, and Hasbrouck's information share.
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
#include "indicators/base/window_ring.hpp"

namespace qx {

// ---------------------------------------------------------------- Cointegration

struct CointegrationState {
    PairMomentWindow w;  // (x = a, y = b)
    std::uint64_t period = 0;
    std::uint64_t adf_lags = 0;
    // Work space of one result, reserved at construction.
    std::vector<double> residuals;  // period
    std::vector<double> row;        // k = adf_lags + 1
    std::vector<double> xtx;        // k * k, row-major
    std::vector<double> a;          // k * k, the matrix a solve consumes
    std::vector<double> xty;        // k
    std::vector<double> rhs;        // k
    std::vector<double> coef;       // k

    bool is_ready() const { return w.is_full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() { w.clear(); }
};

Result<CointegrationState> cointegration_state_new(std::uint64_t period, std::uint64_t adf_lags);
// (hedge_ratio, spread, adf_stat)
std::optional<std::array<double, 3>> cointegration_update(CointegrationState& s, double a, double b);
void cointegration_batch(CointegrationState& s, std::span<const double> a, std::span<const double> b,
                         Rows<3> out);

// Gaussian elimination without row exchange on the k x k row-major `m` and
// `r` (both consumed), solution into z; false when a pivot's magnitude is
// below 1e-12.
bool solve_normal_equations(double* m, double* r, double* z, std::size_t k);

// ---------------------------------------------------------------- GrangerCausality

struct GrangerCausalityState {
    WindowRing<XY> window;  // (a, b)
    std::vector<double> y;
    std::vector<double> restricted;    // rows of lag + 1
    std::vector<double> unrestricted;  // rows of 2 * lag + 1
    std::vector<double> xtx;
    std::vector<double> xty;
    std::vector<double> coef;
    std::uint64_t period = 0;
    std::uint64_t lag = 0;

    bool is_ready() const { return window.full(); }
    std::uint64_t warmup_period() const { return period; }
    void reset() {
        window.clear();
        y.clear();
        restricted.clear();
        unrestricted.clear();
    }
};

Result<GrangerCausalityState> granger_causality_state_new(std::uint64_t period, std::uint64_t lag);
std::optional<double> granger_causality_update(GrangerCausalityState& s, double a, double b);
void granger_causality_batch(GrangerCausalityState& s, std::span<const double> a, std::span<const double> b,
                             std::span<double> out);

// ---------------------------------------------------------------- HasbrouckInformationShare

struct HasbrouckInformationShareState {
    WindowRing<XY> prices;                    // the last two accepted pairs
    WindowRing<std::array<double, 5>> rows;  // (da, db, ect, da_prev, db_prev)
    std::uint64_t period = 0;

    bool is_ready() const { return rows.full(); }
    std::uint64_t warmup_period() const { return period + 2; }
    void reset() {
        prices.clear();
        rows.clear();
    }
};

Result<HasbrouckInformationShareState> hasbrouck_information_share_state_new(std::uint64_t period);
std::optional<double> hasbrouck_information_share_update(HasbrouckInformationShareState& s, double a, double b);
void hasbrouck_information_share_batch(HasbrouckInformationShareState& s, std::span<const double> a,
                                       std::span<const double> b, std::span<double> out);

// Partial pivoting (the last row of equal largest magnitude wins); false when
// the pivot's magnitude is below 1e-12. M and r are modified in place.
bool solve_4x4_partial_pivot(double (&m)[4][4], double (&r)[4], double (&z)[4]);

}  // namespace qx
