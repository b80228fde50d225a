#include "indicators/volatility/ma_envelope.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"

namespace qx {

Result<MaEnvelopeState> ma_envelope_state_new(std::uint64_t period, double percent) {
    if (auto e = check_multiplier(percent)) return *e;
    Result<SmaState> sma = sma_state_new(period);
    if (!sma) return sma.error();
    return MaEnvelopeState{std::move(sma).value(), percent};
}

// The average's own exact batch into scratch, then the bands row by row. A
// row without an average is NaN (the average of finite values is never NaN:
// an overflowing sum stays infinite).
void ma_envelope_batch(MaEnvelopeState& s, std::span<const double> in, Rows<3> out) {
    const std::size_t n = in.size();
    if (out.data.size() != 3 * n) internal_error("batch output length must equal input length");
    if (n == 0) return;
    ScratchBorrow scratch(n);
    const std::span<double> m = scratch.span().first(n);
    sma_batch(s.sma, in, m);
    double* o = out.data.data();
    const double pct = s.percent;
    for (std::size_t i = 0; i < n; ++i) {
        if (m[i] != m[i]) {
            o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = NO_VALUE;
            continue;
        }
        const std::array<double, 3> b = ma_envelope_bands(pct, m[i]);
        o[3 * i] = b[0];
        o[3 * i + 1] = b[1];
        o[3 * i + 2] = b[2];
    }
}

}  // namespace qx
