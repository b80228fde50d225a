// Pieces of the column-batch route tests: the error text of a Status, and
// candle columns of valid candles around a walk
// with negative, huge (sums of two prices overflow), tiny and flat stretches,
// and runs of signed zeros and range extremes at offsets that meet either lane
// of a vector and the edges of a block.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

#include "check.hpp"
#include "core/core_error.hpp"

namespace qx::test {

// The message a failed Status carries (nullptr when it did not fail).
inline const char* error_text(const Status& st) {
    if (!st.failed()) return nullptr;
    if (const auto* e = std::get_if<CoreError>(&st.failure())) return e->message;
    if (const auto* e = std::get_if<StaticError>(&st.failure())) return e->message;
    return "?";
}

// Texts compared by content: builds need not merge equal string constants.
inline bool same_text(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Written into outputs beforehand: a NaN payload no arithmetic gives, so the
// rows a batch left alone are told apart from its results.
inline double untouched() {
    const std::uint64_t bits = 0x7ff8'0000'dead'beefULL;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

struct Cols {
    std::vector<double> o, h, l, c;
    std::size_t size() const { return c.size(); }
};

inline Cols candles(std::size_t n, std::uint64_t seed) {
    const auto mid = walk(n + 1, seed, 100.0, 1.0);
    const auto wig = walk(n + 2, seed ^ 0x77, 0.0, 0.5);
    Cols k;
    for (std::size_t i = 0; i < n; ++i) {
        // Steps of the walks, so that every stretch stays near its scale.
        const double d = mid[i + 1] - mid[i], w = wig[i + 1] - wig[i], w2 = wig[i + 2] - wig[i + 1];
        double scale = 1.0, spread = 1.0;
        switch ((i / 97) % 6) {
            case 1: scale = -3.7; break;
            case 2: scale = 9e305; break;  // sums of two prices overflow
            case 3: scale = 1e-310; break;
            case 4: spread = 0.0; break;  // a flat run: every range is 0
            default: break;
        }
        const double a = (100.0 + d * spread) * scale, b = (100.0 + (d + w) * spread) * scale;
        const double top = (a > b ? a : b) + std::fabs(w2) * std::fabs(scale) * spread;
        const double bottom = (a < b ? a : b) - std::fabs(w) * 0.3 * std::fabs(scale) * spread;
        k.o.push_back(a);
        k.h.push_back(top);
        k.l.push_back(bottom);
        k.c.push_back(b);
    }
    // Runs of zeros with either sign (a range of -0 against a previous close
    // of +0) and of the extremes of the range.
    const double special[][4] = {{-0.0, -0.0, 0.0, 0.0},
                                 {0.0, -0.0, 0.0, -0.0},
                                 {0.0, 0.0, -0.0, -0.0},
                                 {1.7e308, 1.79e308, -1.79e308, -1.7e308},
                                 {-1e308, 1.7e308, -1.7e308, 1e308},
                                 {9e307, 9e307, 8.98e307, 9e307},
                                 {5e-324, 5e-324, -5e-324, 0.0}};
    for (std::size_t at : {std::size_t{5}, std::size_t{254}, std::size_t{2044}})
        for (std::size_t j = 0; j < sizeof special / sizeof special[0] && at + j < n; ++j) {
            k.o[at + j] = special[j][0];
            k.h[at + j] = special[j][1];
            k.l[at + j] = special[j][2];
            k.c[at + j] = special[j][3];
        }
    return k;
}

}  // namespace qx::test
