// The dominant-cycle phase: a one-period Fourier correlation of the newest
// smoothed prices against a table of sines and cosines for every whole period
// from 1 to 50, built once per process. HT_DCPHASE, SineWave and HT_TRENDMODE
// measure their phase with it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qx {

inline constexpr std::size_t DC_PHASE_HISTORY = 50;

// A newest-first window of at most N values readable as one contiguous run:
// every value is stored twice, N apart, so the newest `len` values always
// start at `head`. A push costs two stores instead of a shift of N values.
template <std::size_t N>
struct NewestFirst {
    std::array<double, 2 * N> buf{};
    std::size_t head = 0;
    std::size_t len = 0;

    void push(double x) {
        head = head == 0 ? N - 1 : head - 1;
        buf[head] = x;
        buf[head + N] = x;
        if (len < N) ++len;
    }
    // w[0] is the newest value.
    const double* data() const { return buf.data() + head; }
    std::size_t size() const { return len; }
    void clear() {
        head = 0;
        len = 0;
    }
};

struct DcPhasorPair {
    double sine;
    double cosine;
};

// The table entry of period p (p pairs); built on first use. p must lie in
// 1 .. 50: anything else is an internal error.
std::span<const DcPhasorPair> dc_phasor_lookup(std::size_t p);

struct DcPhase {
    double phase;
    std::size_t period;  // the whole period the phase was measured over, 1 .. 50
};

// The phase in degrees of a newest-first history of n >= 1 values for the
// smooth period sp.
DcPhase dc_phase(const double* history, std::size_t n, double sp);

}  // namespace qx
