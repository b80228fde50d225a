// Bipower variation: pi/2 times the sum of |r(i) * r(i+1)| over the adjacent
// pairs among the last `period` log returns; unlike the realized variance it
// is barely moved by one isolated jump.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/window_ring.hpp"
#include "indicators/volatility/sample_variance_window.hpp"

namespace qx {

// The running sum is of |r(i) * r(i+1)| over the period - 1 adjacent pairs
// held; `since_resum` counts the products added since the last re-sum.
//
// A bad print (a price of 5e-324 or 1e300 among prices about 100) gives two
// returns of several hundred in a row, whose product, some 5e5, would leave
// its residue in the sum up to `period` rows after the pair has left: a
// product leaving that dwarfs every product kept re-sums the window at once
// (the dwarf rule of core/running_sum.hpp), the rhythm's count left as it
// is. The step compares the product leaving with the newest one; only when
// that passes is the one before it read, and the window only when the
// product leaving dwarfs both (zero returns make zero products, which would
// otherwise have the window read at each), oldest first.
using BipowerVariationState = ReturnSumWindow;

// Checks in order: period 0 (PeriodZero), above MAX_PERIOD, period 1.
Result<BipowerVariationState> bipower_variation_state_new(std::uint64_t period);

namespace detail {

// The adjacent products of a window of returns, as the dwarf rule reads them:
// [i] is |r(i) * r(i+1)|, 0 the oldest pair.
template <class View>
struct AdjacentProducts {
    View w;
    std::size_t size() const { return w.size() - 1; }
    double operator[](std::size_t i) const { return std::fabs(w[i] * w[i + 1]); }
};

// The sum of the adjacent products, oldest pair first from -0.0: the rhythm's
// re-sum and the guard's.
template <class View>
double adjacent_products_sum(const View& w) {
    double acc = -0.0;
    bool first = true;
    double prev = 0.0;
    w.for_each([&](double v) {
        if (!first) acc = acc + std::fabs(prev * v);
        first = false;
        prev = v;
    });
    return acc;
}

// Out of line, once the product `gone` leaving exceeds 2^10 times the newest:
// the sum re-summed when it also dwarfs the one before the newest and then
// every product kept, else `sum` as it is. By value both ways.
template <class View>
[[gnu::noinline, gnu::cold]] double adjacent_products_guard(View w, double gone, double sum) {
    const AdjacentProducts<View> p{w};
    return dwarfs_newest_first(gone, p, [](double v) { return v; }) ? adjacent_products_sum(w) : sum;
}

}  // namespace detail

// The step once the price has given its return r, while the ring is not yet
// full: out of line, as it runs only for the first `period` returns.
[[gnu::noinline]] std::optional<double> bipower_variation_fill(BipowerVariationState& s, double r);

// The step once the price has given its return r. On the full ring the
// return joins next to the newest, the pair (oldest, the one after it)
// leaves with the oldest, and the sum is carried in a local across the
// ring's store (which the compiler cannot tell apart from the state's).
[[gnu::always_inline]] inline std::optional<double> bipower_variation_take(BipowerVariationState& s, double r) {
    if (!s.returns.full()) [[unlikely]]
        return bipower_variation_fill(s, r);
    WindowRing<double>::FullCursor ring = s.returns.full_cursor();
    const double arrived = std::fabs(ring.slots[(ring.head == 0 ? ring.cap : ring.head) - 1] * r);
    double sum = arrived + s.sum;
    const std::uint64_t since = s.since_resum + 1;
    const double o = ring.exchange(r);
    s.returns.settle(ring);
    const double gone = std::fabs(o * ring.slots[ring.head]);
    sum = sum - gone;
    if (since >= s.period) {
        sum = detail::adjacent_products_sum(ring.view());
        s.since_resum = 0;
    } else {
        s.since_resum = since;
        if (may_dwarf(gone, arrived)) [[unlikely]]
            sum = detail::adjacent_products_guard(ring.view(), gone, sum);
    }
    s.sum = sum;
    const double out = (sum > 0.0 ? sum : 0.0) * 1.5707963267948966;
    s.value = out;
    return out;
}

// The previous price is stored before the call of log (take_previous_price).
[[gnu::always_inline]] inline std::optional<double> bipower_variation_update(BipowerVariationState& s, double price) {
    double prev;
    if (!take_previous_price(s.prev_price, price, prev)) return std::nullopt;
    return bipower_variation_take(s, log_ratio_of(price / prev, price, prev));
}

void bipower_variation_batch(BipowerVariationState& s, std::span<const double> in, std::span<double> out);

}  // namespace qx
