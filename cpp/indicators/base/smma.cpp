/*
 * Validates a period into an SmmaState and fills a smoothed average for a whole input span in one
 * of two ways. The exact batch runs smma_update on each value until the seed is complete, then
 * runs the recurrence in a register over blocks of finite input. The fast batch hands off to
 * smma_batch when took_exact_batch accepts the call. Otherwise it seeds from the mean of the first
 * `period` inputs and extends the average with the exponential block kernel chosen for the SIMD
 * level. It then writes back the seed count, the seed sum and the value, so later updates carry
 * on.
 */
#include "indicators/base/smma.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/base/exp_blocks.hpp"

namespace qx {

Result<SmmaState> smma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return SmmaState::with_period(period);
}

// Once seeded, blocks of finite input run the recurrence alone (see
// warm_then_steady), the value in a register.
void smma_batch(SmmaState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] {
        warm_then_steady<1>(s, in, out, inline_step<smma_update>, [](const SmmaState& st) { return st.value.has_value(); },
                            [](SmmaState& st, const double* x, double* o, std::size_t b, std::size_t e) {
                                const double n = static_cast<double>(st.period);
                                double v = *st.value;
                                for (std::size_t i = b; i < e; ++i) {
                                    // Same operation order as smma_update, so both give equal
                                    // doubles; p=3, v=2, x=5 gives (5 + 2*2)/3 = 3.
                                    v = (x[i] + ((-1.0 + n) * v)) / n;
                                    o[i] = v;
                                }
                                // Written back once per block, so a later step continues from the
                                // block's last row.
                                st.value = v;
                            });
    });
}

void smma_batch_fast(SmmaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    const std::size_t n = in.size();
    const std::size_t p = s.period;
    if (took_exact_batch(s, in, out, p, smma_batch)) return;
    const double pd = static_cast<double>(p);
    double sum = 0.0;
    // Past the hand-off, in[0 .. p) and out[p - 1] are read, so n >= p is needed here.
    for (std::size_t i = 0; i < p; ++i) sum = in[i] + sum;
    fill_warmup_rows(out, p);
    double e = sum / pd;
    out[p - 1] = e;
    // Weights 1/p on each input and (p-1)/p on the carried value; p=4 gives 0.25 and 0.75.
    const detail::ExpPowers pw = detail::exp_powers(1.0 / pd, (pd - 1.0) / pd);
    if (n > p)
        e = kernel_by_level(detail::exp_blocks_scalar, detail::exp_blocks_avx2, in.data() + p, n - p, pw, e,
                            out.data() + p);
    s.seed_count = p;
    s.seed_sum = sum;
    s.value = e;
}

}  // namespace qx
