/*
 * Fills rows p-1 .. n-1 of out with x's fast weighted average, using the fused four-lane kernel.
 */
#include <immintrin.h>

#include "indicators/base/wma.hpp"
#include "indicators/base/wma_simd.hpp"

namespace qx::detail {

void wma_kernel_avx2(const double* x, std::size_t n, std::size_t p, double* out) {
    wma_fused_avx2(x, n, p, WmaStoreSink{out});
}

}  // namespace qx::detail
