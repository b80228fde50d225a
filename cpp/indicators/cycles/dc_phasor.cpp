#include "indicators/cycles/dc_phasor.hpp"

#include <array>
#include <cmath>

#include "core/core_error.hpp"
#include "indicators/base/equal_run.hpp"

namespace qx {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;

struct DcPhasorTable {
    // Entry p starts at offset p(p - 1)/2 and holds p pairs; entry 0 is empty.
    // In static storage: the table is built inside the first step that needs
    // it, where an allocation that failed would leave that step half done.
    std::array<DcPhasorPair, DC_PHASE_HISTORY * (DC_PHASE_HISTORY + 1) / 2> pairs{};

    DcPhasorTable() {
        for (std::size_t p = 1; p <= DC_PHASE_HISTORY; ++p) {
            DcPhasorPair* e = pairs.data() + p * (p - 1) / 2;
            for (std::size_t k = 0; k < p; ++k) {
                const double a = (static_cast<double>(k + k) * PI) / static_cast<double>(p);
                ::sincos(a, &e[k].sine, &e[k].cosine);
            }
        }
    }
};

// Built by the first caller; a concurrent first use waits for that one build.
const DcPhasorTable& dc_phasor_table() {
    static const DcPhasorTable table;
    return table;
}

// 0.5 + sp truncated toward zero to an unsigned 64-bit count: NaN and negative
// values give 0, values past the range the largest count.
std::uint64_t period_count(double sp) {
    const double l = 0.5 + sp;
    if (!(l > 0.0)) return 0;
    if (l >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(l);
}

}  // namespace

std::span<const DcPhasorPair> dc_phasor_lookup(std::size_t p) {
    if (p > DC_PHASE_HISTORY) internal_error("dc phasor table index out of range");
    return {dc_phasor_table().pairs.data() + p * (p - 1) / 2, p};
}

DcPhase dc_phase(const double* history, std::size_t n, double sp) {
    if (n == 0) internal_error("dc phase of an empty history");
    const std::uint64_t l = period_count(sp);
    const std::size_t p = l == 0 ? 1 : (l < n ? static_cast<std::size_t>(l) : n);
    const std::span<const DcPhasorPair> e = dc_phasor_lookup(p);
    const std::size_t m = n < e.size() ? n : e.size();
    // Over a flat stretch of a whole period (two values or more) the sines and
    // the cosines each sum to exactly 0, and so do both correlations; the table's
    // rounded entries would leave a residue whose signs, following the level's
    // binary digits, pick the phase's branch and quadrant. Ordinary input pays
    // the first compare only.
    double re = 0.0, im = 0.0;
    if (!(history[m - 1] == history[0] && m > 1 && all_equal(history, m))) [[likely]]
        for (std::size_t k = 0; k < m; ++k) {
            re = re + history[k] * e[k].sine;
            im = im + history[k] * e[k].cosine;
        }
    double phase;
    if (std::fabs(im) > 0.001)
        phase = std::atan(re / im) * DEGREES_PER_RADIAN + 90.0;
    else
        phase = re < 0.0 ? 0.0 : 180.0;
    phase = 360.0 / sp + phase;  // lag of the smoother
    if (im < 0.0) phase = 180.0 + phase;
    if (phase > 315.0) phase = -360.0 + phase;
    return {phase, p};
}

}  // namespace qx
