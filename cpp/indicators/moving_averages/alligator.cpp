/*
 * Builds and steps the Alligator's three smoothed averages of each candle's midpoint and the
 * Gator's two distances taken from them. The constructors check the periods and seed three
 * SmmaState legs. alligator_update feeds every leg the same midpoint and gives a triple only once
 * all three hold values. The Gator reuses that update through gator_step. alligator_batch runs the
 * step until every leg is seeded, then moves the three recurrences in registers, and runs the rows
 * again through the step if a leg overflowed; batches stop at the first invalid row after applying
 * the earlier ones.
 */
#include "indicators/moving_averages/alligator.hpp"

#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "indicators/moving_averages/awesome_oscillator.hpp"

namespace qx {

Result<AlligatorState> alligator_state_new(std::uint64_t jaw, std::uint64_t teeth, std::uint64_t lips) {
    if (jaw == 0 || teeth == 0 || lips == 0) return CoreError::period_zero();
    if (jaw > MAX_PERIOD || teeth > MAX_PERIOD || lips > MAX_PERIOD) return max_period_error();
    AlligatorState s;
    s.jaw = SmmaState::with_period(jaw);
    s.teeth = SmmaState::with_period(teeth);
    s.lips = SmmaState::with_period(lips);
    s.jaw_period = jaw;
    s.teeth_period = teeth;
    s.lips_period = lips;
    return s;
}

Result<GatorOscillatorState> gator_oscillator_state_new(std::uint64_t jaw, std::uint64_t teeth, std::uint64_t lips) {
    // A failed Alligator check is passed on unchanged, so both classes report the same errors for
    // the same periods.
    auto a = alligator_state_new(jaw, teeth, lips);
    if (!a.ok()) return a.error();
    return GatorOscillatorState{std::move(a).value()};
}

std::optional<std::array<double, 3>> alligator_update(AlligatorState& s, double high, double low) {
    const double m = safe_midpoint(high, low);
    // A non-finite midpoint leaves all three legs untouched and gives nothing.
    if (!is_finite(m)) return std::nullopt;
    smma_update(s.lips, m);
    smma_update(s.teeth, m);
    smma_update(s.jaw, m);
    if (!s.is_ready()) return std::nullopt;
    return std::array<double, 3>{*s.jaw.value, *s.teeth.value, *s.lips.value};
}

std::optional<std::array<double, 3>> alligator_update_candle(AlligatorState& s, const Candle& c) {
    return alligator_update(s, c.high, c.low);
}

namespace {
// The close is checked with the row but not read.
std::optional<std::array<double, 2>> gator_step(GatorOscillatorState& s, double high, double low, double) {
    const auto t = alligator_update(s.alligator, high, low);
    if (!t) return std::nullopt;
    // For example jaw 10, teeth 12 and lips 11 give (2, -1); the second value is never positive.
    return std::array<double, 2>{std::fabs((*t)[0] - (*t)[1]), -std::fabs((*t)[1] - (*t)[2])};
}
}  // namespace

std::optional<std::array<double, 2>> gator_oscillator_update(GatorOscillatorState& s, const Candle& c) {
    return gator_step(s, c.high, c.low, c.close);
}

Status alligator_batch(AlligatorState& s, std::span<const double> high, std::span<const double> low,
                       Rows<3> rows) {
    const std::span<double> out3 = rows.data;
    const std::size_t n = high.size();
    if (low.size() != n) internal_error("every column must be equally long");
    if (out3.size() != 3 * n) internal_error("batch output length must equal input length");
    Status status = Status::ok();
    run_flat([&] {
        // The loop works on a copy, and the copy goes back to s at the end on both exits, so rows
        // before a bad one keep their update.
        AlligatorState st = s;  // only values: a local copy for the loop (see local_batch)
        std::size_t i = 0;
        // Until every leg has a value the step does the seeding, so the warmup rows follow
        // smma_update's own rules.
        for (; i < n && !st.is_ready(); ++i) {
            if (const char* m = high_low_row_problem(high[i], low[i])) {
                status = Status(CoreError::invalid_candle(m));
                break;
            }
            const auto t = alligator_update(st, high[i], low[i]);
            for (std::size_t j = 0; j < 3; ++j) out3[3 * i + j] = t ? (*t)[j] : NO_VALUE;
        }
        if (!status.failed() && i < n) {
            // Every leg seeded: each valid row's midpoint is finite and moves
            // the three recurrences, values in registers.
            const double nj = static_cast<double>(st.jaw.period), nt = static_cast<double>(st.teeth.period);
            const double nl = static_cast<double>(st.lips.period);
            double jaw = *st.jaw.value, teeth = *st.teeth.value, lips = *st.lips.value;
            const std::size_t i0 = i;
            // Only a leg that was finite here and is not finite after the loop counts as
            // overflowed; a leg that was already non-finite stays so anyway.
            const bool jaw0 = is_finite(jaw), teeth0 = is_finite(teeth), lips0 = is_finite(lips);
            for (; i < n; ++i) {
                if (const char* m = high_low_row_problem(high[i], low[i])) {
                    status = Status(CoreError::invalid_candle(m));
                    break;
                }
                const double mid = safe_midpoint(high[i], low[i]);
                // Each leg takes new = (mid + (n - 1) * old) / n; with n = 5, old 10 and mid 15
                // this gives (15 + 40) / 5 = 11.
                lips = (mid + ((-1.0 + nl) * lips)) / nl;
                teeth = (mid + ((-1.0 + nt) * teeth)) / nt;
                jaw = (mid + ((-1.0 + nj) * jaw)) / nj;
                out3[3 * i] = jaw;
                out3[3 * i + 1] = teeth;
                out3[3 * i + 2] = lips;
            }
            if ((jaw0 && !is_finite(jaw)) || (teeth0 && !is_finite(teeth)) || (lips0 && !is_finite(lips))) [[unlikely]] {
                // A leg overflowed on the way (a non-finite leg stays so): the
                // step keeps such inputs out of a leg, so the rows already
                // checked run again through it.
                for (std::size_t k = i0; k < i; ++k) {
                    // st still holds the values it had at row i0, because the register loop never
                    // wrote them back, so the rows rerun from the right state.
                    const auto t = alligator_update(st, high[k], low[k]);
                    for (std::size_t j = 0; j < 3; ++j) out3[3 * k + j] = t ? (*t)[j] : NO_VALUE;
                }
            } else {
                st.jaw.value = jaw;
                st.teeth.value = teeth;
                st.lips.value = lips;
            }
        }
        s = st;
    });
    return status;
}

Status gator_oscillator_batch(GatorOscillatorState& s, std::span<const double> high, std::span<const double> low,
                              std::span<const double> close, Rows<2> rows) {
    const std::span<double> out2 = rows.data;
    return hlc_pair_batch(s, high, low, close, out2, inline_step<gator_step>);
}

}  // namespace qx
