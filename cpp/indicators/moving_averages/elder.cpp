#include "indicators/moving_averages/elder.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/moving_averages/alligator.hpp"

namespace qx {

Result<ElderRayState> elder_ray_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    ElderRayState s;
    s.period = period;
    s.ema = EmaState::with_period(period);
    return s;
}

Result<ElderImpulseState> elder_impulse_state_new(std::uint64_t ema_period, std::uint64_t macd_fast,
                                                  std::uint64_t macd_slow, std::uint64_t macd_signal) {
    if (auto e = check_period(ema_period)) return *e;
    auto m = macd_state_new(macd_fast, macd_slow, macd_signal);
    if (!m.ok()) return m.error();
    ElderImpulseState s;
    s.macd = std::move(m).value();
    s.impulse_ema = EmaState::with_period(ema_period);
    s.ema_period = ema_period;
    s.macd_fast = macd_fast;
    s.macd_slow = macd_slow;
    s.macd_signal = macd_signal;
    return s;
}

namespace {
std::optional<std::array<double, 2>> elder_ray_step(ElderRayState& s, double high, double low, double close) {
    const std::optional<double> a = ema_update(s.ema, close);
    if (!a) return std::nullopt;
    return std::array<double, 2>{high - *a, low - *a};
}
}  // namespace

std::optional<std::array<double, 2>> elder_ray_update(ElderRayState& s, const Candle& c) {
    return elder_ray_step(s, c.high, c.low, c.close);
}

Status elder_ray_batch(ElderRayState& s, std::span<const double> high, std::span<const double> low,
                       std::span<const double> close, Rows<2> rows) {
    const std::span<double> out2 = rows.data;
    // Block by block: the rows' checks for the whole block at once (vector
    // compares), then the rows up to the first that fails, the average in a
    // local; that row is reported after the earlier rows were applied, as the
    // row loop does.
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n) internal_error("every column must be equally long");
    if (out2.size() != 2 * n) internal_error("batch output length must equal input length");
    const char* problem = nullptr;
    run_route([&] {
        EmaState st = s.ema;
        for (std::size_t k = 0; k < n && !problem;) {
            std::size_t e = n - k > FINITE_BLOCK ? k + FINITE_BLOCK : n;
            if (!validate_hlc_columns(high.subspan(k, e - k), low.subspan(k, e - k), close.subspan(k, e - k))) {
                std::size_t bad = k;
                while (!(problem = hlc_row_problem(high[bad], low[bad], close[bad]))) ++bad;
                e = bad;
            }
            for (std::size_t i = k; i < e; ++i) {
                // The close of a row that passed is finite.
                std::optional<double> a;
                if (st.seeded)
                    a = ema_seeded_update(st, close[i]);
                else
                    a = ema_update(st, close[i]);
                out2[2 * i] = a ? high[i] - *a : NO_VALUE;
                out2[2 * i + 1] = a ? low[i] - *a : NO_VALUE;
            }
            k = e;
        }
        s.ema = st;
    });
    if (problem) return Status(CoreError::invalid_candle(problem));
    return Status::ok();
}

std::optional<double> elder_impulse_update(ElderImpulseState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    const std::optional<double> e = ema_update(s.impulse_ema, x);
    const std::optional<MacdTriple> t = macd_update(s.macd, x);
    if (!t || !e) return std::nullopt;
    const double h = (*t)[2];
    const std::optional<double> pe = s.previous_ema;
    const std::optional<double> ph = s.previous_histogram;
    s.previous_ema = *e;
    s.previous_histogram = h;
    if (!pe || !ph) return std::nullopt;
    double impulse = 0.0;
    if (*e > *pe && h > *ph)
        impulse = 1.0;
    else if (*e < *pe && h < *ph)
        impulse = -1.0;
    s.last_impulse = impulse;
    return impulse;
}

void elder_impulse_batch(ElderImpulseState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<elder_impulse_update>); });
}

}  // namespace qx
