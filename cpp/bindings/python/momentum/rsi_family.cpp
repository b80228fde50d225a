// Python classes of the RSI family and CMO.
#include "bindings/python/frame.hpp"
#include "core/repr.hpp"
#include "indicators/base/cmo.hpp"
#include "indicators/momentum/connors_rsi.hpp"
#include "indicators/momentum/derivative_oscillator.hpp"
#include "indicators/momentum/fisher_rsi.hpp"
#include "indicators/momentum/qqe.hpp"
#include "indicators/base/rsi.hpp"
#include "indicators/momentum/stoch_rsi.hpp"

namespace qx::py {
namespace {

std::string rsi_repr(const RsiState& s) { return ReprBuilder("RSI").field("period", s.period).str(); }
std::uint64_t rsi_warmup(const RsiState& s) { return s.period + 1; }

}  // namespace

QX_CLASS(RSI) {
    return ClassDef<"RSI", RsiState>("RSI(period=14)")
        .constructor<&rsi_state_new>()
        .update<&rsi_update>()
        .batch<&rsi_batch>()
        .batch_fast<&rsi_batch_fast>()
        .getter<&RsiState::period>("period")
        .getter<&RsiState::last_output>("value")
        .reset<&rsi_reset>()
        .name<"RSI">()
        .is_ready<&RsiState::is_ready>()
        .warmup_period<&rsi_warmup>()
        .repr<&rsi_repr>()
        .build();
}

namespace {
std::string fisher_rsi_repr(const FisherRsiState& s) {
    return ReprBuilder("FisherRSI").field("period", s.period).str();
}
std::uint64_t fisher_rsi_warmup(const FisherRsiState& s) { return s.rsi.period + 1; }
}  // namespace

QX_CLASS(FisherRSI) {
    return ClassDef<"FisherRSI", FisherRsiState>("FisherRSI(period=14)")
        .constructor<&fisher_rsi_new>()
        .update<&fisher_rsi_update>()
        .batch<&fisher_rsi_batch>()
        .batch_fast<&fisher_rsi_batch>()
        .getter<&FisherRsiState::period>("period")
        .reset<&FisherRsiState::reset>()
        .name<"FisherRSI">()
        .is_ready<&FisherRsiState::is_ready>()
        .warmup_period<&fisher_rsi_warmup>()
        .repr<&fisher_rsi_repr>()
        .build();
}

namespace {
std::string stoch_rsi_repr(const StochRsiState& s) {
    return ReprBuilder("StochRSI").field("rsi_period", s.rsi_period).field("stoch_period", s.stoch_period).str();
}
std::array<std::uint64_t, 2> stoch_rsi_periods(const StochRsiState& s) { return {s.rsi_period, s.stoch_period}; }
// Both lengths exist as allocations or as RSI lengths, so the sum cannot wrap.
std::uint64_t stoch_rsi_warmup(const StochRsiState& s) { return s.rsi_period + s.stoch_period; }
}  // namespace

QX_CLASS(StochRSI) {
    return ClassDef<"StochRSI", StochRsiState>("StochRSI(rsi_period=14, stoch_period=14)")
        .constructor<&stoch_rsi_new>()
        .update<&stoch_rsi_update>()
        .batch<&stoch_rsi_batch>()
        .batch_fast<&stoch_rsi_batch>()
        .getter<&stoch_rsi_periods>("periods")
        .getter<&StochRsiState::last_output>("value")
        .reset<&StochRsiState::reset>()
        .name<"StochRSI">()
        .is_ready<&StochRsiState::is_ready>()
        .warmup_period<&stoch_rsi_warmup>()
        .repr<&stoch_rsi_repr>()
        .build();
}

namespace {
std::string connors_rsi_repr(const ConnorsRsiState& s) {
    return ReprBuilder("ConnorsRSI")
        .field("period_rsi", s.period_rsi)
        .field("period_streak", s.period_streak)
        .field("period_rank", s.period_rank)
        .str();
}
}  // namespace

QX_CLASS(ConnorsRSI) {
    return ClassDef<"ConnorsRSI", ConnorsRsiState>("ConnorsRSI(period_rsi=3, period_streak=2, period_rank=100)")
        .constructor<&connors_rsi_new>()
        .update<&connors_rsi_update>()
        .batch<&connors_rsi_batch>()
        .batch_fast<&connors_rsi_batch>()
        .reset<&ConnorsRsiState::reset>()
        .name<"ConnorsRSI">()
        .is_ready<&ConnorsRsiState::is_ready>()
        .warmup_period<&ConnorsRsiState::warmup_period>()
        .repr<&connors_rsi_repr>()
        .build();
}

namespace {
void qqe_batch_rows(QqeState& s, std::span<const double> in, Rows<2> out) { qqe_batch(s, in, out.data); }
}  // namespace

QX_CLASS(QQE) {
    return ClassDef<"QQE", QqeState>("QQE(rsi_period=14, smoothing=5, factor=4.236)")
        .constructor<&qqe_new>()
        .update<&qqe_update>("update($self, value)", "Returns `(rsi_ma, trailing_line)` or `None` during warmup.")
        .batch<&qqe_batch_rows>("batch($self, prices)",
                           "Batch over a series of closes. Returns shape `(n, 2)` with columns\n"
                           "`[rsi_ma, trailing_line]`. Warmup rows are NaN.")
        .getter<&QqeState::factor>("factor")
        .reset<&QqeState::reset>()
        .name<"QQE">()
        .is_ready<&QqeState::is_ready>()
        .warmup_period<&QqeState::warmup_period>()
        .build();
}

namespace {
}  // namespace

QX_CLASS(DerivativeOscillator) {
    return ClassDef<"DerivativeOscillator", DerivativeOscillatorState>(
               "DerivativeOscillator(rsi_period=14, smooth1=5, smooth2=3, signal_period=9)")
        .constructor<&derivative_oscillator_new>()
        .update<&derivative_oscillator_update>()
        .batch<&derivative_oscillator_batch>()
        .batch_fast<&derivative_oscillator_batch>()
        .reset<&DerivativeOscillatorState::reset>()
        .name<"DerivativeOscillator">()
        .is_ready<&DerivativeOscillatorState::is_ready>()
        .warmup_period<&DerivativeOscillatorState::warmup>()
        .build();
}

namespace {
std::string cmo_repr(const CmoState& s) { return ReprBuilder("CMO").field("period", s.period).str(); }
std::uint64_t cmo_warmup(const CmoState& s) { return s.period + 1; }
}  // namespace

QX_CLASS(CMO) {
    return ClassDef<"CMO", CmoState>("CMO(period=14)")
        .constructor<&cmo_state_new>()
        .update<&cmo_update>()
        .batch<&cmo_batch>()
        .batch_fast<&cmo_batch>()
        .getter<&CmoState::period>("period")
        .getter<&CmoState::value>("value")
        .reset<&CmoState::reset>()
        .name<"CMO">()
        .is_ready<&CmoState::is_ready>()
        .warmup_period<&cmo_warmup>()
        .repr<&cmo_repr>()
        .build();
}

}  // namespace qx::py
