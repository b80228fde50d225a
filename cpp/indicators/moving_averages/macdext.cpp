#include "indicators/moving_averages/macdext.hpp"

#include "core/batch.hpp"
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

std::optional<std::array<double, 3>> macdext_update(MacdExtState& s, double x) {
    const std::optional<double> f = ma_by_type_update(s.fast_leg, x);
    const std::optional<double> sl = ma_by_type_update(s.slow_leg, x);
    if (!f || !sl) return std::nullopt;
    const double macd = *f - *sl;
    // Every leg kind passes over a non-finite input, so an overflowed macd
    // simply gives nothing.
    const std::optional<double> g = ma_by_type_update(s.signal_leg, macd);
    if (!g) return std::nullopt;
    s.ready = true;
    return std::array<double, 3>{macd, *g, macd - *g};
}

void macdext_batch(MacdExtState& s, std::span<const double> in, Rows<3> out) {
    default_batch_rows<3>(s, in, out.data, macdext_update);
}

}  // namespace qx
