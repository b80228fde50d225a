// NakedPoc: the candle stream cut into blocks of `session_len` candles; each
// completed block's volume point of control becomes a naked level until a
// later candle's range reaches it. The value is the naked level nearest the
// latest close (the oldest among equally near ones), or the close itself when
// none is left.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/candle.hpp"
#include "core/core_error.hpp"
#include "core/period.hpp"
#include "indicators/sessions/price_profile.hpp"

namespace qx {

struct NakedPocState {
    std::optional<double> last;
    ProfileWindow block;         // the block being filled
    std::vector<double> naked;   // untouched levels, oldest first
    std::vector<double> bins;    // a completed block's histogram, reserved once
    std::uint64_t session_len = 0;
    std::uint64_t bin_count = 0;
    double last_close = 0.0;
    bool block_done = false;

    bool is_ready() const { return last.has_value(); }
    std::uint64_t warmup_period() const { return session_len; }
    void reset() {
        last.reset();
        block.clear();
        naked.clear();
        last_close = 0.0;
        block_done = false;
    }
    // Room for the levels n more candles can add (one per block they
    // complete), taken before the first of them changes anything: a failed
    // allocation then leaves the state as it was. Grows by doubling.
    void reserve_rows(std::size_t n) {
        const std::size_t need = naked.size() + (block.size() + n) / session_len;
        if (need > naked.capacity()) naked.reserve(std::max(need, 2 * naked.capacity()));
    }
};

inline Result<NakedPocState> naked_poc_state_new(std::uint64_t session_len, std::uint64_t bin_count) {
    if (auto e = check_nonzero(session_len)) return *e;
    if (auto e = check_nonzero(bin_count)) return *e;
    NakedPocState s;
    s.session_len = session_len;
    s.bin_count = bin_count;
    s.bins = bin_buffer<double>(bin_count);
    s.block = ProfileWindow(session_len);
    return s;
}

inline std::optional<double> naked_poc_update(NakedPocState& s, const Candle& c) {
    s.reserve_rows(1);  // the level this candle may add has its room before anything changes
    // Touched levels go first, so the block this candle completes keeps its own.
    s.naked.erase(std::remove_if(s.naked.begin(), s.naked.end(),
                                 [&](double v) { return c.low <= v && v <= c.high; }),
                  s.naked.end());
    s.last_close = c.close;
    s.block.push(profile_bar(c));
    if (s.block.full()) {
        const PriceRange r = window_range(s.block);
        double poc = r.lo;
        if (!r.flat()) {
            volume_histogram(s.block, r, s.bin_count, s.bins.data());
            poc = bin_centre(r.lo, bin_width(r, s.bin_count), poc_bin(s.bins.data(), s.bin_count));
        }
        s.naked.push_back(poc);
        s.block.clear();
        s.block_done = true;
    }
    if (!s.block_done) return std::nullopt;
    double out = s.last_close;
    if (!s.naked.empty()) {
        out = s.naked[0];
        double best = std::fabs(out - s.last_close);
        for (std::size_t i = 1; i < s.naked.size(); ++i) {
            const double d = std::fabs(s.naked[i] - s.last_close);
            if (d < best) {
                best = d;
                out = s.naked[i];
            }
        }
    }
    s.last = out;
    return out;
}

}  // namespace qx
