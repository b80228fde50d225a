// The Chaikin oscillator's block kernel and its exact seeded recurrence, as
// bodies written once over a four-lane vector type: the scalar file runs them
// on plain arrays, the AVX2 and AVX-512 files on 256-bit registers (the
// AVX-512 file only widens the money flow pass). Every level evaluates the
// same expressions in the same order, each product rounded before its sum,
// so all of them give the same doubles.
#pragma once
#include <cmath>
#include <cstddef>

#include "core/numeric.hpp"
#include "indicators/volume/ad_line.hpp"
#include "indicators/volume/chaikin_oscillator.hpp"

namespace qx::detail {

inline constexpr std::size_t CHAIKIN_BLOCK = 512;

// The exact recurrence after the prefix: the line moves by each row's money
// flow volume; a finite line advances both averages with one rounding each
// (fma of alpha and the line over the rounded product of 1 - alpha and the
// average). A non-finite line writes NaN and leaves the averages alone.
[[gnu::always_inline]] inline ChaikinCarry chaikin_exact_rows_body(const double* h, const double* l, const double* c,
                                                                   const double* v, std::size_t m, double* out,
                                                                   ChaikinCarry st, double af, double as) {
    const double qf = 1.0 - af, qs = 1.0 - as;
    double L = st.line, F = st.fast, S = st.slow;
    for (std::size_t i = 0; i < m; ++i) {
        L = L + money_flow_volume(h[i], l[i], c[i], v[i]);
        if (!is_finite(L)) [[unlikely]] {
            out[i] = NO_VALUE;
            continue;
        }
        F = std::fma(af, L, qf * F);
        S = std::fma(as, L, qs * S);
        out[i] = F - S;
    }
    return {L, F, S};
}

// Four doubles in lanes 0..3, the plain form of the vector operations the
// kernel uses.
struct ScalarLanes {
    struct V {
        double a[4];
    };
    static V load(const double* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void store(double* p, V x) {
        for (int k = 0; k < 4; ++k) p[k] = x.a[k];
    }
    static V set1(double x) { return {{x, x, x, x}}; }
    static V set(double a0, double a1, double a2, double a3) { return {{a0, a1, a2, a3}}; }
    static V add(V x, V y) { return {{x.a[0] + y.a[0], x.a[1] + y.a[1], x.a[2] + y.a[2], x.a[3] + y.a[3]}}; }
    static V sub(V x, V y) { return {{x.a[0] - y.a[0], x.a[1] - y.a[1], x.a[2] - y.a[2], x.a[3] - y.a[3]}}; }
    static V mul(V x, V y) { return {{x.a[0] * y.a[0], x.a[1] * y.a[1], x.a[2] * y.a[2], x.a[3] * y.a[3]}}; }
    // Lanes moved up by one (two), zeros entering at the bottom.
    static V up1(V x) { return {{0.0, x.a[0], x.a[1], x.a[2]}}; }
    static V up2(V x) { return {{0.0, 0.0, x.a[0], x.a[1]}}; }
    static double lane3(V x) { return x.a[3]; }
    // Money flow volumes of rows 0 .. n-1 into mfv, one at a time.
    static void money_flow(const double* h, const double* l, const double* c, const double* v, std::size_t n,
                           double* mfv) {
        for (std::size_t i = 0; i < n; ++i) mfv[i] = money_flow_volume(h[i], l[i], c[i], v[i]);
    }
};

// The inclusive scan of u with its geometric decay: u + up1(u) * q, then
// that plus up2 of it times q^2.
template <class Ops>
[[gnu::always_inline]] inline typename Ops::V chaikin_decay_scan(typename Ops::V u, typename Ops::V q,
                                                                typename Ops::V q2) {
    u = Ops::add(u, Ops::mul(Ops::up1(u), q));
    return Ops::add(u, Ops::mul(Ops::up2(u), q2));
}

// One average over a group of eight line values lo (rows 0..3) and hi (rows
// 4..7) from its value a0 at the group's start: the averages after rows 0..3
// and 4..7. `p14` holds q^1..q^4, `p58` q^5..q^8.
template <class Ops>
[[gnu::always_inline]] inline void chaikin_group_average(typename Ops::V lo, typename Ops::V hi, double a0, double alpha,
                                                        typename Ops::V q, typename Ops::V q2, typename Ops::V p14,
                                                        typename Ops::V p58, typename Ops::V& out_lo,
                                                        typename Ops::V& out_hi) {
    using V = typename Ops::V;
    const V va = Ops::set1(alpha);
    const V u_lo = chaikin_decay_scan<Ops>(Ops::mul(va, lo), q, q2);
    const V w_hi = chaikin_decay_scan<Ops>(Ops::mul(va, hi), q, q2);
    const V u_hi = Ops::add(w_hi, Ops::mul(Ops::set1(Ops::lane3(u_lo)), p14));
    const V start = Ops::set1(a0);
    out_lo = Ops::add(Ops::mul(start, p14), u_lo);
    out_hi = Ops::add(Ops::mul(start, p58), u_hi);
}

template <class Ops>
[[gnu::always_inline]] inline ChaikinCarry chaikin_kernel_body(const double* h, const double* l, const double* c,
                                                               const double* v, std::size_t m, double* out,
                                                               ChaikinCarry st, double af, double as) {
    using V = typename Ops::V;
    double pf[9], ps[9];
    pf[1] = 1.0 - af;
    ps[1] = 1.0 - as;
    for (double* p : {pf, ps}) {
        p[2] = p[1] * p[1];
        p[3] = p[1] * p[2];
        p[4] = p[2] * p[2];
        p[5] = p[1] * p[4];
        p[6] = p[2] * p[4];
        p[7] = p[3] * p[4];
        p[8] = p[4] * p[4];
    }
    const V qf = Ops::set1(pf[1]), q2f = Ops::set1(pf[2]), qs = Ops::set1(ps[1]), q2s = Ops::set1(ps[2]);
    const V f14 = Ops::set(pf[1], pf[2], pf[3], pf[4]), f58 = Ops::set(pf[5], pf[6], pf[7], pf[8]);
    const V s14 = Ops::set(ps[1], ps[2], ps[3], ps[4]), s58 = Ops::set(ps[5], ps[6], ps[7], ps[8]);

    alignas(64) double mfv[CHAIKIN_BLOCK] = {};
    alignas(64) double line[CHAIKIN_BLOCK] = {};
    double carry = st.line, F = st.fast, S = st.slow;
    for (std::size_t b0 = 0; b0 < m; b0 += CHAIKIN_BLOCK) {
        const std::size_t b = m - b0 < CHAIKIN_BLOCK ? m - b0 : CHAIKIN_BLOCK;
        const std::size_t g = b / 8 * 8;
        Ops::money_flow(h + b0, l + b0, c + b0, v + b0, b, mfv);
        // The line: inclusive scans of four rows on the carry.
        for (std::size_t k = 0; k < g; k += 4) {
            const V x = Ops::load(mfv + k);
            V t = Ops::add(x, Ops::up1(x));
            t = Ops::add(t, Ops::up2(t));
            Ops::store(line + k, Ops::add(Ops::set1(carry), t));
            carry = carry + Ops::lane3(t);
        }
        for (std::size_t k = g; k < b; ++k) {
            carry = carry + mfv[k];
            line[k] = carry;
        }
        // Both averages, eight rows a group.
        double* o = out + b0;
        for (std::size_t k = 0; k < g; k += 8) {
            const V lo = Ops::load(line + k), hi = Ops::load(line + k + 4);
            V f_lo, f_hi, s_lo, s_hi;
            chaikin_group_average<Ops>(lo, hi, F, af, qf, q2f, f14, f58, f_lo, f_hi);
            chaikin_group_average<Ops>(lo, hi, S, as, qs, q2s, s14, s58, s_lo, s_hi);
            Ops::store(o + k, Ops::sub(f_lo, s_lo));
            Ops::store(o + k + 4, Ops::sub(f_hi, s_hi));
            F = Ops::lane3(f_hi);
            S = Ops::lane3(s_hi);
        }
        for (std::size_t k = g; k < b; ++k) {
            const double x = line[k];
            F = F * pf[1] + af * x;
            S = S * ps[1] + as * x;
            o[k] = F - S;
        }
    }
    return {carry, F, S};
}

}  // namespace qx::detail
