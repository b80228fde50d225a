// Pieces every batch with a vector kernel repeats: the gate in front of the
// kernel, the warm-up rows, the choice of kernel by processor level and the
// state rebuilt from the input's tail afterwards.
#pragma once
#include <cstddef>
#include <span>
#include <utility>

#include "core/numeric.hpp"
#include "core/simd.hpp"

namespace qx {

// True when no value is NaN or infinite.
inline bool all_finite(std::span<const double> xs) {
    bool ok = true;
    for (double x : xs) ok &= is_finite(x);
    return ok;
}

// The gate of a batch_fast. A kernel takes the input only when it holds at
// least `kernel_len` rows (the first row with a value is kernel_len - 1), the
// state is fresh and every value passes the 512-block magnitude scan; the
// cheap tests come first. Otherwise the exact batch `exact(s, in, out)` takes
// the whole input and this returns true. The caller has checked the output's
// length already.
template <class State, class Exact>
bool took_exact_batch(State& s, std::span<const double> in, std::span<double> out, std::size_t kernel_len,
                      Exact exact) {
    if (in.size() >= kernel_len && s.is_fresh() && fast_eligible(in)) return false;
    exact(s, in, out);
    return true;
}

// NaN in rows 0 .. kernel_len - 2, the rows before the first full window.
inline void fill_warmup_rows(std::span<double> out, std::size_t kernel_len) {
    for (std::size_t i = 0; i + 1 < kernel_len; ++i) out[i] = NO_VALUE;
}

// The scalar kernel on processors without AVX2, otherwise the AVX2 one; both
// take the same arguments.
template <class Scalar, class Avx2, class... Args>
decltype(auto) kernel_by_level(Scalar scalar, Avx2 avx2, Args&&... args) {
    if (simd_level() == SimdLevel::Scalar) return scalar(std::forward<Args>(args)...);
    return avx2(std::forward<Args>(args)...);
}

// After a kernel: the state reset and its last `count` inputs streamed again,
// which leaves it as the per-element path would have.
template <class State, class Step>
void replay_tail(State& s, std::span<const double> in, std::size_t count, Step step) {
    s.reset();
    for (std::size_t i = in.size() - count; i < in.size(); ++i) step(s, in[i]);
}

}  // namespace qx
