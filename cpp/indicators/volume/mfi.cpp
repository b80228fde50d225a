#include "indicators/volume/mfi.hpp"

#include <cmath>
#include <utility>

#include "core/period.hpp"

namespace qx {

Result<MfiState> mfi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    MfiState s;
    s.period = period;
    s.quiet = period;
    s.positive = WindowRing<double>(period);
    s.negative = WindowRing<double>(period);
    return s;
}

namespace {

// Calls f(positive, negative) for every candle of the two windows, oldest
// first: they are pushed together, so they hold their flows in the same slots.
template <class F>
void for_each_flow(RingView<double> positive, RingView<double> negative, F&& f) {
    for (std::size_t k = positive.head; k < positive.len; ++k) f(positive.buf[k], negative.buf[k]);
    for (std::size_t k = 0; k < positive.head; ++k) f(positive.buf[k], negative.buf[k]);
}

}  // namespace

std::array<double, 2> mfi_window_sums(RingView<double> positive, RingView<double> negative) {
    double p = -0.0, n = -0.0;
    for_each_flow(positive, negative, [&](double a, double b) {
        p = p + a;
        n = n + b;
    });
    return {p, n};
}

void mfi_guard(MfiState& s, double gone, double arrived) {
    guard_dwarfed_by(
        std::pair{s.positive.view(), s.negative.view()},
        [](const auto& w, auto&& f) {
            for_each_flow(w.first, w.second, [&](double a, double b) { f(std::fabs(a + b)); });
        },
        std::fabs(gone), std::fabs(arrived), [](const auto& w) { return mfi_window_sums(w.first, w.second); },
        s.positive_sum, s.negative_sum);
}

void mfi_resum(MfiState& s) {
    // The sums' pass, the flows' magnitudes beside it (in the wait of the
    // sums' additions); the newest candle comes last.
    double p = -0.0, n = -0.0, largest = 0.0, newest = 0.0;
    for_each_flow(s.positive.view(), s.negative.view(), [&](double a, double b) {
        p = p + a;
        n = n + b;
        newest = std::fabs(a + b);
        largest = largest > newest ? largest : newest;
    });
    s.positive_sum = p;
    s.negative_sum = n;
    s.positive_since = 0;
    s.negative_since = 0;
    s.quiet = may_dwarf(largest, newest) ? 0 : s.period;
}

}  // namespace qx
