#include "indicators/volatility/realized_volatility.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<RealizedVolatilityState> realized_volatility_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    RealizedVolatilityState s;
    s.returns = WindowRing<double>(period);
    s.period = period;
    return s;
}

// The ring holds fewer than `period` returns before this one.
std::optional<double> realized_volatility_fill(RealizedVolatilityState& s, double r) {
    double gone = 0.0;
    if (s.returns.push(r, gone)) s.sum = s.sum - gone * gone;
    const double sq = r * r;
    s.sum = sq + s.sum;
    if (++s.since_resum == s.period) {
        s.sum = detail::squares_sum(s.returns);
        s.since_resum = 0;
    } else if (may_dwarf(gone * gone, sq)) [[unlikely]] {
        s.sum = detail::squares_guard(s.returns.view(), gone * gone, s.sum);
    }
    if (!s.returns.full()) return std::nullopt;
    const double sum = s.zero_squares.held(s.period, s.sum);
    const double out = std::sqrt(std::max(sum, 0.0));
    s.value = out;
    return out;
}

namespace {

// A run of returns (return_window_batch): the rows that fill the ring by the
// step's own take, then those of the full ring in a loop of its own that
// keeps the sum, the counters and the ring's place in locals. Its rows are
// the take's on a full ring, operation for operation.
void realized_volatility_rows(RealizedVolatilityState& s, double before, const double* x, const double* r,
                              std::size_t len, double* o) {
    std::size_t k = rows_until_full(len, o, [&] { return s.returns.full(); },
                                    [&](std::size_t j) {
                                        return realized_volatility_take(s, x[j] == (j == 0 ? before : x[j - 1]), r[j]);
                                    });
    if (k == len) return;
    WindowRing<double>::FullCursor ring = s.returns.full_cursor();
    const std::uint64_t period = s.period;
    double sum = s.sum;
    std::uint64_t since = s.since_resum;
    ZeroRun zeros = s.zero_squares;
    double prev = k == 0 ? before : x[k - 1];
    for (; k < len; ++k) {
        zeros.extend(x[k] == prev);
        prev = x[k];
        const double gone = ring.exchange(r[k]);
        sum = sum - gone * gone;
        const double sq = r[k] * r[k];
        sum = sq + sum;
        if (++since == period) {
            sum = detail::squares_sum(ring.view());
            since = 0;
        } else if (may_dwarf(gone * gone, sq)) [[unlikely]] {
            sum = detail::squares_guard(ring.view(), gone * gone, sum);
        }
        o[k] = std::sqrt(std::max(zeros.held(period, sum), 0.0));
    }
    s.returns.settle(ring);
    s.sum = sum;
    s.since_resum = since;
    s.zero_squares = zeros;
    s.value = o[len - 1];
}

}  // namespace

void realized_volatility_batch(RealizedVolatilityState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { return_window_batch(s, in, out, [](auto&&... a) { realized_volatility_rows(a...); }); });
}

}  // namespace qx
