// The length of the run of zero values that ends with the newest accepted
// value. A window of the n newest values holds nothing but zeros when that run
// is at least n long: a running sum over it then reads exactly 0, as a fresh
// window of zeros does, whatever rounding residue it kept of the values that
// have left (until its next re-summation). A class whose windows end together
// at the newest value (a fast and a slow average) needs one run for all.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/numeric.hpp"

namespace qx {

struct ZeroRun {
    std::uint64_t length = 0;

    // The newest term is zero (a class that knows it before the term itself).
    [[gnu::always_inline]] void extend(bool zero) { length = zero ? length + 1 : 0; }
    [[gnu::always_inline]] void push(double x) { extend(x == 0.0); }
    bool covers(std::uint64_t n) const { return length >= n; }
    // The running sum of a window of the n newest terms: exactly 0 when the
    // run covers the window, whatever residue the sum keeps. A branch, not a
    // select: ordinary input almost never takes it.
    [[gnu::always_inline]] double held(std::uint64_t n, double sum) const {
        if (covers(n)) [[unlikely]]
            return 0.0;
        return sum;
    }
    void clear() { length = 0; }
};

// Calls zero(r) for every row r of x[0 .. len) whose value completes a run of
// at least n zeros among the accepted values, `run` carried in and out (it
// holds the run's length when zero(r) is called); a non-finite row is passed
// over (not accepted). `any_zero` false tells that no value there is zero:
// with no run going then, none starts, and the rows are not read. A batch
// route gathers it in the loop that already reads the stretch (a compare in
// the shadow of its divisions) and calls this once per stretch.
template <class Zero>
void for_each_zero_window(const double* x, std::size_t len, std::uint64_t n, ZeroRun& run, bool any_zero,
                          Zero&& zero) {
    if (!any_zero && run.length == 0) [[likely]]
        return;
    for (std::size_t k = 0; k < len; ++k) {
        if (!is_finite(x[k])) continue;
        run.push(x[k]);
        if (run.covers(n)) zero(k);
    }
}

// The same for up to 64 rows (`len` of them) whose zeros are the set bits of
// `bits` (bit j for row j), for a route that gathers them with packed
// compares: calls zero(j) for every row j that completes a run of at least n
// zeros, `run` carried in and out. The run carried in reaches only the rows
// of the word's lowest run of set bits; the runs that begin inside the word
// are found by shifting the word onto itself (a bit survives n - 1 shifts
// when the n bits up to it are all set), a few operations per word.
template <class Zero>
void for_each_zero_window_bits(std::uint64_t bits, unsigned len, std::uint64_t n, ZeroRun& run, Zero&& zero) {
    if (len == 0) return;
    const std::uint64_t valid = len == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << len) - 1;
    bits &= valid;
    if (bits == valid) {
        // Every row continues the run.
        const std::uint64_t from = n > run.length + 1 ? n - run.length - 1 : 0;
        for (std::uint64_t j = from; j < len; ++j) zero(static_cast<unsigned>(j));
        run.length += len;
        return;
    }
    const unsigned lead = static_cast<unsigned>(__builtin_ctzll(~bits));
    if (run.length + lead >= n) {
        for (std::uint64_t j = n > run.length + 1 ? n - run.length - 1 : 0; j < lead; ++j)
            zero(static_cast<unsigned>(j));
    }
    if (n <= 64) {
        std::uint64_t ends = bits & ~((std::uint64_t{1} << lead) - 1);  // lead < 64 here
        for (std::uint64_t have = 1; have < n;) {
            const std::uint64_t shift = have < n - have ? have : n - have;
            ends &= ends << shift;
            have += shift;
        }
        for (; ends != 0; ends &= ends - 1) zero(static_cast<unsigned>(__builtin_ctzll(ends)));
    }
    const unsigned last_zero_free = 63 - static_cast<unsigned>(__builtin_clzll(~bits & valid));
    run.length = len - 1 - last_zero_free;
}

}  // namespace qx
