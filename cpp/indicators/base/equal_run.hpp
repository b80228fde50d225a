// The length of the run of equal values that ends with the newest accepted
// value. A window of n values is flat when that run is at least n long: its
// statistics then take the values their flat case states (a variance of 0, a
// perfect fit, ...), which running sums about a pivot that is not the value
// itself, or a mean that rounds away from it, would otherwise leave to a
// rounding residue.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    using Lanes = double __attribute__((vector_size(32)));
    using Mask = std::int64_t __attribute__((vector_size(32)));
    constexpr std::size_t CHUNK = 256;
    for (std::size_t b = 0; b < len;) {
        const std::size_t e = len - b > CHUNK ? b + CHUNK : len;
        bool quiet = n >= 2 && run.length != 0 && x[b] != run.last && x[b] - x[b] == 0.0;
        if (quiet) {
            const Lanes zero = {0.0, 0.0, 0.0, 0.0};
            Mask equal = {0, 0, 0, 0}, finite = {-1, -1, -1, -1};
            std::size_t k = b + 1;
            for (; k + 4 <= e; k += 4) {
                Lanes now, before;
                std::memcpy(&now, x + k, sizeof now);
                std::memcpy(&before, x + k - 1, sizeof before);
                equal |= now == before;
                finite &= (now - now) == zero;
            }
            for (; k < e; ++k) quiet &= (x[k] != x[k - 1]) & (x[k] - x[k] == 0.0);
            quiet &= ((equal[0] | equal[1] | equal[2] | equal[3]) == 0) &
                     ((finite[0] & finite[1] & finite[2] & finite[3]) != 0);
        }
        if (quiet) {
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
