/*
 * Implements both line-break builders and their constructors. The bar builder keeps its last
 * `lines` lines in a ring. push_line appends until the ring is full, then overwrites the oldest at
 * head and advances head, and newest finds the last line written. stage copies what the next steps
 * could overwrite and unstage restores it, so a caller can run updates and roll them back. The
 * direction builder keeps a plain vector of closes, oldest first, and drops the front once it
 * holds more than `lines`.
 */
#include "indicators/bars/line_break.hpp"

#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<ThreeLineBreakBarsState> line_break_bars_state_new(std::uint64_t lines) {
    if (auto e = check_period(lines)) return *e;
    ThreeLineBreakBarsState s;
    s.lines = lines;
    // With room for the whole ring reserved here, push_line's push_back never reallocates while
    // the ring fills.
    s.kept.reserve(static_cast<std::size_t>(lines));
    return s;
}

Result<ThreeLineBreakState> line_break_state_new(std::uint64_t lines) {
    if (auto e = check_period(lines)) return *e;
    ThreeLineBreakState s;
    s.lines = lines;
    // history holds lines + 1 closes for a moment before the oldest is dropped, so that much room
    // is reserved.
    s.history.reserve(static_cast<std::size_t>(checked_add(lines, 1)));
    return s;
}

namespace {

const BreakLine& newest(const ThreeLineBreakBarsState& s) {
    const std::size_t n = s.kept.size();
    // Called only with at least one line kept. Before the ring is full the newest is the last
    // appended; once full it sits just before head: with 3 lines and head 1, index (1 + 3 - 1) % 3
    // = 0.
    return s.kept[n < s.lines ? n - 1 : (s.head + n - 1) % n];
}

// Drops the oldest line when `lines` are kept, then appends.
void push_line(ThreeLineBreakBarsState& s, const BreakLine& l) {
    if (s.kept.size() < s.lines) {
        s.kept.push_back(l);
    } else {
        s.kept[s.head] = l;
        s.head = s.head + 1 == s.kept.size() ? 0 : s.head + 1;
    }
}

}  // namespace

ThreeLineBreakBarsState::Undo ThreeLineBreakBarsState::stage(std::size_t steps) const {
    Undo u;
    u.first_close = first_close;
    u.size = kept.size();
    u.head = head;
    const std::size_t room = static_cast<std::size_t>(lines) - u.size;
    // With nothing kept, every line the steps could overwrite was appended by them, and erasing
    // back to size 0 removes it.
    if (steps <= room || u.size == 0) return u;
    u.saved = steps - room < u.size ? steps - room : u.size;
    if (u.saved == 1) {
        u.one = kept[head];
    } else {
        u.many.reserve(u.saved);
        for (std::size_t i = 0, j = head; i < u.saved; ++i, j = j + 1 == u.size ? 0 : j + 1)
            u.many.push_back(kept[j]);
    }
    return u;
}

void ThreeLineBreakBarsState::unstage(Undo&& u) noexcept {
    // the steps only appended or overwrote: shrinking never reallocates
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(u.size), kept.end());
    if (u.saved == 1) {
        kept[u.head] = u.one;
    } else {
        for (std::size_t i = 0, j = u.head; i < u.saved; ++i, j = j + 1 == u.size ? 0 : j + 1)
            kept[j] = u.many[i];
    }
    head = u.head;
    first_close = u.first_close;
}

void line_break_bars_update(ThreeLineBreakBarsState& s, double x, Bars<BreakLine>& out) {
    if (s.kept.empty()) {
        // The first close only sets the start; the first line needs a later close strictly above
        // or below it.
        if (!s.first_close) {
            s.first_close = x;
            return;
        }
        const double f = *s.first_close;
        if (x > f) {
            push_line(s, {f, x, 1});
            out.emplace_back(f, x, std::int8_t{1});
        } else if (x < f) {
            push_line(s, {f, x, -1});
            out.emplace_back(f, x, std::int8_t{-1});
        }
        return;
    }
    const auto [last_open, last_close, last_dir] = newest(s);
    (void)last_open;
    std::int8_t dir = 0;
    if (last_dir == 1) {
        if (x > last_close) {
            dir = 1;
        } else {
            // The extreme covers the opens as well as the closes: with up lines (10,12), (12,14),
            // (14,16), a close of 11 draws nothing, while 9 draws (16, 9, -1).
            double lowest = std::get<0>(s.kept[0]);
            for (const auto& [o, c, d] : s.kept) {
                lowest = o < lowest ? o : lowest;
                lowest = c < lowest ? c : lowest;
            }
            if (x < lowest) dir = -1;
        }
    } else {
        if (x < last_close) {
            dir = -1;
        } else {
            double highest = std::get<0>(s.kept[0]);
            for (const auto& [o, c, d] : s.kept) {
                highest = o > highest ? o : highest;
                highest = c > highest ? c : highest;
            }
            if (x > highest) dir = 1;
        }
    }
    if (dir == 0) return;
    // Each new line opens at the previous line's close, a reversal too.
    const BreakLine line{last_close, x, dir};
    push_line(s, line);
    out.push_back(line);
}

std::optional<double> line_break_update(ThreeLineBreakState& s, const Candle& c) {
    const double x = c.close;
    if (s.history.empty()) {
        s.history.push_back(x);
        return std::nullopt;
    }
    std::int8_t line = 0;
    // A direction of 0 takes the up branch: with one close kept, lowest is that close, so any
    // different close draws a line.
    if (s.direction == -1) {
        if (x < s.history.back()) {
            line = -1;
        } else {
            double highest = s.history[0];
            for (double h : s.history) highest = h > highest ? h : highest;
            if (x > highest) line = 1;
        }
    } else {
        if (x > s.history.back()) {
            line = 1;
        } else {
            double lowest = s.history[0];
            for (double h : s.history) lowest = h < lowest ? h : lowest;
            if (x < lowest) line = -1;
        }
    }
    if (line != 0) {
        s.direction = line;
        s.history.push_back(x);
        // Closes are appended only with a new line, so history is never longer than `lines` after
        // this step.
        if (s.history.size() > s.lines) s.history.erase(s.history.begin());
    }
    // Returns nothing until a first line is drawn; after that, every call returns the current
    // direction as 1.0 or -1.0, even without a new line.
    if (s.direction == 0) return std::nullopt;
    s.value = static_cast<double>(s.direction);
    return s.value;
}

}  // namespace qx
