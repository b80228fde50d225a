/*
 * Computes e = d e + a x eight values at a time. exp_powers gives the powers of d once. Each block
 * gets its prefix sums within the block, and the incoming average scaled by d to the lane's offset
 * is added to them. Leftover values take the plain step, and the returned last average can seed
 * the next call.
 */
#include "indicators/base/exp_blocks.hpp"

namespace qx {

namespace detail {

ExpPowers exp_powers(double a, double d) {
    ExpPowers p;
    p.a = a;
    p.d = d;
    p.d2 = d * d;
    p.d4 = p.d2 * p.d2;
    p.d3 = d * p.d2;
    p.d8 = p.d4 * p.d4;
    p.d5 = d * p.d4;
    p.d6 = p.d2 * p.d4;
    p.d7 = p.d3 * p.d4;
    return p;
}

// Lane by lane the AVX2 kernel: s_k = y_k + d y_(k-1), t_k = s_k + d2 s_(k-2),
// with d x 0 added where a lane has no neighbour.
double exp_blocks_scalar(const double* x, std::size_t n, const ExpPowers& p, double e, double* out) {
    const double a = p.a, d = p.d, d2 = p.d2;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        double t[8];
        for (int g = 0; g < 2; ++g) {
            const double* xs = x + i + 4 * g;
            const double y0 = a * xs[0], y1 = a * xs[1], y2 = a * xs[2], y3 = a * xs[3];
            // A lane with no neighbour still adds d times zero, so its signed zeros match the AVX2
            // lanes.
            const double s0 = y0 + d * 0.0, s1 = y1 + d * y0, s2 = y2 + d * y1, s3 = y3 + d * y2;
            t[4 * g + 0] = s0 + d2 * 0.0;
            t[4 * g + 1] = s1 + d2 * 0.0;
            t[4 * g + 2] = s2 + d2 * s0;
            t[4 * g + 3] = s3 + d2 * s1;
        }
        const double c = t[3];
        t[4] = t[4] + p.d * c;
        t[5] = t[5] + p.d2 * c;
        t[6] = t[6] + p.d3 * c;
        t[7] = t[7] + p.d4 * c;
        // This equals out[i + 7], since e d8 + t7 and t7 + d8 e are the same sum.
        const double carried = e * p.d8 + t[7];
        out[i + 0] = t[0] + p.d * e;
        out[i + 1] = t[1] + p.d2 * e;
        out[i + 2] = t[2] + p.d3 * e;
        out[i + 3] = t[3] + p.d4 * e;
        out[i + 4] = t[4] + p.d5 * e;
        out[i + 5] = t[5] + p.d6 * e;
        out[i + 6] = t[6] + p.d7 * e;
        out[i + 7] = t[7] + p.d8 * e;
        e = carried;
    }
    // These are the last n mod 8 values, or all of them when n < 8.
    for (; i < n; ++i) {
        e = d * e + a * x[i];
        out[i] = e;
    }
    return e;
}

}  // namespace detail

}  // namespace qx
