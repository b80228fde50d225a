#include "indicators/volatility/bipower_variation.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<BipowerVariationState> bipower_variation_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    if (period == 1) return CoreError::invalid_period("bipower variation period must be >= 2");
    BipowerVariationState s;
    s.returns = WindowRing<double>(period);
    s.period = period;
    return s;
}

// The ring holds fewer than `period` returns before this one.
std::optional<double> bipower_variation_fill(BipowerVariationState& s, double r) {
    double arrived = 0.0;
    if (s.returns.size() != 0) {
        arrived = std::fabs(s.returns.newest() * r);
        s.sum = arrived + s.sum;
        ++s.since_resum;
    }
    s.returns.push(r);
    if (!s.returns.full()) return std::nullopt;
    const double sum = s.sum > 0.0 ? s.sum : 0.0;
    const double out = sum * 1.5707963267948966;
    s.value = out;
    return out;
}

namespace {

// A run of returns (return_window_batch): the rows that fill the ring by the
// step's own take, then those of the full ring in a loop of its own that
// keeps the sum, the counter, the newest return and the ring's place in
// locals. Its rows are the take's on a full ring, operation for operation.
void bipower_variation_rows(BipowerVariationState& s, const double* r, std::size_t len, double* o) {
    std::size_t k = rows_until_full(len, o, [&] { return s.returns.full(); },
                                    [&](std::size_t j) { return bipower_variation_take(s, r[j]); });
    if (k == len) return;
    WindowRing<double>::FullCursor ring = s.returns.full_cursor();
    const std::uint64_t period = s.period;
    double sum = s.sum;
    std::uint64_t since = s.since_resum;
    double newest = s.returns.newest();
    for (; k < len; ++k) {
        const double arrived = std::fabs(newest * r[k]);
        sum = arrived + sum;
        ++since;
        newest = r[k];
        const double left = ring.exchange(r[k]);
        const double gone = std::fabs(left * ring.view()[0]);
        sum = sum - gone;
        if (since >= period) {
            sum = detail::adjacent_products_sum(ring.view());
            since = 0;
        } else if (may_dwarf(gone, arrived)) [[unlikely]] {
            sum = detail::adjacent_products_guard(ring.view(), gone, sum);
        }
        o[k] = (sum > 0.0 ? sum : 0.0) * 1.5707963267948966;
    }
    s.returns.settle(ring);
    s.sum = sum;
    s.since_resum = since;
    s.value = o[len - 1];
}

}  // namespace

void bipower_variation_batch(BipowerVariationState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] {
        return_window_batch(s, in, out, [](BipowerVariationState& st, double, const double*, const double* r,
                                           std::size_t len, double* o) { bipower_variation_rows(st, r, len, o); });
    });
}

}  // namespace qx
