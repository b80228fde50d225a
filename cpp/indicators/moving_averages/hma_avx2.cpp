#include <immintrin.h>

#include "indicators/moving_averages/hma.hpp"
#include "indicators/base/wma_simd.hpp"

namespace qx::detail {

namespace {

// The half-length pass writes (h + h) - f at once instead of storing h and
// combining after; f is the full-length average already in `out`.
struct DelagSink {
    double* mid;
    const double* out;
    inline void row4(std::size_t t, __m256d v) const {
        _mm256_storeu_pd(mid + t, _mm256_sub_pd(_mm256_add_pd(v, v), _mm256_loadu_pd(out + t)));
    }
    inline void one(std::size_t t, double v) const { mid[t] = (v + v) - out[t]; }
    inline void cols4(const LapRows& rows, std::size_t t, __m256d c0, __m256d c1, __m256d c2, __m256d c3) const {
        __m256d f0, f1, f2, f3;
        rows.load(out + t, f0, f1, f2, f3);
        rows.store(mid + t, _mm256_sub_pd(_mm256_add_pd(c0, c0), f0), _mm256_sub_pd(_mm256_add_pd(c1, c1), f1),
                   _mm256_sub_pd(_mm256_add_pd(c2, c2), f2), _mm256_sub_pd(_mm256_add_pd(c3, c3), f3));
    }
};

// Rows per stretch: the three series of a stretch stay in the core's cache
// between the passes.
constexpr std::size_t STRETCH = 65536;

}  // namespace

// The four stages of the fast Hull average in three passes (the half-length
// pass forms the de-lagged series at once), run stretch by stretch: each pass
// takes the whole laps whose inputs the previous one has finished. The
// root-length pass overwrites rows of the output that the half-length pass
// has already read.
void hma_kernel_avx2(const double* x, std::size_t N, std::size_t n, std::size_t h, std::size_t s, double* mid,
                     double* out) {
    WmaStream<WmaStoreSink> full(x, N, n, WmaStoreSink{out});
    WmaStream<DelagSink> half(x, N, h, DelagSink{mid, out});
    WmaStream<WmaStoreSink> root(mid + (n - 1), N - (n - 1), s, WmaStoreSink{out + (n - 1)});
    for (std::size_t c = STRETCH; c < N; c += STRETCH) {
        full.advance(c);
        half.advance(full.t0);
        if (half.t0 > n - 1) root.advance(half.t0 - (n - 1));
    }
    full.finish();
    half.finish();
    root.finish();
}

}  // namespace qx::detail
