// Footprint ladder: traded volume per price level (multiples of tick_size),
// split into seller- and buyer-initiated volume; levels are never dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/core_error.hpp"
#include "core/table.hpp"

namespace qx {

struct FootprintState {
    double tick_size = 0.0;
    std::map<std::int64_t, std::pair<double, double>> ladder;  // level -> (sell, buy)
    bool ready = false;

    bool is_ready() const { return ready; }
    std::uint64_t warmup_period() const { return 1; }
    void reset() {
        ladder.clear();
        ready = false;
    }

    // What a batch gives to be put back when its result cannot be built: the
    // ladder as it was. A copy, because the levels a batch touches are known
    // only once it has run; it costs less than the batch's own result, which
    // holds the whole ladder for every row.
    struct Undo {
        std::map<std::int64_t, std::pair<double, double>> ladder;
        bool ready = false;
    };
    Undo stage(std::size_t /*steps*/) const { return Undo{ladder, ready}; }
    void unstage(Undo&& undo) noexcept {
        ladder = std::move(undo.ladder);
        ready = undo.ready;
    }
};

Result<FootprintState> footprint_state_new(double tick_size);

// The level of a price: price / tick rounded half away from zero, saturated
// at the largest 64-bit level (a quotient of 2^63 or more, infinity included).
std::int64_t footprint_level(double price, double tick_size);

// update: the trade checked (price, then size), added, and the whole ladder.
Outcome<Table> footprint_update(FootprintState& s, double price, double size, bool is_buy);
// batch: one ladder per row; at a bad row the earlier rows stay added.
Outcome<std::vector<Table>> footprint_batch(FootprintState& s, const std::vector<double>& price,
                                            const std::vector<double>& size, const std::vector<bool>& is_buy);

}  // namespace qx
