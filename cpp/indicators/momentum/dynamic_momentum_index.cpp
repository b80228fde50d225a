#include "indicators/momentum/dynamic_momentum_index.hpp"

#include <emmintrin.h>

#include <cstdint>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<DmiState> dmi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    Result<StdDevState> sd = stddev_state_new(DmiState::SD_PERIOD);
    if (!sd) return sd.error();
    Result<SmaState> avg = sma_state_new(DmiState::AVG_PERIOD);
    if (!avg) return avg.error();
    DmiState s;
    s.std_dev = std::move(sd).value();
    s.std_dev_sma = std::move(avg).value();
    s.period = period;
    return s;
}

namespace {

constexpr std::size_t BLOCK = 256;
constexpr std::size_t LANES = 4;

// The sums of LANES rows side by side. Row j sums the `len[j]` parts that end
// at `end[j]` (exclusive) in r and f. The rows run over a common count L (the
// longest); a row's first L - len[j] terms are replaced by +0.0, which leaves
// its +0.0 start untouched, so each lane adds exactly its own terms in order.
void dmi_lane_sums(const double* r, const double* f, const std::uint32_t* end, const std::uint32_t* len,
                   double* up, double* down) {
    static_assert(LANES == 4);
    std::uint32_t top = len[0];
    for (std::size_t j = 1; j < LANES; ++j) top = len[j] > top ? len[j] : top;
    const std::uint32_t lo0 = top - len[0], lo1 = top - len[1], lo2 = top - len[2], lo3 = top - len[3];
    const double* r0 = r + (end[0] - top);
    const double* r1 = r + (end[1] - top);
    const double* r2 = r + (end[2] - top);
    const double* r3 = r + (end[3] - top);
    const double* f0 = f + (end[0] - top);
    const double* f1 = f + (end[1] - top);
    const double* f2 = f + (end[2] - top);
    const double* f3 = f + (end[3] - top);
    // Lanes 0, 1 and lanes 2, 3 of each sum as the two halves of a register
    // (each half added as its scalar); a term that is not kept is masked to
    // +0.0. The lane tests: lo_j > i as 32-bit compares, each lane's pair of
    // halves alike.
    __m128d u01 = _mm_setzero_pd(), u23 = u01, d01 = u01, d23 = u01;
    const auto pair = [](const double* a, const double* b, std::uint32_t i) __attribute__((always_inline)) {
        return _mm_loadh_pd(_mm_load_sd(a + i), b + i);
    };
    // Up to the latest start every lane tests its own; from there on all add.
    std::uint32_t mid = lo0 > lo1 ? lo0 : lo1;
    mid = lo2 > mid ? lo2 : mid;
    mid = lo3 > mid ? lo3 : mid;
    const __m128i lo01 = _mm_set_epi32(static_cast<int>(lo1), static_cast<int>(lo1), static_cast<int>(lo0),
                                       static_cast<int>(lo0));
    const __m128i lo23 = _mm_set_epi32(static_cast<int>(lo3), static_cast<int>(lo3), static_cast<int>(lo2),
                                       static_cast<int>(lo2));
    __m128i at = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(1);
    std::uint32_t i = 0;
    for (; i < mid; ++i) {
        const __m128d off01 = _mm_castsi128_pd(_mm_cmpgt_epi32(lo01, at));
        const __m128d off23 = _mm_castsi128_pd(_mm_cmpgt_epi32(lo23, at));
        u01 = _mm_add_pd(u01, _mm_andnot_pd(off01, pair(r0, r1, i)));
        u23 = _mm_add_pd(u23, _mm_andnot_pd(off23, pair(r2, r3, i)));
        d01 = _mm_add_pd(d01, _mm_andnot_pd(off01, pair(f0, f1, i)));
        d23 = _mm_add_pd(d23, _mm_andnot_pd(off23, pair(f2, f3, i)));
        at = _mm_add_epi32(at, one);
    }
    for (; i < top; ++i) {
        u01 = _mm_add_pd(u01, pair(r0, r1, i));
        u23 = _mm_add_pd(u23, pair(r2, r3, i));
        d01 = _mm_add_pd(d01, pair(f0, f1, i));
        d23 = _mm_add_pd(d23, pair(f2, f3, i));
    }
    _mm_storeu_pd(up, u01);
    _mm_storeu_pd(up + 2, u23);
    _mm_storeu_pd(down, d01);
    _mm_storeu_pd(down + 2, d23);
}

}  // namespace

void dmi_batch(DmiState& s, std::span<const double> in, std::span<double> out) {
    require_same_length(in.size(), out.size());
    constexpr std::size_t C = DmiState::CHANGES;
    const std::size_t n = in.size();
    // The parts of the block's changes, behind the 30 held when it starts.
    double r[C + BLOCK];
    double f[C + BLOCK];
    std::uint32_t row[BLOCK];  // rows of the block that give an output
    std::uint32_t end[BLOCK + LANES];
    std::uint32_t len[BLOCK + LANES];
    double sd[BLOCK];
    double avg[BLOCK];
    for (std::size_t i0 = 0; i0 < n; i0 += BLOCK) {
        const std::size_t m = n - i0 < BLOCK ? n - i0 : BLOCK;
        for (std::size_t k = 0; k < C; ++k) {
            r[k] = s.rises[s.changes_head + k];
            f[k] = s.falls[s.changes_head + k];
        }
        std::uint32_t cend = C;
        std::size_t outs = 0;
        for (std::size_t k = 0; k < m; ++k) {
            const double x = in[i0 + k];
            out[i0 + k] = NO_VALUE;
            if (!is_finite(x)) continue;
            const bool had_prev = s.prev.has_value();
            const bool ready = dmi_advance(s, x);
            if (had_prev) {
                const std::size_t w = s.changes_head == 0 ? C - 1 : s.changes_head - 1;
                r[cend] = s.rises[w];
                f[cend] = s.falls[w];
                ++cend;
            }
            if (ready) {
                row[outs] = static_cast<std::uint32_t>(k);
                end[outs] = cend;
                sd[outs] = *s.std_dev.value;
                avg[outs] = *s.std_dev_avg;
                ++outs;
            }
        }
        // The lengths apart from the stepping: their two divisions per row
        // then overlap from row to row.
        for (std::size_t j = 0; j < outs; ++j)
            len[j] = static_cast<std::uint32_t>(dmi_length(s.period, sd[j], avg[j]));
        if (outs == 0) continue;
        // Pad the last group with copies of the last row; their sums are dropped.
        for (std::size_t j = outs; j % LANES != 0; ++j) {
            end[j] = end[outs - 1];
            len[j] = len[outs - 1];
        }
        double up[LANES];
        double down[LANES];
        for (std::size_t g = 0; g < outs; g += LANES) {
            dmi_lane_sums(r, f, end + g, len + g, up, down);
            for (std::size_t j = 0; j < LANES && g + j < outs; ++j)
                out[i0 + row[g + j]] = detail::dmi_output(s, up[j], down[j]);
        }
    }
}

}  // namespace qx
