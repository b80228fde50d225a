// The batch rows of the sliding least-squares window (linreg_window.hpp):
// the step's own arithmetic with the window in locals, and four segments of
// rows at a time where the window has just been rebuilt (segment_lanes.hpp).
// Each owner reads its own property of the fitted line through a `Read`:
// `read(slope, intercept)` on one row, `read.lanes(slope, intercept)` on four
// lanes, `Read::intercept` whether it needs the intercept.
#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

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
template <class Read, bool Fused>
struct RegressionLanes {
    struct Sums {
        Lanes pivot, sy, sxy;
    };
    // The residue count, for the groups that keep it.
    struct Count {
        Lanes syy, carried, floor;
    };
    using Left = Lanes;  // the deviation of a value leaving from the pivot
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
    segment::rows<Fused>(x, o, in.size(), P, K(P, n, sum_x, den, w.inv_n, read), row, resume);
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
