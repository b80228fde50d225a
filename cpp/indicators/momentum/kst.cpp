#include "indicators/momentum/kst.hpp"

#include <algorithm>
#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/scratch.hpp"

namespace qx {

void KstState::reset() {
    rate1.reset();
    rate2.reset();
    rate3.reset();
    rate4.reset();
    signal_last.reset();
    smooth1.reset();
    smooth2.reset();
    smooth3.reset();
    smooth4.reset();
    signal_sma.reset();
}

// Each length is at most MAX_PERIOD, so nothing here can wrap.
std::uint64_t KstState::warmup_period() const {
    return std::max({roc1 + sma1, roc2 + sma2, roc3 + sma3, roc4 + sma4}) + signal - 1;
}

Result<KstState> kst_state_new(std::uint64_t roc1, std::uint64_t roc2, std::uint64_t roc3, std::uint64_t roc4,
                               std::uint64_t sma1, std::uint64_t sma2, std::uint64_t sma3, std::uint64_t sma4,
                               std::uint64_t signal) {
    for (std::uint64_t len : {roc1, roc2, roc3, roc4, sma1, sma2, sma3, sma4, signal})
        if (len == 0) return CoreError::period_zero();
    KstState s;
    // Each constructor tests its length against MAX_PERIOD before allocating;
    // what was built before a failing test is released with `s`.
    const std::uint64_t rocs[4] = {roc1, roc2, roc3, roc4};
    RocState* rates[4] = {&s.rate1, &s.rate2, &s.rate3, &s.rate4};
    for (int i = 0; i < 4; ++i) {
        Result<RocState> r = roc_state_new(rocs[i]);
        if (!r) return r.error();
        *rates[i] = std::move(r).value();
    }
    const std::uint64_t smas[5] = {sma1, sma2, sma3, sma4, signal};
    SmaState* smooths[5] = {&s.smooth1, &s.smooth2, &s.smooth3, &s.smooth4, &s.signal_sma};
    for (int i = 0; i < 5; ++i) {
        Result<SmaState> m = sma_state_new(smas[i]);
        if (!m) return m.error();
        *smooths[i] = std::move(m).value();
    }
    s.roc1 = roc1;
    s.roc2 = roc2;
    s.roc3 = roc3;
    s.roc4 = roc4;
    s.sma1 = sma1;
    s.sma2 = sma2;
    s.sma3 = sma3;
    s.sma4 = sma4;
    s.signal = signal;
    return s;
}

Result<KstState> kst_classic() {
    Result<KstState> r = kst_state_new(10, 15, 20, 30, 10, 10, 10, 15, 9);
    if (!r) internal_error("classic KST parameters are valid");
    return r;
}

namespace {

// Rows before the first value of a column (NaN) are written NaN in `to` and
// left out of the next stage, so that it sees a finite run from a fresh state
// whenever the values stay finite.
std::size_t leading_absent(std::span<const double> col, std::span<double> to) {
    std::size_t i = 0;
    while (i < col.size() && std::isnan(col[i])) to[i++] = NO_VALUE;
    return i;
}

void smooth_column(SmaState& sma, std::span<const double> col, std::span<double> to) {
    const std::size_t first = leading_absent(col, to);
    sma_batch(sma, col.subspan(first), to.subspan(first));
}

}  // namespace

// Over finite input the step's stages can run column by column: every input
// steps all four rates; each average takes its rate's values in order, and a
// NaN row (the rate still absent) is refused exactly as the step would not
// feed it; the line exists on the rows where all four averages do, and the
// signal takes the line's values in order. A non-finite value anywhere down
// the chain is refused by the next average as the step refuses it. Each stage
// runs its own exact batch.
void kst_batch(KstState& s, std::span<const double> in, Rows<2> out) {
    const std::size_t n = in.size();
    if (out.data.size() != n * 2) internal_error("batch output length must equal input length");
    if (n == 0) return;
    if (!all_finite(in)) {
        default_batch_rows<2>(s, in, out.data, kst_update);
        return;
    }
    ScratchBorrow scratch(n);
    const std::span<double> line = scratch.span().first(n);
    // The two halves of `out` hold a rate and its average for a while.
    const std::span<double> rate = out.data.first(n);
    const std::span<double> smooth = out.data.subspan(n);
    roc_batch_finite(s.rate1, in, rate);
    smooth_column(s.smooth1, rate, line);
    roc_batch_finite(s.rate2, in, rate);
    smooth_column(s.smooth2, rate, smooth);
    for (std::size_t i = 0; i < n; ++i) line[i] = line[i] + (smooth[i] + smooth[i]);
    roc_batch_finite(s.rate3, in, rate);
    smooth_column(s.smooth3, rate, smooth);
    for (std::size_t i = 0; i < n; ++i) line[i] = line[i] + 3.0 * smooth[i];
    roc_batch_finite(s.rate4, in, rate);
    smooth_column(s.smooth4, rate, smooth);
    for (std::size_t i = 0; i < n; ++i) line[i] = line[i] + 4.0 * smooth[i];
    const std::span<double> signal = rate;
    smooth_column(s.signal_sma, line, signal);
    // The last signal is the average of the full window, whenever it is full.
    s.signal_last = s.signal_sma.value();
    // Rows from the last down: signal[i] sits where row i/2 goes, so row i
    // reads it before it is overwritten. A signal is never NaN when it exists:
    // the averages only take finite values, and a running sum that overflows
    // stays an infinity of one sign.
    for (std::size_t i = n; i-- > 0;) {
        const double q = signal[i];
        const double k = std::isnan(q) ? NO_VALUE : line[i];
        out.data[2 * i + 1] = q;
        out.data[2 * i] = k;
    }
}

}  // namespace qx
