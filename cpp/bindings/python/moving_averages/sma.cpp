#include "bindings/python/frame.hpp"
#include "core/repr.hpp"
#include "indicators/base/sma.hpp"

namespace qx::py {
namespace {
std::string sma_repr(const SmaState& s) { return ReprBuilder("SMA").field("period", s.period).str(); }
}  // namespace

QX_CLASS(SMA) {
    return ClassDef<"SMA", SmaState>("SMA(period)")
        .constructor<&sma_state_new>()
        .update<&sma_update>()
        .batch<&sma_batch>()
        .batch_fast<&sma_batch_fast>()
        .getter<&SmaState::period>("period")
        .getter<&SmaState::value>("value")
        .reset<&SmaState::reset>()
        .name<"SMA">()
        .is_ready<&SmaState::is_ready>()
        .warmup_period<&SmaState::period>()
        .repr<&sma_repr>()
        .build();
}

}  // namespace qx::py
