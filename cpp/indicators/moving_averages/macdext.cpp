#include "indicators/moving_averages/macdext.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

namespace {
constexpr const char* MACDEXT_FAST_SLOW = "fast period must be < slow period";
}  // namespace

Result<MacdExtState> macdext_state_new(std::uint64_t fast, std::uint32_t fast_matype, std::uint64_t slow,
                                       std::uint32_t slow_matype, std::uint64_t signal, std::uint32_t signal_matype) {
    for (std::uint32_t code : {fast_matype, slow_matype, signal_matype})
        if (code > 5) return CoreError::invalid_period(MA_TYPE_CODE_MESSAGE);
    if (fast == 0 || slow == 0 || signal == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(MACDEXT_FAST_SLOW);
    auto f = ma_by_type_new(static_cast<std::uint8_t>(fast_matype), fast);
    if (!f.ok()) return f.error();
    auto sl = ma_by_type_new(static_cast<std::uint8_t>(slow_matype), slow);
    if (!sl.ok()) return sl.error();
    auto g = ma_by_type_new(static_cast<std::uint8_t>(signal_matype), signal);
    if (!g.ok()) return g.error();
    MacdExtState s{std::move(f).value(), std::move(sl).value(), std::move(g).value()};
    s.warmup_len = ma_by_type_warmup(static_cast<std::uint8_t>(slow_matype), slow) +
               ma_by_type_warmup(static_cast<std::uint8_t>(signal_matype), signal) - 1;
    return s;
}

namespace {

// The step over three legs given as steps, so that a batch whose legs are all
// of one kind can run them as that kind's step, inlined.
template <class Fast, class Slow, class Signal, class FastStep, class SlowStep, class SignalStep>
[[gnu::always_inline]] inline std::optional<std::array<double, 3>> macdext_step(Fast& fast, Slow& slow,
                                                                                Signal& signal, bool& ready,
                                                                                double x, FastStep fast_step,
                                                                                SlowStep slow_step,
                                                                                SignalStep signal_step) {
    const std::optional<double> f = fast_step(fast, x);
    const std::optional<double> sl = slow_step(slow, x);
    if (!f || !sl) return std::nullopt;
    const double macd = *f - *sl;
    // Every leg kind passes over a non-finite input, so an overflowed macd
    // simply gives nothing.
    const std::optional<double> g = signal_step(signal, macd);
    if (!g) return std::nullopt;
    ready = true;
    return std::array<double, 3>{macd, *g, macd - *g};
}

// The batch of three legs of one kind: each leg's state moved out of its
// variant into a local for the loop, its step inlined, and moved back.
template <class Leg, class Step>
void same_kind_batch(MacdExtState& s, std::span<const double> in, std::span<double> out, Step step) {
    Leg f = std::move(std::get<Leg>(s.fast_leg.kind));
    Leg sl = std::move(std::get<Leg>(s.slow_leg.kind));
    Leg g = std::move(std::get<Leg>(s.signal_leg.kind));
    bool ready = s.ready;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = macdext_step(f, sl, g, ready, in[i], step, step, step);
        for (std::size_t j = 0; j < 3; ++j) out[3 * i + j] = r ? (*r)[j] : NO_VALUE;
    }
    s.fast_leg.kind = std::move(f);
    s.slow_leg.kind = std::move(sl);
    s.signal_leg.kind = std::move(g);
    s.ready = ready;
}

}  // namespace

std::optional<std::array<double, 3>> macdext_update(MacdExtState& s, double x) {
    return macdext_step(s.fast_leg, s.slow_leg, s.signal_leg, s.ready, x, ma_by_type_update, ma_by_type_update,
                        ma_by_type_update);
}

void macdext_batch(MacdExtState& s, std::span<const double> in, Rows<3> out) {
    if (out.data.size() != in.size() * 3) internal_error("batch output length must equal input length");
    const std::uint8_t kind = s.fast_leg.code();
    if (s.slow_leg.code() == kind && s.signal_leg.code() == kind) {
        // The usual shapes: simple or exponential legs throughout.
        if (kind == 0) return run_flat([&] { same_kind_batch<SmaState>(s, in, out.data, inline_step<sma_update>); });
        if (kind == 1) return run_route([&] { same_kind_batch<EmaState>(s, in, out.data, inline_step<ema_update>); });
    }
    default_batch_rows<3>(s, in, out.data, macdext_update);
}

}  // namespace qx
