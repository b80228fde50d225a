// Recovery of running sums after overflow.
//
// Many windows keep a sum that every arrival and eviction moves and that is
// never rebuilt for ordinary input: its bits (and its slow drift) are part of
// what the class returns. A huge but finite value can still drive such a sum
// to infinity, or an eviction can turn it into inf - inf = NaN, and then
// subtracting the value when it leaves can never bring the sum back: the class
// would answer NaN for good although its window is finite again.
//
// `recover_sum` leaves a finite sum alone (one predictable test per step, so
// ordinary results keep every bit) and re-sums a non-finite one from the
// values it covers, oldest first. Once the huge value has left the window the
// re-summed total is finite and the class recovers.
#pragma once
#include <cmath>

namespace qx {

namespace detail {
// The re-summation out of line: the step that calls recover_sum keeps only the
// test and a call on its hot path.
template <class Resum>
[[gnu::noinline, gnu::cold]] double run_resum(Resum& resum) {
    return resum();
}
}  // namespace detail

// Re-sums `sum` with `resum()` when it is not finite.
template <class Resum>
[[gnu::always_inline]] inline void recover_sum(double& sum, Resum&& resum) {
    if (!std::isfinite(sum)) [[unlikely]]
        sum = detail::run_resum(resum);
}

// The sum of proj(v) over a window with `for_each` (oldest first), as the
// re-summation above takes it: `recover_sum(s, [&] { return window_sum(ring, proj); })`.
template <class Window, class Proj>
double window_sum(const Window& w, Proj&& proj) {
    double s = 0.0;
    w.for_each([&](const auto& v) { s += proj(v); });
    return s;
}

template <class Window>
double window_sum(const Window& w) {
    return window_sum(w, [](double v) { return v; });
}

}  // namespace qx
