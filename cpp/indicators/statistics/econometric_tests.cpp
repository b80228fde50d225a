/*
 * Rolling statistics over a window of (a, b) pairs: a cointegration test (a hedge line of a on b,
 * then a Dickey-Fuller regression of its residuals), a Granger F statistic for whether lags of b
 * improve a regression of a on its own lags, and an information share from regressions of both
 * price changes on the spread and lagged changes. Each update drops a non-finite pair, rebuilds
 * its regressions from the full window, and solves them with the two small elimination solvers
 * here.
 */
#include "indicators/statistics/econometric_tests.hpp"

#include <cmath>
#include <new>
#include <utility>

#include "core/batch.hpp"
#include "core/period.hpp"
#include "indicators/statistics/window_params.hpp"

namespace qx {

// Solves the k-by-k row-major system m z = r by Gaussian elimination without row swaps,
// overwriting m and r. It returns false, with z not yet written, when a pivot's magnitude falls
// below 1e-12.
bool solve_normal_equations(double* m, double* r, double* z, std::size_t k) {
    for (std::size_t j = 0; j < k; ++j) {
        const double pivot = m[j * k + j];
        if (std::fabs(pivot) < 1e-12) return false;
        for (std::size_t i = j + 1; i < k; ++i) {
            const double c = m[i * k + j] / pivot;
            for (std::size_t h = j; h < k; ++h) m[i * k + h] = m[i * k + h] - m[j * k + h] * c;
            r[i] = r[i] - c * r[j];
        }
    }
    for (std::size_t i = k; i-- > 0;) {
        double dot = -0.0;
        for (std::size_t h = i + 1; h < k; ++h) dot = dot + m[i * k + h] * z[h];
        z[i] = (r[i] - dot) / m[i * k + i];
    }
    return true;
}

// ---------------------------------------------------------------- Cointegration

namespace {

// A bound on the magnitudes a residual of the window is the difference of:
// every first price lies within the root of its squared deviations from the
// pivot, and the line's intercept.
double price_bound(const PairMomentWindow& w, double alpha) {
    return (std::fabs(w.pivot_x) + std::sqrt(std::fabs(w.sum_xx))) + std::fabs(alpha);
}

// Whether `rows` regression residuals whose squares sum to `ssr` are all
// within rounding of the prices they come from (`top` bounding those in
// magnitude): an exact fit. The spread residuals are differences of prices,
// each a few ulps of `top` off, and a running hedge line off the window's own
// by its rounding residue shifts them all alike; a window whose residuals
// are exactly 0 but for a few (a pair that stays on the line) then fits
// to that residue, and the t statistic divides by its square root. Such a
// fit has no statistic, as one whose variance is 0 has none. Ordinary
// residuals are many orders of magnitude above 2^-40 of the prices.
bool exact_fit(double ssr, std::size_t rows, double top) {
    // Example: a bound of 100 gives noise of about 9.1e-11; with 50 rows the fit counts as exact
    // when ssr is at most about 4.1e-19, a root-mean-square residual of that noise.
    const double noise = top * 0x1p-40;
    return ssr <= static_cast<double>(rows) * (noise * noise);
}

}  // namespace

// Refuses a period below 2*adf_lags + 4 and sizes every ADF buffer for k = adf_lags + 1
// regressors, so an update only clears and refills them.
Result<CointegrationState> cointegration_state_new(std::uint64_t period, std::uint64_t adf_lags) {
    // 2 * adf_lags + 4 computed exactly: no wrapped bound lets a period pass.
    const unsigned __int128 least = static_cast<unsigned __int128>(adf_lags) * 2 + 4;
    if (static_cast<unsigned __int128>(period) < least)
        return CoreError::invalid_period("cointegration needs period >= 2*adf_lags + 4");
    const std::uint64_t k = adf_lags + 1;
    const std::uint64_t kk = checked_mul(k, k);
    CointegrationState s;
    s.w = PairMomentWindow(period, PairSpreads::second);  // the line of a on b
    s.period = period;
    s.adf_lags = adf_lags;
    reserve_doubles(s.residuals, period);
    s.row.assign(k, 0.0);
    s.xtx.assign(kk, 0.0);
    s.a.assign(kk, 0.0);
    s.xty.assign(k, 0.0);
    s.rhs.assign(k, 0.0);
    s.coef.assign(k, 0.0);
    return s;
}

std::optional<std::array<double, 3>> cointegration_update(CointegrationState& s, double a, double b) {
    // A pair with a non-finite value is dropped before the window sees it, so it neither fills the
    // window nor displaces an older pair.
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    s.w.push(a, b);
    if (!s.w.is_full()) return std::nullopt;
    double beta, alpha;
    // beta and alpha are the hedge line's slope and intercept; each residual is a minus that line
    // evaluated at b.
    s.w.line_x_on_y(beta, alpha);
    std::vector<double>& e = s.residuals;
    e.clear();
    s.w.window.for_each([&](const XY& p) { e.push_back(p.x - (p.y * beta + alpha)); });
    const std::size_t n = e.size();
    // The residual at the window's last position is reported as the spread.
    const double spread = e[n - 1];
    const std::size_t p = static_cast<std::size_t>(s.adf_lags);
    // The ADF regression has k columns, the lagged level followed by p lagged differences, and no
    // constant.
    const std::size_t k = p + 1;
    double stat = 0.0;
    // More rows (n - k) than columns are required, leaving nu = n - 2k at least 1; otherwise stat
    // stays 0. Example: adf_lags 1 with period 6 gives k 2, 4 rows and nu 2.
    if (k < n && k < n - k) {
        double* xtx = s.xtx.data();
        double* xty = s.xty.data();
        double* x = s.row.data();
        for (std::size_t i = 0; i < k * k; ++i) xtx[i] = 0.0;
        for (std::size_t i = 0; i < k; ++i) xty[i] = 0.0;
        auto fill_row = [&](std::size_t t) {
            x[0] = e[t - 1];
            // Because t starts at k = p + 1, the deepest lag reads e[0], so the first row is fully
            // defined.
            for (std::size_t i = 1; i <= p; ++i) x[i] = e[t - i] - e[t - i - 1];
        };
        for (std::size_t t = k; t < n; ++t) {
            fill_row(t);
            const double y = e[t] - e[t - 1];
            for (std::size_t m = 0; m < k; ++m) {
                xty[m] = y * x[m] + xty[m];
                for (std::size_t h = 0; h < k; ++h) xtx[m * k + h] = x[h] * x[m] + xtx[m * k + h];
            }
        }
        double* am = s.a.data();
        double* r = s.rhs.data();
        double* c = s.coef.data();
        // The solver overwrites its matrix and right side, so it works on copies and xtx stays
        // intact for the variance solve below.
        for (std::size_t i = 0; i < k * k; ++i) am[i] = xtx[i];
        for (std::size_t i = 0; i < k; ++i) r[i] = xty[i];
        if (solve_normal_equations(am, r, c, k)) {
            const double gamma = c[0];
            double ssr = 0.0;
            for (std::size_t t = k; t < n; ++t) {
                fill_row(t);
                double dot = -0.0;
                for (std::size_t m = 0; m < k; ++m) dot = dot + x[m] * c[m];
                const double res = (e[t] - e[t - 1]) - dot;
                ssr = ssr + res * res;
            }
            // The (0, 0) element of the inverse: the unchanged matrix against the first unit vector.
            for (std::size_t i = 0; i < k; ++i) r[i] = i == 0 ? 1.0 : 0.0;
            double* z = x;  // the row buffer is free now
            if (!solve_normal_equations(xtx, r, z, k)) internal_error("xtx is non-singular: the coefficient solve succeeded");
            // Residual degrees of freedom: the n - k rows less the k estimated coefficients.
            const double nu = static_cast<double>((n - k) - k);
            // The variance of gamma is the residual variance times the (0, 0) entry of the inverse
            // of X'X, held in z[0].
            const double var_gamma = (ssr / nu) * z[0];
            // stat stays 0 when the variance is zero or negative, or when the residuals lie within
            // price rounding.
            if (!(var_gamma <= 0.0) && !exact_fit(ssr, n - k, price_bound(s.w, alpha)))
                stat = gamma / std::sqrt(var_gamma);
        }
    }
    return std::array<double, 3>{beta, spread, stat};
}

void cointegration_batch(CointegrationState& s, std::span<const double> a, std::span<const double> b,
                         Rows<3> out) {
    default_pair_batch_rows<3>(s, a, b, out.data, cointegration_update);
}

// ---------------------------------------------------------------- GrangerCausality

Result<GrangerCausalityState> granger_causality_state_new(std::uint64_t period, std::uint64_t lag) {
    if (lag == 0) return CoreError::invalid_period("granger causality needs lag >= 1");
    if (lag > MAX_PERIOD) return max_period_error();
    // With this bound, N = period - lag is at least 2*lag + 2, one more than the unrestricted
    // model's columns, so the F denominator keeps at least one degree of freedom. Example: lag 2
    // needs period 8, which gives 6 rows.
    if (period < 3 * lag + 2) return CoreError::invalid_period("granger causality needs period >= 3*lag + 2");
    const std::uint64_t k = 2 * lag + 1;
    GrangerCausalityState s;
    s.window = WindowRing<XY>(period);
    reserve_doubles(s.y, period);
    // Row-major design matrices with lag + 1 columns (restricted) and 2*lag + 1 columns
    // (unrestricted), and at most period rows.
    reserve_doubles(s.restricted, checked_mul(lag + 1, period));
    reserve_doubles(s.unrestricted, checked_mul(k, period));
    reserve_doubles(s.xtx, checked_mul(k, k));
    reserve_doubles(s.xty, k);
    reserve_doubles(s.coef, k);
    s.period = period;
    s.lag = lag;
    return s;
}

namespace {

// The residual sum of squares of y on the k columns of the row-major X, or
// false when the normal matrix fails the pivot test.
bool granger_ols_ssr(GrangerCausalityState& s, const std::vector<double>& X, std::size_t k, double& ssr) {
    const std::vector<double>& y = s.y;
    const std::size_t rows = std::min(y.size(), X.size() / k);
    s.xtx.assign(k * k, 0.0);
    s.xty.assign(k, 0.0);
    s.coef.assign(k, 0.0);
    double* xtx = s.xtx.data();
    double* xty = s.xty.data();
    for (std::size_t t = 0; t < rows; ++t) {
        const double* x = X.data() + t * k;
        for (std::size_t h = 0; h < k; ++h) {
            xty[h] = y[t] * x[h] + xty[h];
            for (std::size_t c = 0; c < k; ++c) xtx[h * k + c] = x[c] * x[h] + xtx[h * k + c];
        }
    }
    if (!solve_normal_equations(xtx, xty, s.coef.data(), k)) return false;
    double total = 0.0;
    for (std::size_t t = 0; t < rows; ++t) {
        const double* x = X.data() + t * k;
        double dot = -0.0;
        for (std::size_t h = 0; h < k; ++h) dot = dot + x[h] * s.coef[h];
        const double res = y[t] - dot;
        total = total + res * res;
    }
    ssr = total;
    return true;
}

}  // namespace

std::optional<double> granger_causality_update(GrangerCausalityState& s, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    s.window.push(XY{a, b});
    if (!s.window.full()) return std::nullopt;
    const std::size_t L = static_cast<std::size_t>(s.lag);
    const std::size_t P = static_cast<std::size_t>(s.period);
    s.y.clear();
    s.restricted.clear();
    s.unrestricted.clear();
    // Each row t, from lag to period - 1, targets a at entry t. Both designs hold a constant and a
    // at entries t-1 through t-lag; the unrestricted design also holds b at those entries.
    for (std::size_t t = L; t < P; ++t) {
        s.y.push_back(s.window[t].x);
        s.restricted.push_back(1.0);
        s.unrestricted.push_back(1.0);
        for (std::size_t j = 1; j <= L; ++j) {
            s.restricted.push_back(s.window[t - j].x);
            s.unrestricted.push_back(s.window[t - j].x);
        }
        for (std::size_t j = 1; j <= L; ++j) s.unrestricted.push_back(s.window[t - j].y);
    }
    double ssr_r, ssr_u;
    // A singular design reports 0, not an empty value.
    if (!granger_ols_ssr(s, s.restricted, L + 1, ssr_r)) return 0.0;
    if (!granger_ols_ssr(s, s.unrestricted, 2 * L + 1, ssr_u)) return 0.0;
    const double N = static_cast<double>(P - L);
    // F = ((ssr_r - ssr_u) / lag) / (ssr_u / (N - 2*lag - 1)). Example: lag 1, N 4, ssr_r 10 and
    // ssr_u 4 give (6 / 1) / (4 / 1) = 6.
    const double f = ((ssr_r - ssr_u) / static_cast<double>(L)) / (ssr_u / (N - static_cast<double>(2 * L + 1)));
    // A negative or NaN ratio reports 0.
    return f > 0.0 ? f : 0.0;
}

void granger_causality_batch(GrangerCausalityState& s, std::span<const double> a, std::span<const double> b,
                             std::span<double> out) {
    default_pair_batch(s, a, b, out, granger_causality_update);
}

// ---------------------------------------------------------------- HasbrouckInformationShare

Result<HasbrouckInformationShareState> hasbrouck_information_share_state_new(std::uint64_t period) {
    // A period below 6 is refused; each regression has four columns.
    if (period < 6) return CoreError::invalid_period("information share needs period >= 6");
    if (period > MAX_PERIOD) return max_period_error();
    HasbrouckInformationShareState s;
    s.prices = WindowRing<XY>(2);
    s.rows = WindowRing<std::array<double, 5>>(period);
    s.period = period;
    return s;
}

// Gaussian elimination with partial pivoting on a 4x4 system, overwriting m and r. A later row
// wins a tie for the largest pivot magnitude, and the solve returns false when that magnitude is
// below 1e-12.
bool solve_4x4_partial_pivot(double (&m)[4][4], double (&r)[4], double (&z)[4]) {
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t best = i;
        double mag = std::fabs(m[i][i]);
        for (std::size_t j = i + 1; j < 4; ++j) {
            const double v = std::fabs(m[j][i]);
            if (v >= mag) {
                mag = v;
                best = j;
            }
        }
        if (mag < 1e-12) return false;
        if (best != i) {
            for (std::size_t h = 0; h < 4; ++h) std::swap(m[i][h], m[best][h]);
            std::swap(r[i], r[best]);
        }
        for (std::size_t j = i + 1; j < 4; ++j) {
            const double d = m[j][i] / m[i][i];
            m[j][i] = m[j][i] - d * m[i][i];
            for (std::size_t h = i + 1; h < 4; ++h) m[j][h] = m[j][h] - m[i][h] * d;
            r[j] = r[j] - d * r[i];
        }
    }
    z[3] = r[3] / m[3][3];
    z[2] = (r[2] - m[2][3] * z[3]) / m[2][2];
    z[1] = (r[1] - (m[1][2] * z[2] + m[1][3] * z[3])) / m[1][1];
    z[0] = (r[0] - ((m[0][1] * z[1] + m[0][2] * z[2]) + m[0][3] * z[3])) / m[0][0];
    return true;
}

std::optional<double> hasbrouck_information_share_update(HasbrouckInformationShareState& s, double a, double b) {
    if (!is_finite(a) || !is_finite(b)) return std::nullopt;
    // A row needs the two previous pairs: (change in a, change in b, previous a - b, previous
    // change in a, previous change in b). The first row forms on the third valid pair, so the
    // first value comes after period + 2 valid pairs.
    if (s.prices.size() == 2) {
        const XY older = s.prices[0], newer = s.prices[1];
        s.rows.push(std::array<double, 5>{a - newer.x, b - newer.y, newer.x - newer.y, newer.x - older.x,
                                           newer.y - older.y});
    }
    s.prices.push(XY{a, b});
    if (!s.rows.full()) return std::nullopt;
    // Both changes are regressed on the same four columns (1, spread, lagged change in a, lagged
    // change in b), so one X'X serves both regressions.
    double M[4][4] = {};
    double ra[4] = {}, rb[4] = {};
    s.rows.for_each([&](const std::array<double, 5>& row) {
        const double x[4] = {1.0, row[2], row[3], row[4]};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) M[i][j] = M[i][j] + x[i] * x[j];
            ra[i] = ra[i] + row[0] * x[i];
            rb[i] = rb[i] + row[1] * x[i];
        }
    });
    // Each solve overwrites its matrix, so the first solve takes this copy and the second takes M
    // itself.
    double Mc[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) Mc[i][j] = M[i][j];
    double ba[4], bb[4];
    // A singular design reports 0.5, an even share.
    if (!solve_4x4_partial_pivot(Mc, ra, ba)) return 0.5;
    if (!solve_4x4_partial_pivot(M, rb, bb)) return 0.5;
    double saa = 0.0, sbb = 0.0, sab = 0.0;
    s.rows.for_each([&](const std::array<double, 5>& row) {
        const double ea = row[0] - (((ba[0] + ba[1] * row[2]) + ba[2] * row[3]) + ba[3] * row[4]);
        const double eb = row[1] - (((bb[0] + bb[1] * row[2]) + bb[2] * row[3]) + bb[3] * row[4]);
        saa = saa + ea * ea;
        sbb = sbb + eb * eb;
        sab = sab + ea * eb;
    });
    // The residual covariances are divided by period, not by the degrees of freedom.
    const double n = static_cast<double>(s.period);
    saa = saa / n;
    sbb = sbb / n;
    sab = sab / n;
    if (!(sbb > 0.0 && saa > 0.0)) return 0.5;
    const double aa = ba[1], ab = bb[1];
    // R = aa^2 sbb + ab^2 saa - 2 aa ab sab, where aa and ab are the spread coefficients; an R
    // that is not positive reports 0.5.
    const double R = (aa * aa) * sbb + ((ab * ab) * saa - ((ab + ab) * aa) * sab);
    if (!(R > 0.0)) return 0.5;
    const double qa = std::sqrt(saa), qb = std::sqrt(sbb);
    const double U = ab * qa + (-aa * sab) / qa;
    // The share is the midpoint of U^2 / R capped at 1 and 1 - V^2 / R clamped into [0, 1].
    double upper = (U * U) / R;
    if (upper > 1.0) upper = 1.0;
    const double V = (ab * sab) / qb - qb * aa;
    double lower = 1.0 - (V * V) / R;
    if (lower < 0.0) lower = 0.0;
    if (lower > 1.0) lower = 1.0;
    const double share = (upper + lower) * 0.5;
    // Any non-finite result falls back to 0.5.
    return is_finite(share) ? share : 0.5;
}

void hasbrouck_information_share_batch(HasbrouckInformationShareState& s, std::span<const double> a,
                                       std::span<const double> b, std::span<double> out) {
    default_pair_batch(s, a, b, out, hasbrouck_information_share_update);
}

}  // namespace qx
