#include "indicators/trend/directional_movement.hpp"

#include "core/period.hpp"

namespace qx {

Result<DirectionalMovementState> directional_movement_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    DirectionalMovementState s;
    s.period = period;
    s.n = static_cast<double>(period);
    return s;
}

Result<DirectionalIndexState> directional_index_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    DirectionalIndexState s;
    s.period = period;
    s.n = static_cast<double>(period);
    return s;
}

Result<DxState> dx_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    DxState s;
    s.period = period;
    s.n = static_cast<double>(period);
    return s;
}

Result<AdxState> adx_state_new(std::uint64_t period) {
    auto dx = dx_state_new(period);
    if (!dx) return dx.error();
    AdxState s;
    s.dx = std::move(dx).value();
    s.period = period;
    return s;
}

Result<AdxrState> adxr_state_new(std::uint64_t period) {
    auto adx = adx_state_new(period);
    if (!adx) return adx.error();
    AdxrState s;
    s.adx = std::move(adx).value();
    s.adx_ring = WindowRing<double>(period);
    s.period = period;
    return s;
}

}  // namespace qx
