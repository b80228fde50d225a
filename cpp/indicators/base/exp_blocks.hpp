// The blocked exponential recurrence e = d e + a x, eight values at a time:
// the vector core of every fast exponential average (EMA stages, SMMA, DEMA, TEMA).
#pragma once
#include <cstddef>

namespace qx {

namespace detail {
// Powers of the complement d for the eight-wide blocked exponential scheme.
struct ExpPowers {
    double a, d, d2, d3, d4, d5, d6, d7, d8;
};
ExpPowers exp_powers(double a, double d);
// e = d e + a x over x[0 .. n): groups of eight by the blocked scheme (unfused,
// shifted-in lanes add d x 0), then one at a time. Writes every average into
// out[0 .. n) and returns the last. Scalar and AVX2 give the same doubles.
double exp_blocks_scalar(const double* x, std::size_t n, const ExpPowers& p, double e, double* out);
double exp_blocks_avx2(const double* x, std::size_t n, const ExpPowers& p, double e, double* out);
}  // namespace detail

}  // namespace qx
