// Arguments of the batches over cross-sections: for every tick, a run of
// member values (changes, volumes, flags), the runs of all ticks kept one
// after another; and the flag a member carries, one byte wide so that a run
// of flags can be viewed as a span (std::vector<bool> packs bits).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qx {

enum class Flag : std::uint8_t { off = 0, on = 1 };

inline bool is_on(Flag f) { return f == Flag::on; }

template <class T>
struct TickRuns {
    std::vector<T> values;          // every tick's run, tick after tick
    std::vector<std::size_t> ends;  // ends[t]: one past the last value of tick t

    std::size_t ticks() const { return ends.size(); }
    std::span<const T> tick(std::size_t t) const {
        const std::size_t begin = t == 0 ? 0 : ends[t - 1];
        return {values.data() + begin, ends[t] - begin};
    }
    // Closes the run of the tick whose values were appended last.
    void end_tick() { ends.push_back(values.size()); }
};

}  // namespace qx
