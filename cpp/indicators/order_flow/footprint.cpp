/*
 * Keeps a footprint ladder of traded volume per price level. Each checked trade's price is mapped
 * to an integer level, and its size is added to that level's sell or buy side. After each trade
 * the whole ladder is returned as a three-column table of level price, sell volume and buy volume,
 * in ascending level order. Batch builds one full table per row.
 */
#include "indicators/order_flow/footprint.hpp"

#include <cmath>
#include <limits>

#include "indicators/order_flow/book_input.hpp"

namespace qx {

Result<FootprintState> footprint_state_new(double tick_size) {
    // The negated test also refuses a NaN tick.
    if (!(std::isfinite(tick_size) && tick_size > 0.0))
        return CoreError{CoreErrorKind::InvalidTick, "footprint tick_size must be finite and positive"};
    FootprintState s;
    s.tick_size = tick_size;
    return s;
}

std::int64_t footprint_level(double price, double tick_size) {
    // Example: price 100.07 with tick 0.05 gives 2001.4, which rounds to level 2001 and is
    // reported at price 100.05.
    const double q = std::round(price / tick_size);
    constexpr double TWO_63 = 9223372036854775808.0;
    if (std::isnan(q)) return 0;
    // 2^63 is exactly representable, and casting a quotient at or above it is undefined, so the
    // level saturates instead.
    if (q >= TWO_63) return std::numeric_limits<std::int64_t>::max();
    if (q < -TWO_63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(q);
}

namespace {
// The level's node is taken before anything changes: a node that cannot be
// allocated leaves the object as it was, not ready over an empty ladder.
void add_trade(FootprintState& s, double price, double size, bool is_buy) {
    // A zero-size trade still creates its level, with both sides at zero.
    auto& cell = s.ladder[footprint_level(price, s.tick_size)];
    s.ready = true;
    if (is_buy)
        cell.second += size;
    else
        cell.first += size;
}

Table ladder_table(const FootprintState& s) {
    Table t;
    t.cols = 3;
    t.cells.reserve(s.ladder.size() * 3);
    for (const auto& [level, v] : s.ladder) {
        // The level times tick_size is reported, not the trade price, so trades rounded to one
        // level share one row.
        t.cells.push_back(static_cast<double>(level) * s.tick_size);
        t.cells.push_back(v.first);
        t.cells.push_back(v.second);
    }
    return t;
}
}  // namespace

Outcome<Table> footprint_update(FootprintState& s, double price, double size, bool is_buy) {
    if (auto e = validate_trade(price, size)) return *e;
    add_trade(s, price, size, is_buy);
    return ladder_table(s);
}

Outcome<std::vector<Table>> footprint_batch(FootprintState& s, const std::vector<double>& price,
                                            const std::vector<double>& size, const std::vector<bool>& is_buy) {
    std::vector<Table> out;
    out.reserve(price.size());
    for (std::size_t i = 0; i < price.size(); ++i) {
        // The size and is_buy sequences are read at each index of price, so they must be at least
        // as long. A refused row returns before add_trade, leaving only the earlier rows applied.
        if (auto e = validate_trade(price[i], size[i])) return *e;
        add_trade(s, price[i], size[i], is_buy[i]);
        out.push_back(ladder_table(s));
    }
    return out;
}

}  // namespace qx
