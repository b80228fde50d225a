#include "indicators/trend/aroon.hpp"

#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/candle_column_route.hpp"
#include "core/lanes.hpp"
#include "core/period.hpp"
#include "indicators/trend/routed_batch.hpp"

namespace qx {

Result<AroonState> aroon_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    AroonState s;
    s.window = WindowRing<HighLow>(period + 1);
    s.period = period;
    return s;
}

Result<AroonOscillatorState> aroon_oscillator_state_new(std::uint64_t period) {
    Result<AroonState> a = aroon_state_new(period);
    if (!a.ok()) return a.error();
    AroonOscillatorState s;
    s.aroon = std::move(a).value();
    return s;
}

namespace {

// One scan from the oldest candle: a high at least the highest so far (from
// -inf) and a low at most the lowest so far (from +inf) take the place, so
// ties go to the newest candle.
void rescan(AroonState& s) {
    double hh = -std::numeric_limits<double>::infinity();
    double ll = std::numeric_limits<double>::infinity();
    std::uint64_t at = s.seen - s.window.size(), hpos = at, lpos = at;
    s.window.for_each([&](const HighLow& v) {
        if (v.high >= hh) {
            hh = v.high;
            hpos = at;
        }
        if (v.low <= ll) {
            ll = v.low;
            lpos = at;
        }
        ++at;
    });
    s.highest = hh;
    s.lowest = ll;
    s.highest_at = hpos;
    s.lowest_at = lpos;
}

}  // namespace

std::optional<std::array<double, 2>> aroon_update(AroonState& s, const Candle& c) {
    s.window.push(HighLow{c.high, c.low});
    const std::uint64_t newest = s.seen++;
    const std::uint64_t first = s.seen - s.window.size();
    if (newest == 0 || s.highest_at < first || s.lowest_at < first) {
        rescan(s);
    } else {
        if (c.high >= s.highest) {
            s.highest = c.high;
            s.highest_at = newest;
        }
        if (c.low <= s.lowest) {
            s.lowest = c.low;
            s.lowest_at = newest;
        }
    }
    if (!s.window.full()) return std::nullopt;
    const double n = static_cast<double>(s.period);
    return std::array<double, 2>{(static_cast<double>(s.highest_at - first) * 100.0) / n,
                                 (static_cast<double>(s.lowest_at - first) * 100.0) / n};
}

namespace {

// Windows of up to this many candles are read straight from the columns, a
// block of rows at a time, by doubling: the extreme of the last 2, 4, 8, ...
// values ending at each row with where it stands, then two overlapping such
// stretches for the whole window. The newer of equal extremes wins at every
// merge (an associative choice, and an overlap cannot change it), so each row
// gets the scan's position: ties to the newest candle.
constexpr std::uint64_t SCAN_MAX = 32;
constexpr std::size_t SCAN_BLOCK = 512;

template <bool Max, class T>
inline auto newer_holds(T older, T newer) {
    if constexpr (Max)
        return newer >= older;
    else
        return newer <= older;
}

// (v, at)[t] from (a, ai)[t - w] and (a, ai)[t] for t in [from, len).
template <bool Max>
[[gnu::always_inline]] inline void merge(const double* a, const double* ai, std::size_t w, double* v, double* at,
                                         std::size_t from, std::size_t len) {
    std::size_t t = from;
    for (; t + 4 <= len; t += 4) {
        const Lanes o = load_lanes(a + t - w), nw = load_lanes(a + t);
        const auto take = newer_holds<Max>(o, nw);
        store_lanes(v + t, take ? nw : o);
        store_lanes(at + t, take ? load_lanes(ai + t) : load_lanes(ai + t - w));
    }
    for (; t < len; ++t) {
        const bool take = newer_holds<Max>(a[t - w], a[t]);
        v[t] = take ? a[t] : a[t - w];
        at[t] = take ? ai[t] : ai[t - w];
    }
}

// at_out[t] = where (as an index of x, a double) the extreme of the window of
// `win` values ending at t stands, for t in [win - 1, len). `iota` holds
// 0, 1, 2, ...; spare holds four arrays of len doubles.
template <bool Max>
[[gnu::always_inline]] inline void window_positions(const double* x, const double* iota, std::size_t len,
                                                    std::size_t win, double* spare, std::size_t stride,
                                                    double* at_out) {
    const double* cv = x;
    const double* ci = iota;
    double* nv = spare;
    double* ni = spare + stride;
    double* ov = spare + 2 * stride;
    double* oi = spare + 3 * stride;
    std::size_t w = 1;
    while (2 * w <= win) {
        merge<Max>(cv, ci, w, nv, ni, 2 * w - 1, len);
        cv = nv;
        ci = ni;
        std::swap(nv, ov);
        std::swap(ni, oi);
        w *= 2;
    }
    double* last_v = nv;
    merge<Max>(cv, ci, win - w, last_v, at_out, win - 1, len);
}

// Rows [b, e) (b >= period) of the columns: each row's window is the rows
// i - period .. i. row(i, up, down) takes the two values of aroon_update.
template <class Row>
[[gnu::always_inline]] inline void aroon_rows(const double* hi, const double* lo, std::size_t period, std::size_t b,
                                              std::size_t e, Row&& row) {
    constexpr std::size_t STRIDE = SCAN_BLOCK + SCAN_MAX;
    double iota[STRIDE], spare[4 * STRIDE], top[STRIDE], bottom[STRIDE];
    for (std::size_t t = 0; t < STRIDE; ++t) iota[t] = static_cast<double>(t);
    const std::size_t win = period + 1;
    const double n = static_cast<double>(period);
    for (std::size_t i = b; i < e;) {
        const std::size_t m = e - i > SCAN_BLOCK ? SCAN_BLOCK : e - i;
        const std::size_t base = i - period, len = m + period;
        window_positions<true>(hi + base, iota, len, win, spare, STRIDE, top);
        window_positions<false>(lo + base, iota, len, win, spare, STRIDE, bottom);
        // Row base + t has its window's oldest candle at t - period.
        for (std::size_t t = period; t < len; ++t) {
            const double first = static_cast<double>(t - period);
            row(base + t, ((top[t] - first) * 100.0) / n, ((bottom[t] - first) * 100.0) / n);
        }
        i += m;
    }
}

// The state after rows [0, done) were taken by aroon_rows from row `from` on
// (the step took the rows before): the window holds the last period + 1 rows.
void settle(AroonState& s, const double* hi, const double* lo, std::size_t from, std::size_t done) {
    s.seen += done - from;
    s.window.clear();
    for (std::size_t k = done - (static_cast<std::size_t>(s.period) + 1); k < done; ++k)
        s.window.push(HighLow{hi[k], lo[k]});
    rescan(s);
}

// The short-window route shared by both classes: the first `period` rows
// through `step` (from there on every window lies in the columns), then the
// blocks that pass the candle checks through aroon_rows, then the step again
// from the first block that fails. `put(i, up, down)` writes a row;
// `taken(done)` follows the rows [period, done) that went through put.
template <auto Step, class S, class Out, class Put, class Taken>
Status short_window_batch(S& s, AroonState& a, std::span<const double> high, std::span<const double> low, Out out,
                          Put put, Taken taken) {
    const std::size_t n = high.size();
    const std::size_t period = static_cast<std::size_t>(a.period);
    const auto part = [&](std::size_t from, std::size_t count) {
        if constexpr (std::is_same_v<Out, std::span<double>>)
            return out.subspan(from, count);
        else
            return Out{out.data.subspan(from * Out::cols, count * Out::cols)};
    };
    const ColumnSpans<Columns::HighLow> cols{high, low};
    const Status head = routed_candle_batch<Columns::HighLow, Step>(
        s, ColumnSpans<Columns::HighLow>{high.first(period), low.first(period)}, part(0, period));
    if (head.failed()) return head;
    const double *hi = high.data(), *lo = low.data();
    std::size_t done = period;
    run_route([&] {
        done = valid_column_blocks<Columns::HighLow>(
            cols, period, [&](std::size_t b, std::size_t e) { aroon_rows(hi, lo, period, b, e, put); });
    });
    if (done > period) {
        settle(a, hi, lo, period, done);
        taken(done);
    }
    if (done == n) return Status::ok();
    return routed_candle_batch<Columns::HighLow, Step>(
        s, ColumnSpans<Columns::HighLow>{high.subspan(done), low.subspan(done)}, part(done, n - done));
}

}  // namespace

Status aroon_batch(AroonState& s, std::span<const double> high, std::span<const double> low, Rows<2> out) {
    if (s.period + 1 <= SCAN_MAX && high.size() > s.period) {
        double* y = out.data.data();
        return short_window_batch<aroon_update>(
            s, s, high, low, out,
            [y](std::size_t i, double up, double down) {
                y[2 * i] = up;
                y[2 * i + 1] = down;
            },
            [](std::size_t) {});
    }
    return routed_candle_batch<Columns::HighLow, aroon_update>(s, ColumnSpans<Columns::HighLow>{high, low}, out);
}

Status aroon_oscillator_batch(AroonOscillatorState& s, std::span<const double> high,
                              std::span<const double> low, std::span<double> out) {
    if (s.aroon.period + 1 <= SCAN_MAX && high.size() > s.aroon.period) {
        double* y = out.data();
        return short_window_batch<aroon_oscillator_update>(
            s, s.aroon, high, low, out, [y](std::size_t i, double up, double down) { y[i] = up - down; },
            [&s, y](std::size_t done) { s.last = y[done - 1]; });
    }
    return routed_candle_batch<Columns::HighLow, aroon_oscillator_update>(s,
        ColumnSpans<Columns::HighLow>{high, low}, out);
}

}  // namespace qx
