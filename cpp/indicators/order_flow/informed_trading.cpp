/*
 * PIN and VPIN steps over trades, neither reading the price: PIN counts buys among the last
 * `window` trades, and VPIN pours trade sizes into equal-volume buckets, keeps each closed
 * bucket's imbalance in a ring with a running sum, and answers only once that ring is full.
 */
#include "indicators/order_flow/informed_trading.hpp"

#include <cmath>

#include "core/period.hpp"

namespace qx {

Result<PinState> pin_state_new(std::uint64_t window) {
    if (auto e = check_period(window)) return *e;
    PinState s;
    s.window = window;
    s.sides = WindowRing<double>(window);
    return s;
}

std::optional<double> pin_step(PinState& s, double, double, bool is_buy) {
    double old;
    // The ring keeps 1.0 per buy, so a leaving value above zero was a buy and comes off the count
    // before the new side is added.
    if (s.sides.push(is_buy ? 1.0 : 0.0, old) && old > 0.0) --s.buys;
    if (is_buy) ++s.buys;
    if (!s.sides.full()) return std::nullopt;
    const double b = static_cast<double>(s.buys), n = static_cast<double>(s.window);
    // This is |buys - sells| / window; with window 4 and 3 buys, |6 - 4| / 4 = 0.5.
    s.current = std::fabs((b - n) + b) / n;
    return s.current;
}

Result<VpinState> vpin_state_new(double bucket_volume, std::uint64_t num_buckets) {
    if (auto e = check_period(num_buckets)) return *e;
    if (!(std::isfinite(bucket_volume) && bucket_volume > 0.0))
        return CoreError::invalid_parameter("VPIN bucket_volume must be finite and positive");
    VpinState s;
    s.bucket_volume = bucket_volume;
    s.num_buckets = num_buckets;
    s.imbalances = WindowRing<double>(num_buckets);
    return s;
}

namespace {
void vpin_close_bucket(VpinState& s) {
    // The oldest imbalance leaves the sum before push drops it, and every num_buckets closes the
    // sum is rebuilt from the ring so rounding error does not build up.
    if (s.imbalances.full()) s.sum -= s.imbalances.oldest();
    const double e = std::fabs(s.buy - s.sell);
    s.imbalances.push(e);
    s.sum += e;
    if (++s.closes == s.num_buckets) {
        double acc = -0.0;
        s.imbalances.for_each([&](double v) { acc += v; });
        s.sum = acc;
        s.closes = 0;
    }
    s.buy = s.sell = s.filled = 0.0;
}
}  // namespace

std::optional<double> vpin_step(VpinState& s, double, double x, bool is_buy) {
    const double v = s.bucket_volume;
    const double n = static_cast<double>(s.num_buckets);
    const double room = v - s.filled;
    // A trade that would fill more than n buckets beyond the open one is
    // shortened: the ring ends with n imbalances of v either way, and the loop
    // below makes about n + 2 passes at most.
    double amount = x;
    // Example: v 10, n 2, filled 4, x 50 gives room 6 and 44 / 10 > 2, so amount = 4 + 6 + 20 =
    // 30, which still leaves two full one-sided buckets in the ring and 4 in the open one.
    if (x > room && (x - room) / v > n) amount = std::fmod(x - room, v) + (room + v * n);
    while (amount > 0.0) {
        double f = v - s.filled;
        if (std::isnan(f) || amount < f) f = amount;
        if (is_buy)
            s.buy += f;
        else
            s.sell += f;
        s.filled += f;
        if (s.filled >= v) vpin_close_bucket(s);
        amount = amount - f;
    }
    if (!s.imbalances.full()) return std::nullopt;
    return s.sum / (n * v);
}

}  // namespace qx
