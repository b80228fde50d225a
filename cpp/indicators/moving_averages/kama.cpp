#include "indicators/moving_averages/kama.hpp"

#include <cmath>
#include <limits>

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

// Windows longer than this take the step: the route reads a row's whole
// window from the input again, which pays only while windows stay in cache.
constexpr std::uint64_t BLOCK_ROUTE_MAX_WINDOW = 1u << 16;

// Four doubles in one vector: one register where the processor has them,
// two halves in the baseline copy; each lane sees exactly the scalar
// operations either way. Everything using them is inlined into the route:
// GCC's note that a 32-byte vector passed by value changes the calling
// convention without AVX concerns no call that is ever made.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Lanes4 __attribute__((vector_size(32), aligned(8)));
typedef long long Bits4 __attribute__((vector_size(32), aligned(8)));

[[gnu::always_inline]] inline Lanes4 load4(const double* p) {
    Lanes4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline Lanes4 splat4(double v) { return Lanes4{v, v, v, v}; }
// |v| lane by lane: the sign bit cleared, as fabs does.
[[gnu::always_inline]] inline Lanes4 abs4(Lanes4 v) {
    const long long m = 0x7fffffffffffffffLL;
    return (Lanes4)((Bits4)v & Bits4{m, m, m, m});
}

// A fresh state, eight rows a round (one per lane): each row re-sums its path
// length oldest first from -0.0, as the step does, from the absolute changes
// formed again from the input, and works out its smoothing factor. Nothing
// but the average depends on the average, so a round's factors are all known
// before its eight rows of the average's chain, which keeps its value in a
// register; the next rounds' factors fill the time the chain leaves idle.
// A round starts only when its eight inputs are finite (every input before
// them was checked by the rounds before); from the first row it cannot vouch
// for, the rows go through the step, after the window is rebuilt from the
// input. Until then the route's rows are the step's rows.
void kama_fresh_route(KamaState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t n = in.size();
    const std::size_t er = static_cast<std::size_t>(s.er_period);
    const double* x = in.data();
    double* o = out.data();
    const double fast_sc = s.fast_sc, slow_sc = s.slow_sc;
    const double span_sc = fast_sc - slow_sc;
    const double max = std::numeric_limits<double>::max();
    // Rows before the window fills give nothing.
    const std::size_t lead = n < er ? n : er;
    std::size_t done = 0;
    while (done < lead && std::fabs(x[done]) <= max) o[done++] = NO_VALUE;
    double a = 0.0;
    if (done == er && er < n) {
        a = x[0];  // the first average starts from the oldest input
        std::size_t i = er;
        const Lanes4 zero = splat4(0.0), span4 = splat4(span_sc), slow4 = splat4(slow_sc), max4 = splat4(max);
        // The factor of row k from its path length v, as the step forms it.
        const auto factors = [&](std::size_t k, Lanes4 v, double* f) {
            Lanes4 ratio = abs4(load4(x + k) - load4(x + k - er)) / v;
            ratio = v == zero ? zero : ratio;
            const Lanes4 sc = span4 * ratio + slow4;
            const Lanes4 sq = sc * sc;
            __builtin_memcpy(f, &sq, sizeof sq);
        };
        alignas(32) double sc[8];
        for (; n - i >= 8; i += 8) {
            const Bits4 ok = (abs4(load4(x + i)) <= max4) & (abs4(load4(x + i + 4)) <= max4);
            if ((ok[0] & ok[1] & ok[2] & ok[3]) == 0) break;
            const double* xp = x + (i - er + 1);
            Lanes4 v0 = splat4(-0.0), v1 = v0;
            for (std::size_t m = 0; m < er; ++m) {
                v0 = v0 + abs4(load4(xp + m) - load4(xp + m - 1));
                v1 = v1 + abs4(load4(xp + m + 4) - load4(xp + m + 3));
            }
            factors(i, v0, sc);
            factors(i + 4, v1, sc + 4);
            for (std::size_t j = 0; j < 8; ++j) {
                a = sc[j] * (x[i + j] - a) + a;
                o[i + j] = a;
            }
        }
        for (; i < n && std::fabs(x[i]) <= max; ++i) {
            double v = -0.0;
            for (std::size_t k = i - er + 1; k <= i; ++k) v = v + std::fabs(x[k] - x[k - 1]);
            const double ratio = v == 0.0 ? 0.0 : std::fabs(x[i] - x[i - er]) / v;
            double f = span_sc * ratio + slow_sc;
            f = f * f;
            a = f * (x[i] - a) + a;
            o[i] = a;
        }
        done = i;
    }
    const std::size_t keep = done < er + 1 ? done : er + 1;
    for (std::size_t k = done - keep; k < done; ++k) s.window.push(x[k]);
    if (done > er) s.value = a;
    if (done < n) local_batch(s, in.subspan(done), out.subspan(done), inline_step<kama_update>);
}

}  // namespace

void kama_batch(KamaState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    if (s.window.size() == 0 && !s.value && s.er_period <= BLOCK_ROUTE_MAX_WINDOW) {
        run_route([&] { kama_fresh_route(s, in, out); });
        return;
    }
    run_flat([&] { local_batch(s, in, out, inline_step<kama_update>); });
}

}  // namespace qx
