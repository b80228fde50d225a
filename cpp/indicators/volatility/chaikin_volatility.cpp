#include "indicators/volatility/chaikin_volatility.hpp"

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<ChaikinVolatilityState> chaikin_volatility_state_new(std::uint64_t ema_period, std::uint64_t roc_period) {
    if (auto e = check_period(ema_period)) return *e;
    if (auto e = check_period(roc_period)) return *e;
    ChaikinVolatilityState s;
    s.ema = EmaState::with_period(ema_period);
    s.roc_window = WindowRing<double>(checked_add(roc_period, 1));
    s.ema_period = ema_period;
    s.roc_period = roc_period;
    return s;
}

namespace {
// Longest rate-of-change window the column batch copies into a local ring.
constexpr std::size_t LOCAL_ROC_MAX = 4096;
}  // namespace

Status chaikin_volatility_column_batch(ChaikinVolatilityState& s, std::span<const double> high,
                                       std::span<const double> low, std::span<double> out) {
    const std::size_t len = high.size();
    if (low.size() != len || out.size() != len) internal_error("high, low and the output must be equal length");
    const double* h = high.data();
    const double* l = low.data();
    double* y = out.data();
    // Rows up to the first failing candle: all of them when the columns pass
    // (with the close at the low, the three-column test is the candle's).
    std::size_t n = len;
    if (!validate_hlc_columns(high, low, low)) {
        n = 0;
        while (!candle_problem(l[n], h[n], l[n], l[n], 0.0)) ++n;
    }
    // The steady loop keeps the rate-of-change window in a local ring of its
    // own (the state's ring would be reloaded field by field after every
    // output store); taken for windows up to LOCAL_ROC_MAX values, allocated
    // before the state is touched.
    const std::size_t cap = s.roc_window.capacity();
    std::vector<double> win(cap <= LOCAL_ROC_MAX ? cap : 0);
    run_route([&] {
        // Locals of the route: what the closure refers to would be reloaded
        // after every output store.
        const double* const hp = h;
        const double* const lp = l;
        double* const yp = y;
        const std::size_t rows = n;
        LocalState<ChaikinVolatilityState> st_guard(s);
        ChaikinVolatilityState& st = st_guard.local;
        std::size_t i = 0;
        for (; i < rows && !(st.ema.seeded && st.roc_window.full()); ++i) {
            const std::optional<double> v = chaikin_volatility_update(st, hp[i], lp[i]);
            yp[i] = v ? *v : NO_VALUE;
        }
        if (i < rows) {
            // Seeded and full: the step with the average in a register.
            double avg = st.ema.value;
            const double alpha = st.ema.alpha;
            const double keep = st.ema.one_minus_alpha;
            // The rows from i on, the window's push returning the oldest value after it.
            const auto steady = [&](auto&& push_oldest) {
                for (; i < rows; ++i) {
                    const double r = hp[i] - lp[i];
                    if (!is_finite(r)) {
                        yp[i] = NO_VALUE;
                        continue;
                    }
                    avg = std::fma(alpha, r, avg * keep);
                    if (!is_finite(avg)) {
                        yp[i] = NO_VALUE;
                        continue;
                    }
                    const double old = push_oldest(avg);
                    yp[i] = old == 0.0 ? 0.0 : (avg - old) / old * 100.0;
                }
            };
            if (win.empty()) {
                steady([&](double v) {
                    st.roc_window.push(v);
                    return st.roc_window.oldest();
                });
            } else {
                double* w = win.data();
                for (std::size_t k = 0; k < cap; ++k) w[k] = st.roc_window[k];
                std::size_t oldest = 0;
                std::size_t pushed = 0;
                // The push: the oldest slot takes the new value, the next one is the oldest.
                steady([&](double v) {
                    w[oldest] = v;
                    oldest = (oldest + 1 == cap) ? 0 : oldest + 1;
                    ++pushed;
                    return w[oldest];
                });
                // The state's ring takes the same pushes: those beyond the
                // last `cap` are overwritten, so any value stands in for them.
                if (pushed < cap) {
                    for (std::size_t t = cap - pushed; t < cap; ++t) st.roc_window.push(w[(oldest + t) % cap]);
                } else {
                    for (std::size_t t = 0; t < pushed % cap; ++t) st.roc_window.push(avg);
                    for (std::size_t t = 0; t < cap; ++t) st.roc_window.push(w[(oldest + t) % cap]);
                }
            }
            st.ema.value = avg;
        }
    });
    if (n < len) return CoreError::invalid_candle(candle_problem(l[n], h[n], l[n], l[n], 0.0));
    return Status::ok();
}

}  // namespace qx
