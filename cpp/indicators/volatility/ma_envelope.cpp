#include "indicators/volatility/ma_envelope.hpp"

#include "core/batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<MaEnvelopeState> ma_envelope_state_new(std::uint64_t period, double percent) {
    if (auto e = check_multiplier(percent)) return *e;
    Result<SmaState> sma = sma_state_new(period);
    if (!sma) return sma.error();
    return MaEnvelopeState{std::move(sma).value(), percent};
}

void ma_envelope_batch(MaEnvelopeState& s, std::span<const double> in, Rows<3> out) {
    default_batch_rows<3>(s, in, out.data, ma_envelope_update);
}

}  // namespace qx
