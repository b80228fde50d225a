// The batch rows of the sliding least-squares window (linreg_window.hpp):
// the step's own arithmetic with the window in locals, and four segments of
// rows at a time where the window has just been rebuilt (segment_lanes.hpp),
// the rebuilds of the groups ahead carried beside a group's rows.
// Each owner reads its own property of the fitted line through a `Read`:
// `read(slope, intercept)` on one row, `read.lanes(slope, intercept)` on four
// lanes, `Read::intercept` whether it needs the intercept.
#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/running_sum.hpp"
#include "indicators/base/linreg_window.hpp"
#include "indicators/base/segment_lanes.hpp"
#include "indicators/base/window_ring.hpp"

// Lanes pass only between functions inlined into one another; the note on
// the calling convention of 32-byte vectors concerns calls never made.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace qx {
namespace linreg_rows {

using segment::Lanes;

// The fitted line's value at a point, on one row and on four lanes (the
// same arithmetic). `intercept` says whether a read-out reads the intercept
// (the slope alone needs one division, not two).
struct FittedAt {  // a + b * m: m = n - 1 (the newest point) or n (the forecast)
    double m;
    Lanes m_lanes;  // m in every lane, formed once
    static constexpr bool intercept = true;
    explicit FittedAt(double at) : m(at), m_lanes(segment::broadcast(at)) {}
    double operator()(double b, double a) const { return m * b + a; }
    [[gnu::always_inline]] Lanes lanes(Lanes b, Lanes a) const { return m_lanes * b + a; }
};

// The regression window on four segments at once (segment_lanes.hpp): the
// rebuild of linreg_recentre, the push of linreg_push on a full window (with
// or without its count and test of the residue carried) and the read-out of
// linreg_fit, lane by lane.
template <class ReadOut, bool Fused>
struct RegressionLanes {
    using Read = ReadOut;
    struct Sums {
        Lanes pivot, sy, sxy;
    };
    // The residue count, for the groups that keep it.
    struct Count {
        Lanes syy, carried, floor;
    };
    using Left = Lanes;  // the deviation of a value leaving from the pivot
    static constexpr bool fused = Fused;
    std::size_t P;
    Lanes n, last, sum_x, den;  // n, n - 1 (the newest position), and the constants of the fit
    Lanes inv_n;                // 1 / n, for the residue test
    Read read_out;
    // The positions t of the rebuild in every lane, for windows up to
    // POSITIONS long: loaded, they leave the adder to the sums.
    static constexpr std::size_t POSITIONS = segment::GATHERED_MAX;
    Lanes positions[POSITIONS];

    RegressionLanes(std::size_t p, double nd, double sx, double d, double inv, Read r)
        : P(p), n(segment::broadcast(nd)), last(segment::broadcast(nd + -1.0)), sum_x(segment::broadcast(sx)),
          den(segment::broadcast(d)), inv_n(segment::broadcast(inv)), read_out(r) {
        for (std::size_t t = 0; t < P && t < POSITIONS; ++t) positions[t] = segment::broadcast(static_cast<double>(t));
    }

    template <class At, class Keep>
    [[gnu::always_inline]] Sums rebuild(At at, Lanes mean, Keep keep, segment::Deviations& dev,
                                        std::size_t head) const {
        Lanes a = segment::broadcast(0.0), b = a, c = a;
        // The positions 0 .. P - 1 from the table where it reaches, else
        // counted up (the same doubles).
        const auto sums = [&](auto position) {
            const auto add = [&](std::size_t t) {
                const Lanes e = at(t) - mean;
                keep(t, e);
                a = a + e;
                b = b + position(t) * e;
                // Only a bound: the count recomputes the rebuild's own.
                if constexpr (Fused)
                    c = __builtin_ia32_vfmaddpd256(e, e, c);
                else
                    c = c + e * e;
            };
            std::size_t t = 0;
            for (; t < head; ++t) add(t);
            dev.head_sum = a, dev.head_sq = c;
            for (; t < P; ++t) add(t);
        };
        if (P <= POSITIONS) {
            sums([&](std::size_t t) { return positions[t]; });
        } else {
            Lanes j = segment::broadcast(0.0);
            sums([&](std::size_t) {
                const Lanes here = j;
                j = j + segment::broadcast(1.0);
                return here;
            });
        }
        dev.pivot = mean, dev.sum = a, dev.sq = c;
        return {mean, a, b};
    }
    // The count of linreg_recentre's take: its sum of squares, carried, and
    // the floor of its pivot.
    template <class At>
    [[gnu::always_inline]] Count count(const Sums& s, At at) const {
        Lanes c = segment::broadcast(0.0);
        for (std::size_t t = 0; t < P; ++t) {
            const Lanes e = at(t) - s.pivot;
            c = c + e * e;
        }
        const Lanes q = segment::broadcast(0x1p-50) * s.pivot;
        return {c, c, n * (q * q + segment::broadcast(DBL_MIN))};
    }
    [[gnu::always_inline]] Left leaving(const Sums& s, Lanes gone) const { return gone - s.pivot; }
    [[gnu::always_inline]] void step(Sums& s, Left d0, Lanes in) const {
        s.sxy = (s.sxy - s.sy) + d0;
        s.sy = s.sy - d0;
        const Lanes d = in - s.pivot;
        s.sy = s.sy + d;
        s.sxy = last * d + s.sxy;
    }
    [[gnu::always_inline]] void counted_step(Sums& s, Count& c, Left d0, Lanes in) const {
        const Lanes gone2 = d0 * d0;
        s.sxy = (s.sxy - s.sy) + d0;
        s.sy = s.sy - d0;
        c.syy = c.syy - gone2;
        const Lanes d = in - s.pivot;
        s.sy = s.sy + d;
        s.sxy = last * d + s.sxy;
        c.syy = d * d + c.syy;
        c.carried = c.carried + (gone2 + d * d);
    }
    // linreg_owes_residue in each lane.
    [[gnu::always_inline]] segment::Mask owes(const Sums& s, const Count& c) const {
        const Lanes central = c.syy - s.sy * s.sy * inv_n;
        return c.carried > segment::broadcast(RESIDUE_OWED) * (central + c.floor);
    }
    [[gnu::always_inline]] Lanes read(const Sums& s, Lanes) const {
        const Lanes slope = (s.sxy * n - sum_x * s.sy) / den;
        if constexpr (Read::intercept) {
            const Lanes intercept = s.pivot + (s.sy - sum_x * slope) / n;
            return read_out.lanes(slope, intercept);
        } else {
            return read_out.lanes(slope, slope);
        }
    }
};

// ---------------------------------------------------------------- groups in a pipeline
//
// The rows of a group wait on the divider (two divisions a row), while its
// rebuild waits on chains of additions (the window's total, then the sums
// about its mean), each as long as the window, that use no division. One
// after the other, the rebuild's chains leave the divider idle for a good
// share of every group. So here a group's rows carry, row by row, the work
// of the two groups after it: the sums about the mean of the next group
// (whose total and mean are known) and the gathering and total of the one
// after that. Each lane's chains still add their terms oldest first from
// 0.0, as segment::groups and the step do: only the interleaving of
// independent work changes, so every row keeps its bits.
// A read-out of the slope alone divides once a row, which leaves the divider
// too little idle time to hide the gathering in: there the group after next
// is gathered in a pass of its own before the rows, four values of each
// lane at a time.
//
// The residue judgement of a group (segment_lanes.hpp) reads the next
// group's rebuild, which is ready once the group's rows have run: so the
// rows run uncounted and are judged right after, and a group that fails is
// run again, counting. After a failure among the last eight judgements a
// group is judged before its rows, the next group's sums formed first. The
// end of the stretch is judged from the values the fourth lane takes in, as
// there. Windows shorter than segment::SPREAD_LEAST, which always count, and
// windows too long to gather take segment::groups.

// The stages a group's rows carry, for windows of P values (P <= GATHERED_MAX):
// the total of a window being gathered, and the sums about the mean of one
// gathered already.
template <class K>
struct RegressionStages {
    using Lanes = segment::Lanes;
    // Value t of each lane's window, and in `lane[4]` value t of the window
    // after the fourth's (the first lane's of the next group): lanes 1 .. 4,
    // read as one, are the values the rows take in at t + 1. A line of the
    // cache each, so that read never straddles two.
    struct alignas(64) Gathered {
        double lane[8];
        [[gnu::always_inline]] Lanes four() const { return *reinterpret_cast<const Lanes*>(lane); }
        [[gnu::always_inline]] Lanes entering() const {
            Lanes v;
            __builtin_memcpy(&v, lane + 1, sizeof v);
            return v;
        }
    };
    struct Gathering {  // the window x[w ..] of each lane gathered into `window` up to `next`, its total
        const double* w;
        Gathered* window;
        Lanes total;
        std::size_t next;
    };
    struct Summing {  // the sums about `mean` of a gathered window, its deviations kept in `left`
        const Gathered* window;
        Lanes* left;
        Lanes mean, a, b, c;
        segment::Deviations dev;
    };
};

// The Sums and the Spread of a group from its gathered window's deviations.
template <class K>
[[gnu::always_inline]] inline void finish_summing(typename RegressionStages<K>::Summing& m,
                                                  const segment::SpreadScale& scale, typename K::Sums& s,
                                                  segment::Spread& spread) {
    m.dev.pivot = m.mean, m.dev.sum = m.a, m.dev.sq = m.c;
    s = {m.mean, m.a, m.b};
    spread = scale.of(m.dev);
}

template <class K>
[[gnu::always_inline]] inline std::size_t pipelined_groups(const double* x, double* o, std::size_t r, std::size_t e,
                                                           std::size_t P, const K& k, typename K::Sums& last,
                                                           std::size_t& stranding, unsigned& failed_out) {
    using segment::Lanes;
    using segment::Mask;
    using segment::broadcast;
    using segment::strided;
    using Stages = RegressionStages<K>;
    using Gathered = typename Stages::Gathered;
    // The judgements' record in a local, put back on every way out.
    unsigned failed = failed_out;
    constexpr std::size_t G = segment::GATHERED_MAX;
    // Three windows (each with a line before its first, which the gathering
    // of its first value writes the fifth lane of) and two sets of
    // deviations, none a multiple of 4 KiB apart: such a stride would let the
    // stores of one stage look, by their low address bits, like the loads of
    // another.
    Gathered gathered[3 * (G + 3)];
    Lanes buffers[2 * (G + 1)];
    const std::size_t stride = P + 1;
    const std::size_t lines = (P + 2) % 32 == 0 ? P + 3 : P + 2;
    const segment::SpreadScale scale(P);
    const std::size_t head = P / 2;
    const Lanes count_p = broadcast(static_cast<double>(P));
    // Group g's lane L has the window x[r_g + L*P - P + 1 .. r_g + L*P].
    const auto window_start = [&](std::size_t rg) { return x + rg + 1 - P; };
    // The next term of a gathering, and the next two (two values of each
    // lane at a time, loaded in pairs and interleaved; the one left where
    // only one is): the total adds them in order.
    // The fifth lane of value t - 1 is read with value t (the row's own
    // value of the fourth lane, x[r_g + 3P + t]: never past the group), so
    // value P - 1's is never read.
    const auto gather_one = [&](typename Stages::Gathering& g) {
        const Lanes v = strided(g.w + g.next, P);
        *reinterpret_cast<Lanes*>(g.window[g.next].lane) = v;
        g.window[g.next - 1].lane[4] = g.w[g.next + 4 * P - 1];
        g.total = g.total + v;
        g.next += 1;
    };
    // A whole window: four values of each lane at a time, loaded as rows of
    // four and transposed (the last one to three one by one); the total adds
    // them in order. The fifth lane's values are copied as they are.
    const auto gather_all = [&](typename Stages::Gathering& g) {
        for (; g.next + 4 <= P; g.next += 4) {
            const double* p = g.w + g.next;
            Lanes r0, r1, r2, r3;
            __builtin_memcpy(&r0, p, sizeof r0);
            __builtin_memcpy(&r1, p + P, sizeof r1);
            __builtin_memcpy(&r2, p + 2 * P, sizeof r2);
            __builtin_memcpy(&r3, p + 3 * P, sizeof r3);
            const Lanes u0 = __builtin_shuffle(r0, r1, Mask{0, 4, 2, 6});
            const Lanes u1 = __builtin_shuffle(r0, r1, Mask{1, 5, 3, 7});
            const Lanes u2 = __builtin_shuffle(r2, r3, Mask{0, 4, 2, 6});
            const Lanes u3 = __builtin_shuffle(r2, r3, Mask{1, 5, 3, 7});
            const Lanes v0 = __builtin_shuffle(u0, u2, Mask{0, 1, 4, 5});
            const Lanes v1 = __builtin_shuffle(u1, u3, Mask{0, 1, 4, 5});
            const Lanes v2 = __builtin_shuffle(u0, u2, Mask{2, 3, 6, 7});
            const Lanes v3 = __builtin_shuffle(u1, u3, Mask{2, 3, 6, 7});
            Gathered* const at = g.window + g.next;
            *reinterpret_cast<Lanes*>(at[0].lane) = v0;
            *reinterpret_cast<Lanes*>(at[1].lane) = v1;
            *reinterpret_cast<Lanes*>(at[2].lane) = v2;
            *reinterpret_cast<Lanes*>(at[3].lane) = v3;
            g.total = g.total + v0;
            g.total = g.total + v1;
            g.total = g.total + v2;
            g.total = g.total + v3;
            const double* fifth = p + 4 * P - 1;
            at[-1].lane[4] = fifth[0], at[0].lane[4] = fifth[1], at[1].lane[4] = fifth[2], at[2].lane[4] = fifth[3];
        }
        while (g.next < P) gather_one(g);
    };
    const auto sum_term = [&](typename Stages::Summing& m, std::size_t t) __attribute__((always_inline)) {
        const Lanes d = m.window[t].four() - m.mean;
        m.left[t] = d;
        // The rebuild's terms, as RegressionLanes::rebuild adds them.
        m.a = m.a + d;
        m.b = m.b + k.positions[t] * d;
        if constexpr (K::fused)
            m.c = __builtin_ia32_vfmaddpd256(d, d, m.c);
        else
            m.c = m.c + d * d;
    };
    // The first `head` terms summed: the sums of the first part.
    const auto head_summed = [](typename Stages::Summing& m) { m.dev.head_sum = m.a, m.dev.head_sq = m.c; };
    const auto sum_all = [&](typename Stages::Summing& m) {
        for (std::size_t t = 0; t < P; ++t) {
            sum_term(m, t);
            if (t + 1 == head) head_summed(m);
        }
    };
    const auto start_gathering = [&](std::size_t rg, Gathered* window) {
        return typename Stages::Gathering{window_start(rg), window, broadcast(0.0), 0};
    };
    const auto start_summing = [&](const Gathered* win, Lanes total, Lanes* left) {
        const Lanes mean = segment::pivot_of(total / count_p, [&](std::size_t t) { return win[t].four(); }, P);
        typename Stages::Summing m{win, left, mean, broadcast(0.0), broadcast(0.0), broadcast(0.0), {}};
        return m;
    };

    // The group at r: its window gathered and summed, its sums and spread.
    Gathered* wc = gathered + 1;
    Gathered* wb = gathered + 1 + lines;
    Gathered* wa = gathered + 1 + 2 * lines;
    Lanes* lc = buffers;
    Lanes* lb = buffers + stride;
    // The sums and spreads of this group and the next, by turns.
    typename K::Sums sums[2];
    segment::Spread spreads[2];
    unsigned here = 0;
    {
        auto g = start_gathering(r, wc);
        gather_all(g);
        auto m = start_summing(wc, g.total, lc);
        sum_all(m);
        finish_summing<K>(m, scale, sums[0], spreads[0]);
    }
    // The group after it gathered (when there is one): its total.
    Lanes total_b = broadcast(0.0);
    if (e - r >= 8 * P) {
        auto g = start_gathering(r + 4 * P, wb);
        gather_all(g);
        total_b = g.total;
    }
    while (e - r >= 4 * P) {
        const bool has_b = e - r >= 8 * P, has_a = e - r >= 12 * P;
        const typename K::Sums& sc = sums[here];
        const segment::Spread& spc = spreads[here];
        typename K::Sums& sb = sums[here ^ 1u];
        segment::Spread& spb = spreads[here ^ 1u];
        typename Stages::Summing mb{};
        typename Stages::Gathering ga{};
        if (has_b) mb = start_summing(wb, total_b, lb);
        if (has_a) ga = start_gathering(r + 8 * P, wa);
        const bool later = failed == 0;
        bool counting = false;
        if (!later) {
            // Judged before the rows: the next group's sums first.
            if (has_b) {
                sum_all(mb);
                finish_summing<K>(mb, scale, sb, spb);
            }
            const bool cleared =
                scale.clear_lanes(spc, has_b ? spb : scale.entering(x + r + 3 * P + 1, P, spc.pivot[3])) == 15;
            failed = (failed << 1 | (cleared ? 0u : 1u)) & 0xffu;
            counting = !cleared;
        }
        const double* in = x + r;
        double* out = o + r;
        const Gathered* win = wc;
        const Lanes* lft = lc;
        const auto at = [&](std::size_t t) { return win[t].four(); };
        Mask quiet = {-1, -1, -1, -1};
        Mask owing = {0, 0, 0, 0};
        typename K::Sums s = sc;
        // The rows with the work of the stages beside them: `sum(t)` and
        // `one()` beside row t, `mid()` once `sum` has run for t < head.
        const auto run = [&](auto counted, auto sum, auto one, auto mid) __attribute__((always_inline)) {
            constexpr bool Counted = decltype(counted)::value;
            [[maybe_unused]] auto count = segment::count_when<Counted>(k, s, at);
            sum(0);
            one();
            Lanes v = k.read(s, strided(in, P));
            out[0] = v[0], out[P] = v[1], out[2 * P] = v[2], out[3 * P] = v[3];
            const Lanes ratio = broadcast(DWARF_RATIO);
            const auto row = [&](std::size_t t) __attribute__((always_inline)) {
                // Lane L's row value is lane L + 1's window value t - 1 (the
                // fifth lane's for the fourth), gathered with the window.
                const Lanes now = win[t - 1].entering();
                const Lanes gone = win[t - 1].four(), kept = win[t].four();
                if constexpr (Counted)
                    k.counted_step(s, count, lft[t - 1], now);
                else
                    k.step(s, lft[t - 1], now);
                quiet &= segment::magnitude(gone - now) <= ratio * segment::magnitude(kept - now);
                if constexpr (Counted) owing |= k.owes(s, count);
                v = k.read(s, now);
                out[t] = v[0], out[t + P] = v[1], out[t + 2 * P] = v[2], out[t + 3 * P] = v[3];
            };
            const auto rows_to = [&](std::size_t& t, std::size_t end) __attribute__((always_inline)) {
                for (; t < end; ++t) {
                    sum(t);
                    one();
                    row(t);
                }
            };
            std::size_t t = 1;
            rows_to(t, head);
            mid();
            rows_to(t, P);
        };
        const auto none = [](std::size_t) {};
        const auto nothing = [] {};
        if (later) {
            const auto sum = [&](std::size_t t) { sum_term(mb, t); };
            const auto mid = [&] { head_summed(mb); };
            if (has_b && has_a && !K::Read::intercept) {
                // One division a row leaves the divider less idle time than
                // the gathering's loads and shuffles take: a pass of its own.
                gather_all(ga);
                run(std::false_type{}, sum, nothing, mid);
            } else if (has_b && has_a)
                run(std::false_type{}, sum, [&] { gather_one(ga); }, mid);
            else if (has_b)
                run(std::false_type{}, sum, nothing, mid);
            else
                run(std::false_type{}, none, nothing, nothing);
            if (has_b) finish_summing<K>(mb, scale, sb, spb);
        } else {
            if (has_a) gather_all(ga);
            if (counting)
                run(std::true_type{}, none, nothing, nothing);
            else
                run(std::false_type{}, none, nothing, nothing);
        }
        // A row whose value leaving strands the pivot: the group goes to the
        // step from its first row.
        if (!segment::all_of(quiet)) [[unlikely]] {
            const std::size_t j = first_stranding(x, r + 1, r + 4 * P, P);
            if (j < r + 4 * P) {
                stranding = j;
                failed_out = failed;
                return r;
            }
        }
        if (later) {
            const bool cleared =
                scale.clear_lanes(spc, has_b ? spb : scale.entering(x + r + 3 * P + 1, P, spc.pivot[3])) == 15;
            failed = (failed << 1 | (cleared ? 0u : 1u)) & 0xffu;
            if (!cleared) [[unlikely]] {
                // The rows may owe: run them again, counting.
                s = sc;
                run(std::true_type{}, none, nothing, nothing);
            }
        }
        // A group whose sums owe somewhere is left to the step as a whole
        // (which rebuilds where they owe): its rows up to the group's end.
        if (segment::any_of(owing)) [[unlikely]] {
            stranding = r + 4 * P - 1;
            failed_out = failed;
            return r;
        }
        last = s;
        r += 4 * P;
        if (!has_b) break;
        // The next group becomes this one, the one gathered the next.
        here ^= 1u;
        Gathered* const w_done = wc;
        wc = wb, wb = wa, wa = w_done;
        std::swap(lc, lb);
        total_b = ga.total;
    }
    failed_out = failed;
    return r;
}

template <class K>
[[gnu::noinline, gnu::flatten, gnu::target("avx2,fma")]] std::size_t pipelined_groups_fused(
    const double* x, double* o, std::size_t r, std::size_t e, std::size_t P, const K& k, typename K::Sums& last,
    std::size_t& stranding, unsigned& failed) {
    return pipelined_groups(x, o, r, e, P, k, last, stranding, failed);
}
template <class K>
[[gnu::noinline, gnu::flatten]] std::size_t pipelined_groups_plain(const double* x, double* o, std::size_t r,
                                                                  std::size_t e, std::size_t P, const K& k,
                                                                  typename K::Sums& last, std::size_t& stranding,
                                                                  unsigned& failed) {
    return pipelined_groups(x, o, r, e, P, k, last, stranding, failed);
}

// segment::rows with the pipelined groups where they apply.
template <bool Fused, class K, class Row, class Resume>
[[gnu::always_inline]] inline void segment_rows(const double* x, double* o, std::size_t len, std::size_t P,
                                                const K& k, Row&& row, Resume&& resume) {
    const bool piped = P >= segment::SPREAD_LEAST && P <= segment::GATHERED_MAX;
    segment::rows_with<Fused>(
        x, o, len, P, k, row, resume,
        [piped](const double* xs, double* os, std::size_t i, std::size_t e, std::size_t n, const K& kk,
                typename K::Sums& last, std::size_t& stranding, unsigned& failed) {
            if constexpr (Fused)
                return piped ? pipelined_groups_fused(xs, os, i, e, n, kk, last, stranding, failed)
                       : n <= segment::GATHERED_MAX
                           ? segment::groups_fused<true>(xs, os, i, e, n, kk, last, stranding, failed)
                           : segment::groups_fused<false>(xs, os, i, e, n, kk, last, stranding, failed);
            else
                return piped ? pipelined_groups_plain(xs, os, i, e, n, kk, last, stranding, failed)
                       : n <= segment::GATHERED_MAX
                           ? segment::groups_plain<true>(xs, os, i, e, n, kk, last, stranding, failed)
                           : segment::groups_plain<false>(xs, os, i, e, n, kk, last, stranding, failed);
        });
}

// The batch of the window steps with the sums, the pivot and the counter held
// in locals for the length of the loop: the same operations in the same order
// as linreg_push, then the read-out once the window is full; where the window
// has just been rebuilt from finite rows of the input, four segments of rows
// at a time (RegressionLanes), up to a row whose push strands the pivot or
// owes the residue. The record is written back at the end.
template <class Read, bool Fused>
void regression_rows(LinRegWindow& w, std::span<const double> in, std::span<double> out, Read read) {
    require_same_length(in.size(), out.size());
    WindowRing<double>& ring = w.values;
    const std::uint64_t period = w.period;
    const double n = static_cast<double>(period);
    const double sum_x = w.sum_x, den = w.denominator;
    bool has_pivot = w.pivot.has_value();
    double pivot = has_pivot ? *w.pivot : 0.0;
    double sy = w.sum_y, sxy = w.sum_xy, syy = w.sum_yy, carried = w.carried, floor = w.floor;
    std::uint64_t since = w.since_recentre;
    const auto take = [&](const LinRegSums& r) {
        pivot = r.pivot;
        sy = r.sum_y;
        sxy = r.sum_xy;
        syy = r.sum_yy;
        carried = r.sum_yy;
        floor = residue_floor(r.pivot, n);
    };
    const double* x = in.data();
    double* o = out.data();
    const auto row = [&](std::size_t k) {
        const double v = x[k];
        if (!is_finite(v)) {
            o[k] = NO_VALUE;
            return false;
        }
        double left;
        const bool left_one = ring.push(v, left);
        double gone2 = 0.0;
        if (left_one) {
            const double d0 = left - pivot;
            gone2 = d0 * d0;
            sxy = (sxy - sy) + d0;
            sy = sy - d0;
            syy = syy - gone2;
        }
        const double i = static_cast<double>(ring.size() - 1);
        if (!has_pivot) {
            pivot = v;
            has_pivot = true;
            floor = residue_floor(v, n);
        }
        const double d = v - pivot;
        sy = sy + d;
        sxy = i * d + sxy;
        syy = d * d + syy;
        carried = carried + (gone2 + d * d);
        since += 1;
        bool rebuilt = false;
        if (since >= period) {
            take(detail::linreg_sums_about_mean(ring));
            since = 0;
            rebuilt = true;
        } else if (left_one) {
            if (may_strand_pivot(left, v, ring.oldest())) [[unlikely]] {
                if (const auto r = detail::linreg_sums_if_stranded(left, v, ring.view())) take(*r);
            }
            if (linreg_owes_residue(carried, sy, syy, w.inv_n, floor)) [[unlikely]]
                take(detail::linreg_sums_for_residue(ring.view()));
        }
        if (ring.size() != period) {
            o[k] = NO_VALUE;
            return false;
        }
        const double slope = (sxy * n - sum_x * sy) / den;
        if constexpr (Read::intercept) {
            const double intercept = pivot + (sy - sum_x * slope) / n;
            o[k] = read(slope, intercept);
        } else {
            o[k] = read(slope, slope);
        }
        return rebuilt;
    };
    using K = RegressionLanes<Read, Fused>;
    const std::size_t P = static_cast<std::size_t>(period);
    const auto resume = [&](const typename K::Sums& last, std::size_t r) {
        pivot = last.pivot[3];
        sy = last.sy[3];
        sxy = last.sxy[3];
        // The residue count of the fourth lane's segment (the rows r - P ..
        // r - 1, rebuilt over x[r - 2P + 1 .. r - P]) as the step keeps it.
        const double* seg = x + (r - 2 * P + 1);
        syy = 0.0;
        for (std::size_t t = 0; t < P; ++t) {
            const double d = seg[t] - pivot;
            syy = syy + d * d;
        }
        carried = syy;
        for (std::size_t t = 1; t < P; ++t) {
            const double d0 = seg[t - 1] - pivot;
            const double gone2 = d0 * d0;
            syy = syy - gone2;
            const double d = seg[P - 1 + t] - pivot;
            syy = d * d + syy;
            carried = carried + (gone2 + d * d);
        }
        floor = residue_floor(pivot, n);
        since = period - 1;
        for (std::size_t k = r - P; k < r; ++k) ring.push(x[k]);
    };
    // The lanes stop short of a row whose push strands the pivot or owes the
    // residue; the step takes that row.
    segment_rows<Fused>(x, o, in.size(), P, K(P, n, sum_x, den, w.inv_n, read), row, resume);
    if (has_pivot) w.pivot = pivot;
    w.sum_y = sy;
    w.sum_xy = sxy;
    w.sum_yy = syy;
    w.carried = carried;
    w.floor = floor;
    w.since_recentre = since;
}

// The batch on the copy for this processor.
template <class Read>
void regression_batch(LinRegWindow& w, std::span<const double> in, std::span<double> out, Read read) {
    segment::run_route([&](auto fused) { regression_rows<Read, decltype(fused)::value>(w, in, out, read); });
}

}  // namespace linreg_rows
}  // namespace qx

#pragma GCC diagnostic pop
