// The batch of a statistic recomputed from its whole window at every row,
// four windows at a time. Once the ring is full, the windows of consecutive
// accepted values are consecutive slices of one linear run (the ring's newest
// values, then the accepted inputs): element t of the windows starting at a,
// a + 1, a + 2, a + 3 is the four doubles from a + t, one vector load. Each
// lane does exactly the scalar arithmetic of its own window (the packed
// instructions round every lane as the scalar ones do, and nothing is fused),
// so the rows are bit for bit the per-row step's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "indicators/base/window_ring.hpp"

namespace qx {

// Four lanes of doubles, and the all-ones/all-zeros lanes of a comparison.
using Lanes4 = double __attribute__((vector_size(32)));
using Mask4 = std::int64_t __attribute__((vector_size(32)));

// The four doubles from p (unaligned), and x in every lane. Always inlined
// into their callers; internal linkage, so no copy built for one processor
// level is shared with code built for another. The compiler's note on passing
// 32-byte vectors by value concerns calls that are never made: it is silenced
// for the files that include this one (they pass lanes only between inlined
// functions).
#pragma GCC diagnostic ignored "-Wpsabi"
[[gnu::always_inline]] static inline Lanes4 lanes_at(const double* p) {
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] static inline Lanes4 lanes_of(double x) { return Lanes4{x, x, x, x}; }

// Windows longer than this take the per-row step: their linear run would cost
// more memory than the lanes are worth.
inline constexpr std::size_t WINDOW_ROWS_MAX = 4096;

// `step(s, x)` is the class's step and `w` its window ring (capacity n, the
// window length); `compute.four(p, res)` writes into res[k] the result of the
// full window p[k .. k + n) for k < 4 and `compute.one(p)` returns that of
// p[0 .. n); `done(last)` is told the result of the last accepted row.
template <class State, class Step, class Compute, class Done>
void window_rows_batch(State& s, WindowRing<double>& w, std::span<const double> in, std::span<double> out, Step step,
                       const Compute& compute, Done done) {
    require_same_length(in.size(), out.size());
    const double* x = in.data();
    double* o = out.data();
    const std::size_t len = in.size();
    const std::size_t n = w.capacity();
    std::size_t i = 0;
    const auto steps = [&](std::size_t e) {
        for (; i < e; ++i) {
            const std::optional<double> v = step(s, x[i]);
            o[i] = v ? *v : NO_VALUE;
        }
    };
    if (n > WINDOW_ROWS_MAX || n < 2) {
        steps(len);
        return;
    }
    // The linear run and the block's rows are taken before the first row is
    // stepped, so that a failed allocation applies nothing; only a call that
    // may outlast the window's filling needs them.
    constexpr std::size_t BLOCK = 1024;
    std::vector<double> lin;
    std::vector<std::uint32_t> rows;
    if (len > n - w.size()) {
        lin.reserve(n - 1 + BLOCK);
        rows.reserve(BLOCK);
    }
    while (i < len && w.size() < n) steps(i + 1);
    if (i == len) return;
    // The window before the first new value: its newest n - 1 values.
    std::size_t t = 0;
    w.for_each([&](double v) {
        if (t++ > 0) lin.push_back(v);
    });
    double last = NO_VALUE;
    bool any = false;
    run_route([&] {
        while (i < len) {
            const std::size_t e = len - i > BLOCK ? i + BLOCK : len;
            rows.clear();
            for (std::size_t r = i; r < e; ++r) {
                if (is_finite(x[r])) {
                    lin.push_back(x[r]);
                    rows.push_back(static_cast<std::uint32_t>(r - i));
                } else {
                    o[r] = NO_VALUE;
                }
            }
            const std::size_t m = rows.size();
            const double* p = lin.data();
            std::size_t a = 0;
            for (; a + 4 <= m; a += 4) {
                double res[4];
                compute.four(p + a, res);
                for (std::size_t k = 0; k < 4; ++k) o[i + rows[a + k]] = res[k];
            }
            for (; a < m; ++a) o[i + rows[a]] = compute.one(p + a);
            if (m > 0) {
                last = o[i + rows[m - 1]];
                any = true;
                // Only the last n values can stay in the ring.
                for (std::size_t k = m > n ? m - n : 0; k < m; ++k) w.push(lin[n - 1 + k]);
                lin.erase(lin.begin(), lin.begin() + static_cast<std::ptrdiff_t>(m));
            }
            i = e;
        }
    });
    if (any) done(last);
}

}  // namespace qx
