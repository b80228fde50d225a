// The length of the run of equal values that ends with the newest accepted
// value. A window of n values is flat when that run is at least n long: its
// statistics then take the values their flat case states (a variance of 0, a
// perfect fit, ...), which running sums about a pivot that is not the value
// itself, or a mean that rounds away from it, would otherwise leave to a
// rounding residue.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qx {

struct EqualRun {
    double last = 0.0;
    std::uint64_t length = 0;

    [[gnu::always_inline]] void push(double x) {
        length = (length != 0 && x == last) ? length + 1 : 1;
        last = x;
    }
    bool covers(std::uint64_t n) const { return length >= n; }
    void clear() { length = 0; }
};

// Calls flat(r) for every row r of x[0 .. len) whose value completes a run of
// at least n equal accepted values, `run` carried in and out; a non-finite row
// is passed over (not accepted). Stretches without two equal neighbours and
// without non-finite values are only compared, four pairs at a time.
template <class Flat>
void for_each_flat_row(const double* x, std::size_t len, std::uint64_t n, EqualRun& run, Flat&& flat) {
    constexpr std::size_t CHUNK = 256;
    for (std::size_t b = 0; b < len;) {
        const std::size_t e = len - b > CHUNK ? b + CHUNK : len;
        bool quiet = n >= 2 && run.length != 0 && x[b] != run.last;
        for (std::size_t k = b + 1; quiet && k + 4 <= e; k += 4)
            quiet = !((x[k] == x[k - 1]) | (x[k + 1] == x[k]) | (x[k + 2] == x[k + 1]) | (x[k + 3] == x[k + 2]));
        if (quiet)
            for (std::size_t k = b + 1 + ((e - b - 1) & ~std::size_t{3}); k < e; ++k) quiet &= x[k] != x[k - 1];
        bool finite = true;
        if (quiet)
            for (std::size_t k = b; k < e; ++k) finite &= x[k] - x[k] == 0.0;
        if (quiet && finite) {
            // No run reaches two values here: the newest value starts its own.
            run.length = 1;
            run.last = x[e - 1];
        } else {
            for (std::size_t k = b; k < e; ++k) {
                if (!(x[k] - x[k] == 0.0)) continue;
                run.push(x[k]);
                if (run.covers(n)) flat(k);
            }
        }
        b = e;
    }
}

// True when every value of w[0 .. n) equals w[0].
inline bool all_equal(const double* w, std::size_t n) {
    bool same = true;
    for (std::size_t i = 1; i < n; ++i) same &= w[i] == w[0];
    return same;
}

}  // namespace qx
