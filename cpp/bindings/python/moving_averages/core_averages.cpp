// Python classes of the core averages: EMA, WMA, SMMA, DEMA, TEMA, TRIMA, HMA,
// EHMA, VWMA, ZLEMA and ZeroLagMACD.
#include "bindings/python/frame.hpp"
#include "core/period.hpp"
#include "core/repr.hpp"
#include "indicators/moving_averages/dema_tema.hpp"
#include "indicators/base/ema.hpp"
#include "indicators/moving_averages/hma.hpp"
#include "indicators/base/smma.hpp"
#include "indicators/moving_averages/trima.hpp"
#include "indicators/moving_averages/vwma.hpp"
#include "indicators/base/wma.hpp"
#include "indicators/moving_averages/zlema.hpp"

namespace qx::py {
namespace {

Result<EmaState> ema_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    return EmaState::with_period(period);
}
std::optional<double> ema_step(EmaState& s, double x) { return ema_update(s, x); }
std::string ema_repr(const EmaState& s) { return ReprBuilder("EMA").field("period", s.period).str(); }
bool ema_ready(const EmaState& s) { return s.seeded; }
void ema_reset(EmaState& s) { s.reset(); }

std::string wma_repr(const WmaState& s) { return ReprBuilder("WMA").field("period", s.period).str(); }

std::string smma_repr(const SmmaState& s) { return ReprBuilder("SMMA").field("period", s.period).str(); }

std::string dema_repr(const DemaState& s) { return ReprBuilder("DEMA").field("period", s.period).str(); }
std::uint64_t dema_warmup(const DemaState& s) { return 2 * s.period - 1; }
std::string tema_repr(const TemaState& s) { return ReprBuilder("TEMA").field("period", s.period).str(); }
std::uint64_t tema_warmup(const TemaState& s) { return 3 * s.period - 2; }

std::string trima_repr(const TrimaState& s) { return ReprBuilder("TRIMA").field("period", s.period).str(); }

std::string hma_repr(const HmaState& s) { return ReprBuilder("HMA").field("period", s.period).str(); }
std::uint64_t hma_warmup(const HmaState& s) { return s.warmup_period(); }
std::string ehma_repr(const EhmaState& s) { return ReprBuilder("EHMA").field("period", s.period).str(); }
std::uint64_t ehma_warmup(const EhmaState& s) { return s.warmup_period(); }

std::optional<double> vwma_update_candle(VwmaState& s, const Candle& c) { return vwma_update(s, c.close, c.volume); }
std::string vwma_repr(const VwmaState& s) { return ReprBuilder("VWMA").field("period", s.period).str(); }

std::string zlema_repr(const ZlemaState& s) { return ReprBuilder("ZLEMA").field("period", s.period).str(); }
std::uint64_t zlema_warmup(const ZlemaState& s) { return s.period + s.lag; }
std::optional<double> zlema_value(const ZlemaState& s) { return s.delag_ema.current(); }

std::string zero_lag_macd_repr(const ZeroLagMacdState& s) {
    return ReprBuilder("ZeroLagMACD").field("fast", s.fast).field("slow", s.slow).field("signal", s.signal).str();
}
std::uint64_t zero_lag_macd_warmup(const ZeroLagMacdState& s) {
    return (s.slow + s.slow_line.lag) + (s.signal + s.signal_line.lag) - 1;
}
void zero_lag_macd_rows(ZeroLagMacdState& s, std::span<const double> in, Rows<3> out) {
    zero_lag_macd_batch(s, in, out.data);
}

}  // namespace

QX_CLASS(EMA) {
    return ClassDef<"EMA", EmaState>("EMA(period)")
        .constructor<&ema_new>()
        .update<&ema_step>()
        .batch<&ema_batch>()
        .batch_fast<&ema_batch_fast>()
        .getter<&EmaState::period>("period")
        .getter<&EmaState::alpha>("alpha")
        .getter<&EmaState::current>("value")
        .reset<&ema_reset>()
        .name<"EMA">()
        .is_ready<&ema_ready>()
        .warmup_period<&EmaState::period>()
        .repr<&ema_repr>()
        .build();
}

QX_CLASS(WMA) {
    return ClassDef<"WMA", WmaState>("WMA(period)")
        .constructor<&wma_state_new>()
        .update<&wma_update>()
        .batch<&wma_batch>()
        .batch_fast<&wma_batch_fast>()
        .getter<&WmaState::period>("period")
        .getter<&WmaState::value>("value")
        .reset<&WmaState::reset>()
        .name<"WMA">()
        .is_ready<&WmaState::is_ready>()
        .warmup_period<&WmaState::period>()
        .repr<&wma_repr>()
        .build();
}

QX_CLASS(SMMA) {
    return ClassDef<"SMMA", SmmaState>("SMMA(period)")
        .constructor<&smma_state_new>()
        .update<&smma_update>()
        .batch<&smma_batch>()
        .batch_fast<&smma_batch_fast>()
        .getter<&SmmaState::period>("period")
        .getter<&SmmaState::value>("value")
        .reset<&SmmaState::reset>()
        .name<"SMMA">()
        .is_ready<&SmmaState::is_ready>()
        .warmup_period<&SmmaState::period>()
        .repr<&smma_repr>()
        .build();
}

QX_CLASS(DEMA) {
    return ClassDef<"DEMA", DemaState>("DEMA(period)")
        .constructor<&dema_state_new>()
        .update<&dema_update>()
        .batch<&dema_batch>()
        .batch_fast<&dema_batch_fast>()
        .getter<&DemaState::period>("period")
        .reset<&DemaState::reset>()
        .name<"DEMA">()
        .is_ready<&DemaState::is_ready>()
        .warmup_period<&dema_warmup>()
        .repr<&dema_repr>()
        .build();
}

QX_CLASS(TEMA) {
    return ClassDef<"TEMA", TemaState>("TEMA(period)")
        .constructor<&tema_state_new>()
        .update<&tema_update>()
        .batch<&tema_batch>()
        .batch_fast<&tema_batch_fast>()
        .getter<&TemaState::period>("period")
        .reset<&TemaState::reset>()
        .name<"TEMA">()
        .is_ready<&TemaState::is_ready>()
        .warmup_period<&tema_warmup>()
        .repr<&tema_repr>()
        .build();
}

QX_CLASS(TRIMA) {
    return ClassDef<"TRIMA", TrimaState>("TRIMA(period)")
        .constructor<&trima_state_new>()
        .update<&trima_update>()
        .batch<&trima_batch>()
        .batch_fast<&trima_batch_fast>()
        .getter<&TrimaState::period>("period")
        .getter<&TrimaState::value>("value")
        .reset<&TrimaState::reset>()
        .name<"TRIMA">()
        .is_ready<&TrimaState::is_ready>()
        .warmup_period<&TrimaState::period>()
        .repr<&trima_repr>()
        .build();
}

QX_CLASS(HMA) {
    return ClassDef<"HMA", HmaState>("HMA(period)")
        .constructor<&hma_state_new>()
        .update<&hma_update>()
        .batch<&hma_batch>()
        .batch_fast<&hma_batch_fast>()
        .getter<&HmaState::period>("period")
        .reset<&HmaState::reset>()
        .name<"HMA">()
        .is_ready<&HmaState::is_ready>()
        .warmup_period<&hma_warmup>()
        .repr<&hma_repr>()
        .build();
}

QX_CLASS(EHMA) {
    return ClassDef<"EHMA", EhmaState>("EHMA(period=9)")
        .constructor<&ehma_state_new>()
        .update<&ehma_update>()
        .batch<&ehma_batch>()
        .batch_fast<&ehma_batch>()
        .getter<&EhmaState::period>("period")
        .reset<&EhmaState::reset>()
        .name<"EHMA">()
        .is_ready<&EhmaState::is_ready>()
        .warmup_period<&ehma_warmup>()
        .repr<&ehma_repr>()
        .build();
}

QX_CLASS(VWMA) {
    return ClassDef<"VWMA", VwmaState>("VWMA(period)")
        .constructor<&vwma_state_new>()
        .update<&vwma_update_candle>("update($self, candle)")
        .batch<&vwma_batch>("batch($self, close, volume)",
                            "Batch over close + volume series (both 1-D, equal length).",
                            "close and volume must be equal length")
        .getter<&VwmaState::period>("period")
        .getter<&VwmaState::last>("value")
        .reset<&VwmaState::reset>()
        .name<"VWMA">()
        .is_ready<&VwmaState::is_ready>()
        .warmup_period<&VwmaState::period>()
        .repr<&vwma_repr>()
        .build();
}

QX_CLASS(ZLEMA) {
    return ClassDef<"ZLEMA", ZlemaState>("ZLEMA(period)")
        .constructor<&zlema_state_new>()
        .update<&zlema_update>()
        .batch<&zlema_batch>()
        .batch_fast<&zlema_batch>()
        .getter<&ZlemaState::period>("period")
        .getter<&ZlemaState::lag>("lag")
        .getter<&zlema_value>("value")
        .reset<&ZlemaState::reset>()
        .name<"ZLEMA">()
        .is_ready<&ZlemaState::is_ready>()
        .warmup_period<&zlema_warmup>()
        .repr<&zlema_repr>()
        .build();
}

QX_CLASS(ZeroLagMACD) {
    return ClassDef<"ZeroLagMACD", ZeroLagMacdState>("ZeroLagMACD(fast=12, slow=26, signal=9)")
        .constructor<&zero_lag_macd_new>()
        .update<&zero_lag_macd_update>()
        .batch<&zero_lag_macd_rows>()
        .reset<&ZeroLagMacdState::reset>()
        .name<"ZeroLagMACD">()
        .is_ready<&ZeroLagMacdState::is_ready>()
        .warmup_period<&zero_lag_macd_warmup>()
        .repr<&zero_lag_macd_repr>()
        .build();
}

}  // namespace qx::py
