// The Chaikin oscillator's block kernel and exact recurrence built for AVX2
// with FMA: the exact recurrence's fused multiply-adds are the instruction.
#include "indicators/volume/chaikin_kernel.hpp"
#include "indicators/volume/chaikin_lanes_avx.hpp"

namespace qx::detail {

// Instantiates the shared block kernel template with Avx2Lanes. The wrapper adds nothing of its
// own: the per-block checks, the output and how `carry` moves all come from chaikin_kernel_body.
bool chaikin_block_kernel_avx2(const double* o, const double* h, const double* l, const double* c,
                                 const double* v, std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast,
                                 double alpha_slow, double bound) {
    return chaikin_kernel_body<Avx2Lanes>(o, h, l, c, v, m, out, carry, alpha_fast, alpha_slow, bound);
}

// The exact recurrence from the same template header with the same lane type, so it and the block
// kernel above differ only in which body they instantiate.
bool chaikin_exact_rows_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                             std::size_t m, double* out, ChaikinCarry& carry, double alpha_fast, double alpha_slow,
                             double bound) {
    return chaikin_exact_rows_body<Avx2Lanes>(o, h, l, c, v, m, out, carry, alpha_fast, alpha_slow, bound);
}

// Unlike the two kernels, this takes `bound` before `out` and the running `total`; callers must
// keep that argument order.
bool adl_rows_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                   std::size_t n, double bound, double* out, double& total) {
    return adl_rows_body<Avx2Lanes>(o, h, l, c, v, n, bound, out, total);
}

}  // namespace qx::detail
