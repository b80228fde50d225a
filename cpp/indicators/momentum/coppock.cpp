#include "indicators/momentum/coppock.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

Result<CoppockState> coppock_state_new(std::uint64_t roc_long, std::uint64_t roc_short, std::uint64_t wma_period) {
    if (roc_long == 0 || roc_short == 0 || wma_period == 0) return CoreError::period_zero();
    Result<RocState> long_rate = roc_state_new(roc_long);
    if (!long_rate) return long_rate.error();
    Result<RocState> short_rate = roc_state_new(roc_short);
    if (!short_rate) return short_rate.error();
    Result<WmaState> wma = wma_state_new(wma_period);
    if (!wma) return wma.error();
    CoppockState s;
    s.long_rate = std::move(long_rate).value();
    s.short_rate = std::move(short_rate).value();
    s.wma = std::move(wma).value();
    s.roc_long = roc_long;
    s.roc_short = roc_short;
    s.wma_period = wma_period;
    return s;
}

std::optional<double> coppock_update(CoppockState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> a = roc_update(s.long_rate, x);
    const std::optional<double> b = roc_update(s.short_rate, x);
    if (!a || !b) return std::nullopt;
    // The average refuses a sum that overflowed.
    const std::optional<double> w = wma_update(s.wma, *a + *b);
    if (!w) return std::nullopt;
    const double result = *w;
    s.last = result;
    return result;
}

// Over finite input the step's stages can run column by column: every input
// steps both rates, and the average takes, in order, the sums of the rows
// where both rates exist. A NaN row in the sum column (a rate still absent)
// is refused by the average exactly as the step would not feed it, and so is
// a sum that overflowed. Each stage runs its own exact batch, block by block,
// so that a block's columns stay in the first-level cache; a block with a
// non-finite input goes through the step instead (every stage's batch leaves
// its state as the step would, so the two mix freely).
void coppock_batch(CoppockState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    double sums_block[FINITE_BLOCK];  // 16 KiB: no allocation per call
    for (std::size_t b = 0; b < n;) {
        const std::size_t e = n - b > FINITE_BLOCK ? b + FINITE_BLOCK : n;
        const std::span<const double> x = in.subspan(b, e - b);
        const std::span<double> o = out.subspan(b, e - b);
        if (!all_finite(x)) {
            for (std::size_t i = 0; i < x.size(); ++i) {
                const std::optional<double> v = coppock_update(s, x[i]);
                o[i] = v ? *v : NO_VALUE;
            }
            b = e;
            continue;
        }
        const std::span<double> sums(sums_block, e - b);
        roc_batch_finite(s.long_rate, x, sums);
        roc_batch_finite_add(s.short_rate, x, sums);  // a + b, NaN where either is absent
        // The leading rows before both rates exist are left out, so that the
        // average sees a finite run whenever the rates stay finite.
        std::size_t first = 0;
        while (first < sums.size() && std::isnan(sums[first])) o[first++] = NO_VALUE;
        wma_batch(s.wma, sums.subspan(first), o.subspan(first));
        // The last value is the average of the full window, whenever it is full.
        s.last = s.wma.value();
        b = e;
    }
}

}  // namespace qx
