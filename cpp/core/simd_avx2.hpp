// Column validators compiled for AVX2 (their own translation unit).
#pragma once
#include <cstddef>

namespace qx::detail {
bool hlc_avx2(const double* h, const double* l, const double* c, std::size_t n);
bool ohlcv_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                std::size_t n, double bound);
}  // namespace qx::detail
