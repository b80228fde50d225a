// Column validators compiled for AVX2 and AVX-512F (their own translation units).
#pragma once
#include <cstddef>

namespace qx::detail {
// The magnitude scan of fast_eligible (blocks of 512, |x| <= limit, NaN
// fails) with the smallest and largest |x| taken along; lo and hi are set
// when it returns true.
bool eligible_range_avx2(const double* p, std::size_t n, double limit, double& lo, double& hi);
// The same, each block's smallest and largest |x| besides into block_lo[k] and
// block_hi[k] (block k of 512 rows from the start).
bool eligible_blocks_avx2(const double* p, std::size_t n, double limit, double& lo, double& hi, double* block_lo,
                          double* block_hi);
// The first row t of [from, to) at which |x[t - window]| > ratio * |x[t]|
// (from >= window), or `to`: the rows a value leaving may dwarf its window at.
std::size_t next_dominance_candidate_avx2(const double* x, std::size_t from, std::size_t to, std::size_t window,
                                          double ratio);
bool hlc_avx2(const double* h, const double* l, const double* c, std::size_t n);
// Midpoints of the leading rows whose high and low are finite with low <= high,
// four rows at a time; returns how many rows it wrote (a multiple of four, it
// stops before the first group holding a bad row).
std::size_t high_low_midpoints_avx2(const double* high, const double* low, std::size_t n, double* mid);
bool ohlcv_avx2(const double* o, const double* h, const double* l, const double* c, const double* v,
                std::size_t n, double bound);
// The same test with 8-lane vectors (its own translation unit, AVX-512F).
bool ohlcv_avx512(const double* o, const double* h, const double* l, const double* c, const double* v,
                  std::size_t n, double bound);
}  // namespace qx::detail
