#include "indicators/volume/vwap.hpp"

#include <immintrin.h>

#include <cstddef>
#include <limits>

#include "core/candle_columns.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"

namespace qx {

Result<VwapState> vwap_state_new() { return VwapState{}; }

namespace {

constexpr std::size_t VWAP_BLOCK = 1024;

// The running sums as the step leaves them.
struct VwapSums {
    double pvs;
    double vs;
};

// Rows [b, e) of valid candles, two at a time: the typical prices and the
// averages as packed divisions, the sums row by row in the step's order.
VwapSums vwap_rows_sse2(const double* h, const double* l, const double* c, const double* v, double* o,
                        std::size_t b, std::size_t e, VwapSums acc) {
    const __m128d three = _mm_set1_pd(3.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d none = _mm_set1_pd(NO_VALUE);
    double pvs = acc.pvs, vs = acc.vs;
    std::size_t i = b;
    for (; i + 2 <= e; i += 2) {
        const __m128d hl = _mm_add_pd(_mm_loadu_pd(h + i), _mm_loadu_pd(l + i));
        const __m128d pv = _mm_mul_pd(_mm_div_pd(_mm_add_pd(hl, _mm_loadu_pd(c + i)), three), _mm_loadu_pd(v + i));
        const double pvs0 = _mm_cvtsd_f64(pv) + pvs, vs0 = v[i] + vs;
        pvs = _mm_cvtsd_f64(_mm_unpackhi_pd(pv, pv)) + pvs0;
        vs = v[i + 1] + vs0;
        const __m128d den = _mm_set_pd(vs, vs0);
        const __m128d has = _mm_cmpneq_pd(den, zero);
        const __m128d q = _mm_div_pd(_mm_set_pd(pvs, pvs0), den);
        _mm_storeu_pd(o + i, _mm_or_pd(_mm_and_pd(has, q), _mm_andnot_pd(has, none)));
    }
    for (; i < e; ++i) {
        pvs = (((h[i] + l[i]) + c[i]) / 3.0) * v[i] + pvs;
        vs = v[i] + vs;
        o[i] = vs != 0.0 ? pvs / vs : NO_VALUE;
    }
    return {pvs, vs};
}

// The same, four rows at a time.
[[gnu::target("avx2")]] VwapSums vwap_rows_avx2(const double* h, const double* l, const double* c, const double* v,
                                                double* o, std::size_t b, std::size_t e, VwapSums acc) {
    const __m256d three = _mm256_set1_pd(3.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d none = _mm256_set1_pd(NO_VALUE);
    double pvs = acc.pvs, vs = acc.vs;
    std::size_t i = b;
    for (; i + 4 <= e; i += 4) {
        const __m256d hl = _mm256_add_pd(_mm256_loadu_pd(h + i), _mm256_loadu_pd(l + i));
        const __m256d pv =
            _mm256_mul_pd(_mm256_div_pd(_mm256_add_pd(hl, _mm256_loadu_pd(c + i)), three), _mm256_loadu_pd(v + i));
        // The sums stay in registers and the lanes are taken out and put back
        // by shuffles: through memory, each sum would wait for its own store
        // and the packed reload for four narrow ones.
        const __m128d p01 = _mm256_castpd256_pd128(pv), p23 = _mm256_extractf128_pd(pv, 1);
        const double s0 = _mm_cvtsd_f64(p01) + pvs;
        const double s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(p01, p01)) + s0;
        const double s2 = _mm_cvtsd_f64(p23) + s1;
        const double s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(p23, p23)) + s2;
        const double v0 = v[i] + vs, v1 = v[i + 1] + v0, v2 = v[i + 2] + v1, v3 = v[i + 3] + v2;
        pvs = s3;
        vs = v3;
        const __m256d d = _mm256_set_pd(v3, v2, v1, v0);
        const __m256d q = _mm256_div_pd(_mm256_set_pd(s3, s2, s1, s0), d);
        _mm256_storeu_pd(o + i, _mm256_blendv_pd(none, q, _mm256_cmp_pd(d, zero, _CMP_NEQ_OQ)));
    }
    return vwap_rows_sse2(h, l, c, v, o, i, e, {pvs, vs});
}

// The column batch of VWAP and RollingVWAP: blocks of candles that are all
// valid go to `block(b, e)` (a route that carries the class's sums itself and
// leaves them in the state), and from the first block holding an invalid
// candle on, the checked row loop runs the step, so that the candle's error
// comes with the rows before it applied.
template <class State, class Block, class Step>
Status vwap_valid_blocks(State& s, std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::span<const double> volume, std::span<double> out,
                         Block block, Step step) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n || volume.size() != n)
        internal_error("every column must be equally long");
    require_same_length(n, out.size());
    constexpr double MAX = std::numeric_limits<double>::max();
    std::size_t b = 0;
    while (b < n) {
        const std::size_t e = n - b > VWAP_BLOCK ? b + VWAP_BLOCK : n;
        const std::size_t len = e - b;
        if (!validate_ohlcv_columns(close.subspan(b, len), high.subspan(b, len), low.subspan(b, len),
                                    close.subspan(b, len), volume.subspan(b, len), MAX))
            break;
        block(b, e);
        b = e;
    }
    if (b == n) return Status::ok();
    const ColumnSpans<Columns::HighLowCloseVolume> rest{high.subspan(b), low.subspan(b), close.subspan(b),
                                                        volume.subspan(b)};
    return candle_column_batch<Columns::HighLowCloseVolume>(s, rest, out.subspan(b), step);
}

}  // namespace

Status vwap_column_batch(VwapState& s, std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::span<const double> volume, std::span<double> out) {
    const bool avx2 = simd_level() != SimdLevel::Scalar;
    const double *h = high.data(), *l = low.data(), *c = close.data(), *v = volume.data();
    double* o = out.data();
    return vwap_valid_blocks(
        s, high, low, close, volume, out,
        [&](std::size_t b, std::size_t e) {
            const VwapSums acc = avx2 ? vwap_rows_avx2(h, l, c, v, o, b, e, {s.pv_sum, s.volume_sum})
                                      : vwap_rows_sse2(h, l, c, v, o, b, e, {s.pv_sum, s.volume_sum});
            s.pv_sum = acc.pvs;
            s.volume_sum = acc.vs;
            // Validated volumes are never negative, so once the volume sum
            // has left zero it never returns.
            s.ready = s.ready || acc.vs != 0.0;
        },
        vwap_update);
}

Result<AnchoredVwapState> anchored_vwap_state_new() { return AnchoredVwapState{}; }

namespace {

// A rebuild's pass over the window of `len` candles whose oldest is in slot
// `head`: both sums, oldest first, from -0.0, and beside them (in the wait of
// the sums' additions) the lowest pv. The two sums run in the lanes of one
// packed addition (each lane rounds as the scalar addition does), so they
// can leave in one store: a pair read back from two narrow stores waits for
// both to reach the cache instead of being forwarded.
struct RollingVwapPass {
    __m128d sums;  // {pv, volume}
    double lowest;
};
[[gnu::always_inline]] inline RollingVwapPass rolling_vwap_pass(const double* pvs, const double* volumes,
                                                                std::uint64_t head, std::uint64_t len) {
    __m128d sums = _mm_set1_pd(-0.0);
    double lowest = 0.0;
    RollingVwapWindow{pvs, volumes, head, len}.for_each([&](double p, double x) {
        sums = _mm_add_pd(sums, _mm_set_pd(x, p));
        lowest = lowest < p ? lowest : p;
    });
    return {sums, lowest};
}

// Steps that need no look at the guard after a rebuild of that window (see
// rolling_vwap_resum): the period, or 0. With no pv below zero every term is
// at least zero, and a sum of such terms (rounding being monotonic) at least
// each of them: no candle's magnitude exceeds the larger sum. Only when that
// bound may dwarf the newest candle, or a pv is negative, is the window read
// again for its largest candle. Out of line, and given the window's place by
// value: read from the state beside the rebuild's pass, the place would come
// as a pair of words that the step has just written one by one, which the
// processor cannot forward.
[[gnu::noinline]] std::uint64_t rolling_vwap_quiet(const double* pvs, const double* volumes, std::uint64_t head,
                                                   std::uint64_t len, std::uint64_t period, RollingVwapPass pass) {
    if (len == 0) return period;
    const std::uint64_t newest = head == 0 ? len - 1 : head - 1;
    const double kept = magnitude_of(pvs[newest], volumes[newest]);
    const double pv = _mm_cvtsd_f64(pass.sums), vol = _mm_cvtsd_f64(_mm_unpackhi_pd(pass.sums, pass.sums));
    if (pass.lowest >= 0.0 && !may_dwarf(pv > vol ? pv : vol, kept)) [[likely]]
        return period;
    double top = 0.0;
    RollingVwapWindow{pvs, volumes, head, len}.for_each([&](double p, double x) {
        const double m = magnitude_of(p, x);
        top = top > m ? top : m;
    });
    return may_dwarf(top, kept) ? 0 : period;
}

}  // namespace

void rolling_vwap_resum(RollingVwapState& s) {
    const RollingVwapPass pass = rolling_vwap_pass(s.pvs.get(), s.volumes.get(), s.head, s.len);
    static_assert(offsetof(RollingVwapState, volume_sum) == offsetof(RollingVwapState, pv_sum) + sizeof(double));
    _mm_storeu_pd(&s.pv_sum, pass.sums);
    s.since_resum = 0;
    s.quiet = rolling_vwap_quiet(s.pvs.get(), s.volumes.get(), s.head, s.len, s.period, pass);
}

namespace {

// Rows from b on of valid candles while the window is full and every rebuild
// finds the steps up to the next quiet (`quiet` the period): the step's
// arithmetic in its order, the sums, the slot, the count since the rebuild
// and the run of zero volumes in locals, the rebuilds' sums too; the typical
// prices of two rows as one packed division (each lane rounds as the scalar
// division does). Stops at e, or after a rebuild that leaves the steps to
// the guard, and returns where it stopped.
std::size_t rolling_vwap_full_rows(RollingVwapState& s, const double* h, const double* l, const double* c,
                                   const double* v, double* o, std::size_t b, std::size_t e) {
    const std::uint64_t n = s.period;
    double* pvs = s.pvs.get();
    double* volumes = s.volumes.get();
    double pv_sum = s.pv_sum, volume_sum = s.volume_sum;
    std::uint64_t head = s.head, since = s.since_resum;
    ZeroRun run = s.zero_volumes;
    const auto push = [&](std::size_t i, double pv) __attribute__((always_inline)) {
        const double x = v[i];
        pv_sum = pv_sum - pvs[head];
        volume_sum = volume_sum - volumes[head];
        pvs[head] = pv;
        volumes[head] = x;
        head = head + 1 == n ? 0 : head + 1;
        pv_sum = pv + pv_sum;
        volume_sum = x + volume_sum;
        run.push(x);
    };
    const auto row = [&](std::size_t i, double pv) __attribute__((always_inline)) {
        push(i, pv);
        o[i] = (volume_sum != 0.0) & !run.covers(n) ? pv_sum / volume_sum : NO_VALUE;
    };
    const __m128d three = _mm_set1_pd(3.0);
    std::size_t i = b;
    while (i < e) {
        // The rows before the next rebuild.
        const std::uint64_t room = n - 1 - since;
        const std::size_t to = e - i < room ? e : i + static_cast<std::size_t>(room);
        since += to - i;
        for (; i + 2 <= to; i += 2) {
            const __m128d hl = _mm_add_pd(_mm_loadu_pd(h + i), _mm_loadu_pd(l + i));
            const __m128d pv =
                _mm_mul_pd(_mm_div_pd(_mm_add_pd(hl, _mm_loadu_pd(c + i)), three), _mm_loadu_pd(v + i));
            row(i, _mm_cvtsd_f64(pv));
            row(i + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(pv, pv)));
        }
        if (i < to) {
            row(i, (((h[i] + l[i]) + c[i]) / 3.0) * v[i]);
            ++i;
        }
        if (i == e) break;
        // The rebuild's row: its sums are those of the window, taken again.
        push(i, (((h[i] + l[i]) + c[i]) / 3.0) * v[i]);
        const RollingVwapPass pass = rolling_vwap_pass(pvs, volumes, head, n);
        pv_sum = _mm_cvtsd_f64(pass.sums);
        volume_sum = _mm_cvtsd_f64(_mm_unpackhi_pd(pass.sums, pass.sums));
        since = 0;
        o[i] = (volume_sum != 0.0) & !run.covers(n) ? pv_sum / volume_sum : NO_VALUE;
        ++i;
        const std::uint64_t quiet = rolling_vwap_quiet(pvs, volumes, head, n, n, pass);
        if (quiet != n) {
            s.quiet = quiet;
            break;
        }
    }
    s.pv_sum = pv_sum;
    s.volume_sum = volume_sum;
    s.head = head;
    s.zero_volumes = run;
    s.since_resum = since;
    return i;
}

}  // namespace

[[gnu::used, gnu::noinline]] void rolling_vwap_pad_for_timing() { asm volatile(".skip 8, 0x90"); }

Status rolling_vwap_column_batch(RollingVwapState& s, std::span<const double> high, std::span<const double> low,
                                 std::span<const double> close, std::span<const double> volume,
                                 std::span<double> out) {
    const double *h = high.data(), *l = low.data(), *c = close.data(), *v = volume.data();
    double* o = out.data();
    return vwap_valid_blocks(
        s, high, low, close, volume, out,
        [&](std::size_t b, std::size_t e) {
            std::size_t i = b;
            while (i < e) {
                if (s.len == s.period && s.quiet == s.period) {
                    i = rolling_vwap_full_rows(s, h, l, c, v, o, i, e);
                    continue;
                }
                const std::optional<double> r = rolling_vwap_update(s, Candle{c[i], h[i], l[i], c[i], v[i], 0});
                o[i] = r ? *r : NO_VALUE;
                ++i;
            }
        },
        rolling_vwap_update);
}

void rolling_vwap_guard(RollingVwapState& s, double left_pv, double left_volume, double pv, double volume) {
    guard_dwarfed_by(
        RollingVwapWindow{s.pvs.get(), s.volumes.get(), s.head, s.len},
        [](const RollingVwapWindow& w, auto&& f) { w.for_each([&](double p, double v) { f(magnitude_of(p, v)); }); },
        magnitude_of(left_pv, left_volume), magnitude_of(pv, volume),
        [](const RollingVwapWindow& w) { return rolling_vwap_window_sums(w); }, s.pv_sum, s.volume_sum);
}

Result<RollingVwapState> rolling_vwap_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    RollingVwapState s;
    s.pvs.reset(new double[period]);
    s.volumes.reset(new double[period]);
    s.period = period;
    s.quiet = period;
    return s;
}

}  // namespace qx
