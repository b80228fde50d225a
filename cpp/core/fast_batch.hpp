// Pieces every batch with a vector kernel repeats: the gate in front of the
// kernel, the warm-up rows, the choice of kernel by processor level and the
// state rebuilt from the input's tail afterwards.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/batch.hpp"
#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"

namespace qx {

// True when no value is NaN or infinite.
inline bool all_finite(std::span<const double> xs) { return all_finite_scan(xs.data(), xs.size()); }

// Rows per block of the finiteness gate: small enough that a block checked is
// still in the first-level cache when the route computes it.
inline constexpr std::size_t FINITE_BLOCK = 2048;

// The gate of a route that holds only for finite input, checked block by block
// just ahead of the computation: calls run(begin, end) for consecutive blocks
// of rows [from, in.size()) while every value of the block is finite, and
// returns where it stopped (in.size() when every block passed). The rows from
// there on are the per-element step's.
template <class Run>
[[gnu::always_inline]] inline std::size_t run_finite_blocks(std::span<const double> in, std::size_t from, Run&& run) {
    const std::size_t n = in.size();
    std::size_t i = from;
    while (i < n) {
        const std::size_t e = n - i > FINITE_BLOCK ? i + FINITE_BLOCK : n;
        if (!all_finite_scan(in.data() + i, e - i)) break;
        run(i, e);
        i = e;
    }
    return i;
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

// The same gate for a kernel over two series: the magnitude scan runs over
// all of x, then over all of y.
template <class State, class Exact>
bool took_exact_batch(State& s, std::span<const double> x, std::span<const double> y, std::span<double> out,
                      std::size_t kernel_len, Exact exact) {
    if (x.size() >= kernel_len && s.is_fresh() && fast_eligible(x) && fast_eligible(y)) return false;
    exact(s, x, y, out);
    return true;
}

// Makes `copy` equal to `st`, the state a block goes back to when its rows
// cannot be vouched for: made at the first block, assigned in place after
// that (no allocation while the buffers keep their sizes). False when there
// is no room for it; the block then takes the step, which needs no copy and
// gives the same rows, so a failed allocation inside a batch changes nothing.
template <class State>
bool copy_for_block(std::optional<State>& copy, const State& st) noexcept {
    try {
        if (copy)
            *copy = st;
        else
            copy.emplace(st);
        return true;
    } catch (...) {
        copy.reset();
        return false;
    }
}

// The steady loop of a route, block by block, without per-element tests:
// rows [from, in.size()) of a state on which `fast(state, begin, end)` is the
// step repeated, provided that every input of the block is finite and that no
// intermediate value overflows; both show in the rows, since a non-finite
// input or intermediate leaves the outputs it reaches non-finite. A block
// whose inputs or outputs are not all finite is computed again by
// `exact(state, begin, end)`, the step itself, from the state before it.
template <class State, class Fast, class Exact>
[[gnu::always_inline]] inline void run_checked_blocks(State& st, std::span<const double> in, std::span<double> out,
                                                      std::size_t width, std::size_t from, Fast&& fast,
                                                      Exact&& exact) {
    const std::size_t n = in.size();
    std::optional<State> before;
    for (std::size_t i = from; i < n;) {
        const std::size_t e = n - i > FINITE_BLOCK ? i + FINITE_BLOCK : n;
        if (all_finite_scan(in.data() + i, e - i) && copy_for_block(before, st)) {
            fast(st, i, e);
            if (all_finite_scan(out.data() + i * width, (e - i) * width)) {
                i = e;
                continue;
            }
            st = *before;
        }
        exact(st, i, e);
        i = e;
    }
}

// A fresh-state route of a step with N outputs per row (std::optional<double>
// when N is 1, else std::optional<std::array<double, N>>): the state in a
// local (LocalState), the step over the rows until ready(state) holds, then
// the steady loop `fast(state, x, out, begin, end)` through
// run_checked_blocks, the step again over any block it cannot vouch for.
template <std::size_t N, class State, class Step, class Ready, class Fast>
[[gnu::always_inline]] inline void warm_then_steady(State& s, std::span<const double> in, std::span<double> out,
                                                    Step step, Ready ready, Fast fast) {
    if (out.size() != in.size() * N) internal_error("batch output length must equal input length");
    LocalState<State> guard(s);
    State& st = guard.local;
    const double* x = in.data();
    double* o = out.data();
    const auto steps = [&](State& t, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            const auto v = step(t, x[i]);
            if constexpr (N == 1)
                o[i] = v ? *v : NO_VALUE;
            else
                for (std::size_t j = 0; j < N; ++j) o[i * N + j] = v ? (*v)[j] : NO_VALUE;
        }
    };
    std::size_t i = 0;
    while (i < in.size() && !ready(st)) {
        steps(st, i, i + 1);
        ++i;
    }
    run_checked_blocks(st, in, out, N, i, [&](State& t, std::size_t b, std::size_t e) { fast(t, x, o, b, e); },
                       steps);
}

// A fresh-state route whose steady rows vouch for themselves: the state in a
// local (LocalState), the step (std::optional<double> step(State&, double))
// over the rows until ready(state) holds, then blocks of FINITE_BLOCK rows
// through `rows(state, x, out, begin, end)`, which returns false when it
// cannot vouch for a row it wrote (a non-finite input or an overflow shows in
// the rows it feeds). Such a block, and any block shorter than `min_rows` or
// without room for its copy (copy_for_block), goes through the step from the
// state before it. No separate finiteness pass is made.
template <class State, class Step, class Ready, class Rows>
[[gnu::always_inline]] inline void warm_then_vouched(State& s, std::span<const double> in, std::span<double> out,
                                                     Step step, Ready ready, Rows rows, std::size_t min_rows = 0) {
    const std::size_t n = in.size();
    if (out.size() != n) internal_error("batch output length must equal input length");
    LocalState<State> guard(s);
    State& st = guard.local;
    const double* x = in.data();
    double* o = out.data();
    const auto steps = [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            const std::optional<double> v = step(st, x[i]);
            o[i] = v ? *v : NO_VALUE;
        }
    };
    std::size_t i = 0;
    for (; i < n && !ready(st); ++i) steps(i, i + 1);
    std::optional<State> before;
    while (i < n) {
        const std::size_t e = n - i > FINITE_BLOCK ? i + FINITE_BLOCK : n;
        if (e - i < min_rows || !copy_for_block(before, st)) {
            steps(i, e);
        } else if (!rows(st, x, o, i, e)) {
            st = *before;
            steps(i, e);
        }
        i = e;
    }
}

// Runs route() with every call inside it inlined (flattened), so the steps a
// route repeats keep their state in registers instead of behind a call.
template <class Route>
[[gnu::flatten]] inline void run_flat(Route&& route) {
    route();
}

// As run_flat, in a copy built for processors with fused multiply-add when
// this processor has one, otherwise in the baseline copy. The library's fma is
// a call per use; the instruction gives the very same doubles, and the steps
// inlined into that copy use it.
template <class Route>
[[gnu::flatten, gnu::target("avx2,fma")]] inline void run_route_hw_fma(Route& route) {
    route();
}
template <class Route>
inline void run_route(Route&& route) {
    if (simd_level() != SimdLevel::Scalar)
        run_route_hw_fma(route);
    else
        run_flat(route);
}

// The rows at which a kernel's carried window sums must start again from
// exact sums: every row t (window <= t < n) at which x[t - window] leaves the
// window x[t - window + 1 .. t] while its magnitude exceeds DWARF_RATIO
// times that of every value kept, in ascending order (the ratio of the running-sum guard; a
// window left holding only zeros counts too, since a kernel's sums of it are
// then exactly 0 again). A value that large leaves a residue of about its
// magnitude times 2^-53 in any sum carried across it, far above what the
// window then holds. Input whose largest magnitude is within the ratio of its
// smallest has none and costs nothing more once `range` is known (the pass of
// fast_eligible gives it).
std::vector<std::size_t> dominant_evictions(const double* x, std::size_t n, std::size_t window,
                                            MagnitudeRange range);
// The same, the blocks' ranges (fast_eligible with MagnitudeBlocks) ruling
// out the blocks whose values leaving all lie within the ratio of the least
// value arriving: a series whose level wanders over many orders of magnitude,
// never far within a window, is then not read again either.
std::vector<std::size_t> dominant_evictions(const double* x, std::size_t n, std::size_t window,
                                            MagnitudeRange range, const MagnitudeBlocks& blocks);
// The same, the range taken by a pass of its own.
std::vector<std::size_t> dominant_evictions(const double* x, std::size_t n, std::size_t window);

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

// replay_tail for a step over two series.
template <class State, class Step>
void replay_tail(State& s, std::span<const double> x, std::span<const double> y, std::size_t count, Step step) {
    s.reset();
    for (std::size_t i = x.size() - count; i < x.size(); ++i) step(s, x[i], y[i]);
}

}  // namespace qx
