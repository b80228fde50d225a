#include "indicators/moving_averages/kama.hpp"

#include <emmintrin.h>

#include <cmath>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"

namespace qx {

Result<KamaState> kama_state_new(std::uint64_t er_period, std::uint64_t fast, std::uint64_t slow) {
    if (er_period == 0 || fast == 0 || slow == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period("KAMA fast period must be strictly less than slow");
    KamaState s;
    s.er_period = er_period;
    s.window = WindowRing<double>(checked_add(er_period, 1));
    s.fast_sc = 2.0 / (static_cast<double>(fast) + 1.0);
    s.slow_sc = 2.0 / (static_cast<double>(slow) + 1.0);
    return s;
}

namespace {

// Windows longer than this take the step: the block route keeps a block's
// absolute changes plus one window of them at hand.
constexpr std::uint64_t BLOCK_ROUTE_MAX_WINDOW = 1u << 16;

// A fresh state: block by block (each checked finite just ahead of it), the
// absolute changes are formed once, and each row re-sums its path length from
// them oldest first from -0.0, as the step does (four rows at a time, one per
// lane); the average's value stays in a register, and the sums, which do not
// depend on it, run alongside its chain. The rows from the first block holding a NaN or an infinity on go
// through the step, after the window is rebuilt from the input.
void kama_fresh_route(KamaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    const std::size_t er = static_cast<std::size_t>(s.er_period);
    const double* x = in.data();
    double* o = out.data();
    const double fast_sc = s.fast_sc, slow_sc = s.slow_sc;
    std::vector<double> d(FINITE_BLOCK + er);
    double value = 0.0;
    const std::size_t done = run_finite_blocks(in, 0, [&](std::size_t b, std::size_t e) {
        // Rows before the window fills give nothing.
        std::size_t i = b;
        for (; i < e && i < er; ++i) o[i] = NO_VALUE;
        if (i == e) return;
        const std::size_t i0 = i;
        const std::size_t base = i0 - er + 1;  // first change the block's rows read
        for (std::size_t j = base; j < e; ++j) d[j - base] = std::fabs(x[j] - x[j - 1]);
        double a = i == er ? x[0] : value;  // the first average starts from the oldest input
        const auto row = [&](std::size_t k, double v) {
            const double oldest = x[k - er];
            const double ratio = v == 0.0 ? 0.0 : std::fabs(x[k] - oldest) / v;
            double sc = (fast_sc - slow_sc) * ratio + slow_sc;
            sc = sc * sc;
            a = sc * (x[k] - a) + a;
            o[k] = a;
        };
        // Four rows' path lengths at once, each lane adding in the step's order.
        for (; i + 4 <= e; i += 4) {
            const double* dp = d.data() + (i - er + 1 - base);
            __m128d v0 = _mm_set1_pd(-0.0), v1 = v0;
            for (std::size_t m = 0; m < er; ++m) {
                v0 = _mm_add_pd(v0, _mm_loadu_pd(dp + m));
                v1 = _mm_add_pd(v1, _mm_loadu_pd(dp + m + 2));
            }
            row(i, _mm_cvtsd_f64(v0));
            row(i + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(v0, v0)));
            row(i + 2, _mm_cvtsd_f64(v1));
            row(i + 3, _mm_cvtsd_f64(_mm_unpackhi_pd(v1, v1)));
        }
        for (; i < e; ++i) {
            const double* dp = d.data() + (i - er + 1 - base);
            double v = -0.0;
            for (std::size_t m = 0; m < er; ++m) v = v + dp[m];
            row(i, v);
        }
        value = a;
    });
    const std::size_t keep = done < er + 1 ? done : er + 1;
    for (std::size_t k = done - keep; k < done; ++k) s.window.push(x[k]);
    if (done > er) s.value = value;
    if (done < n) local_batch(s, in.subspan(done), out.subspan(done), inline_step<kama_update>);
}

}  // namespace

void kama_batch(KamaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    if (s.window.size() == 0 && !s.value && s.er_period <= BLOCK_ROUTE_MAX_WINDOW) {
        run_flat([&] { kama_fresh_route(s, in, out); });
        return;
    }
    run_flat([&] { local_batch(s, in, out, inline_step<kama_update>); });
}

}  // namespace qx
