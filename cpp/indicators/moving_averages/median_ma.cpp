#include "indicators/moving_averages/median_ma.hpp"

#include <cstdint>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd_count.hpp"

namespace qx {

Result<MedianMaState> median_ma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MedianMaState s;
    s.period = period;
    s.window = SortedWindow(static_cast<std::size_t>(period));
    return s;
}

namespace {

// Windows up to this length take the route below. It counts each row's
// ranks with two linear passes, which beats the sorted window's search only
// while the window is short: past about 50 values its push (a search, then
// one block move) is the faster of the two.
constexpr std::uint64_t ROUTE_MAX_WINDOW = 48;

// Number of values among the ascending finite s[0 .. n) below x in the IEEE
// total order: the numeric count, then the negative zeros that sit just
// there when x is +0.0. Values with equal keys are identical, so this is
// where the sorted window puts x.
std::size_t rank_of(const double* s, std::size_t n, double x) {
    std::size_t r = count_below(s, n, x);
    const std::int64_t kx = total_order_key(x);
    while (r < n && total_order_key(s[r]) < kx) ++r;
    return r;
}

// A fresh window over the batch: the arrival ring and the ascending copy in
// locals, each row's position found by counting (vector compares) instead of
// a search that waits on its own loads, the leaving value and the arriving one
// moved in one shift. The sorted values are the window's multiset either way,
// so the medians are the step's; the window is rebuilt from the ring at the end.
void median_fresh_route(MedianMaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    std::vector<double> ring(p), sorted(p);
    double* a = sorted.data();
    std::size_t head = 0, len = 0;
    const std::size_t h = p / 2;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double x = in[i];
        if (!is_finite(x)) {
            out[i] = NO_VALUE;
            continue;
        }
        if (len == p) {
            const double old = ring[head];
            ring[head] = x;
            head = head + 1 == p ? 0 : head + 1;
            const std::size_t io = rank_of(a, p, old);
            std::size_t rx = rank_of(a, p, x);
            if (total_order_key(old) < total_order_key(x)) rx -= 1;
            if (rx >= io) {
                for (std::size_t k = io; k < rx; ++k) a[k] = a[k + 1];
            } else {
                for (std::size_t k = io; k > rx; --k) a[k] = a[k - 1];
            }
            a[rx] = x;
        } else {
            ring[len] = x;
            const std::size_t rx = rank_of(a, len, x);
            for (std::size_t k = len; k > rx; --k) a[k] = a[k - 1];
            a[rx] = x;
            len += 1;
            if (len < p) {
                out[i] = NO_VALUE;
                continue;
            }
        }
        // Two huge values of one sign must not overflow to infinity.
        out[i] = p % 2 == 1 ? a[h] : safe_midpoint(a[h - 1], a[h]);
    }
    for (std::size_t k = 0; k < len; ++k) s.window.push(ring[len == p ? (head + k) % p : k]);
}

}  // namespace

void median_ma_batch(MedianMaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    if (s.window.empty() && s.period <= ROUTE_MAX_WINDOW) {
        run_route([&] { median_fresh_route(s, in, out); });
        return;
    }
    run_flat([&] { local_batch(s, in, out, inline_step<median_ma_update>); });
}

}  // namespace qx
