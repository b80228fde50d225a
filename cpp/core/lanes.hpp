// Four doubles as one GCC vector, for block loops that the compiler turns
// into packed instructions (AVX2 where a file is built for it, pairs of SSE2
// operations otherwise). Element-wise arithmetic and comparisons are the
// scalar ones lane by lane, so a loop written on lanes gives the bits of the
// same loop written on doubles.
#pragma once
#include <cstdint>
#include <cstring>

// GCC warns that such vectors are passed differently without AVX. Every
// helper here is inlined into its caller, so no call passes one; and GCC gives
// the warning at the end of the file, so it stays off from here on in a file
// that includes this header. (Its note on the ABI change of GCC 4.6 ignores
// the pragma: the build's -Wno-psabi keeps that one out.)
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qx {

using Lanes = double __attribute__((vector_size(32)));
using LaneBits = std::int64_t __attribute__((vector_size(32)));

// The four doubles from p on (any alignment).
[[gnu::always_inline]] inline Lanes load_lanes(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store_lanes(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline Lanes broadcast_lanes(double x) { return Lanes{x, x, x, x}; }

// |v| lane by lane: the sign bits cleared, as fabs does.
[[gnu::always_inline]] inline Lanes lane_magnitudes(Lanes v) {
    LaneBits b;
    std::memcpy(&b, &v, sizeof b);
    b &= ~LaneBits{INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    std::memcpy(&v, &b, sizeof v);
    return v;
}

}  // namespace qx
