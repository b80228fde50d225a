#include <immintrin.h>

#include "indicators/base/wma.hpp"
#include "indicators/base/wma_simd.hpp"

namespace qx::detail {

// The AVX2 kernel's arithmetic, element for element, built with the wider
// register file (the four-lap blocks keep every stream in registers).
void wma_kernel_avx512(const double* x, std::size_t n, std::size_t p, double* out) {
    wma_fused_avx2(x, n, p, WmaStoreSink{out});
}

}  // namespace qx::detail
