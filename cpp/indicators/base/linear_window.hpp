// The guard of running window sums (core/running_sum.hpp) over a block of rows
// whose window is kept as a linear copy: the terms held before the block and
// then the block's own, term j leaving as term p + j arrives (p the window
// length). A block route that runs its rows without the guard asks afterwards
// whether the guard would have re-summed in one of them.
#pragma once
#include <cstddef>

#include "core/running_sum.hpp"

namespace qx {

// Whether, in one of the rows j < cnt, the term leaving (magnitude mag(j))
// dwarfs the window the row leaves (the magnitudes mag(j + 1) .. mag(j + p)):
// the rule of guard_sums, its quick test first.
template <class Mag>
bool linear_window_dwarfed(Mag&& mag, std::size_t p, std::size_t cnt) {
    for (std::size_t j = 0; j < cnt; ++j) {
        const double gone = mag(j);
        if (!may_dwarf(gone, mag(p + j))) continue;
        if (dwarfs(gone, [&](auto&& f) {
                for (std::size_t k = j + 1; k <= j + p; ++k) f(mag(k));
            }))
            return true;
    }
    return false;
}

}  // namespace qx
