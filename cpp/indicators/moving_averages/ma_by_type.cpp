/*
 * Creates, steps, resets, frees and sizes one moving-average leg whose kind comes from a type code
 * 0..5 that doubles as its variant index. Construction checks the period and fills the chosen
 * state. Updates dispatch on the stored index, so only that state's update runs. Reset keeps ring
 * storage, while release gives it back.
 */
#include "indicators/moving_averages/ma_by_type.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<MaByType> ma_by_type_new(std::uint8_t code, std::uint64_t period) {
    // TRIMA builds its whole state itself, so its error comes straight from trima_state_new,
    // before any test here.
    if (code == 5) {
        auto t = trima_state_new(period);
        if (!t) return t.error();
        return MaByType{std::move(t).value()};
    }
    if (period > MAX_PERIOD) return max_period_error();
    // n is read only by the WMA denominator.
    const double n = static_cast<double>(period);
    switch (code) {
        case 0: {
            SmaState s;
            // The window is allocated in full here as period zeros, with ring_len matching it.
            s.ring.assign(period, 0.0);
            s.ring_len = period;
            s.period = period;
            return MaByType{std::move(s)};
        }
        case 1: return MaByType{EmaState::with_period(period)};
        case 2: {
            WmaState s;
            s.ring.assign(period, 0.0);
            s.ring_len = period;
            s.period = period;
            // Sum of the weights 1..n: for period 4, (1 + 4) * 4 * 0.5 = 10.
            s.denominator = ((1.0 + n) * n) * 0.5;
            return MaByType{std::move(s)};
        }
        case 3: return MaByType{DemaState::with_period(period)};
        case 4: return MaByType{TemaState::with_period(period)};
        default: internal_error("moving-average type code out of range");
    }
}

std::optional<double> ma_by_type_update(MaByType& leg, double x) {
    // Index 5 is the only one left for default, so TRIMA takes it.
    switch (leg.kind.index()) {
        case 0: return sma_update(std::get<0>(leg.kind), x);
        case 1: return ema_update(std::get<1>(leg.kind), x);
        case 2: return wma_update(std::get<2>(leg.kind), x);
        case 3: return dema_update(std::get<3>(leg.kind), x);
        case 4: return tema_update(std::get<4>(leg.kind), x);
        default: return trima_update(std::get<5>(leg.kind), x);
    }
}

void ma_by_type_reset(MaByType& leg) {
    std::visit([](auto& s) { s.reset(); }, leg.kind);
}

void ma_by_type_release(MaByType& leg) {
    std::visit(
        [](auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, SmaState> || std::is_same_v<S, WmaState>) {
                // Swapping with an empty vector hands back the capacity, which clearing alone need
                // not do; ring_len drops to 0 to match.
                std::vector<double>().swap(s.ring);
                s.ring_len = 0;
            } else if constexpr (std::is_same_v<S, TrimaState>) {
                std::vector<double>().swap(s.first_sma.ring);
                std::vector<double>().swap(s.second_sma.ring);
                s.first_sma.ring_len = 0;
                s.second_sma.ring_len = 0;
            }
        },
        leg.kind);
}

std::uint64_t ma_by_type_warmup(std::uint8_t code, std::uint64_t period) {
    switch (code) {
        // For p = 3, DEMA gives 5 and TEMA gives 7; every other code gives p.
        case 3: return 2 * period - 1;
        case 4: return 3 * period - 2;
        default: return period;
    }
}

}  // namespace qx
