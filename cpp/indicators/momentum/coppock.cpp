#include "indicators/momentum/coppock.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/scratch.hpp"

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
// a sum that overflowed. Each stage runs its own exact batch.
void coppock_batch(CoppockState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    if (n == 0) return;
    if (!all_finite(in)) {
        default_batch(s, in, out, coppock_update);
        return;
    }
    ScratchBorrow scratch(n);
    const std::span<double> sums = scratch.span().first(n);
    roc_batch_finite(s.long_rate, in, sums);
    roc_batch_finite_add(s.short_rate, in, sums);  // a + b, NaN where either is absent
    // The leading rows before both rates exist are left out, so that the
    // average sees a finite run whenever the rates stay finite.
    std::size_t first = 0;
    while (first < n && std::isnan(sums[first])) out[first++] = NO_VALUE;
    wma_batch(s.wma, sums.subspan(first), out.subspan(first));
    // The last value is the average of the full window, whenever it is full.
    s.last = s.wma.value();
}

}  // namespace qx
