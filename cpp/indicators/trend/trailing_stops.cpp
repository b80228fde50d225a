/*
 * Creates the trailing-stop state shared by the three stop rules, and runs each rule over a whole
 * price series. The three batches differ only in the update they hand to local_batch. The state
 * carries the level and side from one call to the next.
 */
#include "indicators/trend/trailing_stops.hpp"

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/period.hpp"

namespace qx {

Result<TrailingStopState> trailing_stop_state_new(double parameter) {
    if (auto e = check_multiplier(parameter)) return *e;
    TrailingStopState s;
    // The level starts empty and the side long, so the first value sets a stop below it.
    s.parameter = parameter;
    return s;
}

void percentage_trailing_stop_batch(TrailingStopState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<percentage_trailing_stop_update>); });
}

void step_trailing_stop_batch(TrailingStopState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<step_trailing_stop_update>); });
}

void renko_trailing_stop_batch(TrailingStopState& s, std::span<const double> in, std::span<double> out) {
    run_flat([&] { local_batch(s, in, out, inline_step<renko_trailing_stop_update>); });
}

}  // namespace qx
