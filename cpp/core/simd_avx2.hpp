// Column validators compiled for AVX2 and AVX-512F (their own translation units).
#pragma once
#include <cstddef>

namespace qx::detail {
bool hlc_avx2(const double* h, const double* l, const double* c, std::size_t n);
bool ohlcv_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                std::size_t n, double bound);
// The same test with 8-lane vectors (its own translation unit, AVX-512F).
bool ohlcv_avx512(const double* o, const double* h, const double* l, const double* c, const double* v,
                  std::size_t n, double bound);
}  // namespace qx::detail
