// The Chaikin oscillator's block kernel and its exact seeded recurrence, as
// bodies written once over a four-lane vector type: the scalar file runs them
// on plain arrays, the AVX2 and AVX-512 files on 256-bit registers (the
// AVX-512 file only widens the money flow pass). Every level evaluates the
// same expressions in the same order, each product rounded before its sum,
// so all of them give the same doubles.
//
// Both check their rows as they read them (low <= open, close <= high,
// |high|, |low| <= bound, 0 <= volume <= bound, as validate_ohlcv_columns),
// so valid columns are read once; the caller drops what they wrote when the
// check fails.
#pragma once
#include <cmath>
#include <cstddef>

#include "core/numeric.hpp"
#include "indicators/volume/ad_line.hpp"
#include "indicators/volume/chaikin_oscillator.hpp"

namespace qx::detail {

inline constexpr std::size_t CHAIKIN_BLOCK = 512;
// Rows ahead whose lines a loop asks for while it works: the loops are short
// bursts per block, which the hardware's own prefetch follows poorly.
inline constexpr std::size_t CHAIKIN_AHEAD = 512;

[[gnu::always_inline]] inline void chaikin_prefetch(const double* o, const double* h, const double* l, const double* c,
                                                    const double* v, std::size_t at) {
    __builtin_prefetch(o + at);
    __builtin_prefetch(h + at);
    __builtin_prefetch(l + at);
    __builtin_prefetch(c + at);
    __builtin_prefetch(v + at);
}

// One row of validate_ohlcv_columns, without branches.
[[gnu::always_inline]] inline bool chaikin_row_ok(double o, double h, double l, double c, double v, double bound) {
    return (l <= o) & (o <= h) & (l <= c) & (c <= h) & (std::fabs(h) <= bound) & (std::fabs(l) <= bound) &
           (v >= 0.0) & (v <= bound);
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
    // Lane 3 in every lane, lane 3 alone and lane 0 alone.
    static V last(V x) { return set1(x.a[3]); }
    static double lane3(V x) { return x.a[3]; }
    static double first(V x) { return x.a[0]; }
    // The money flow volumes of eight rows into lo (rows 0..3) and hi (4..7),
    // with the rows' check folded into `ok`.
    using Check = bool;
    static Check check_start() { return true; }
    static bool check_end(Check ok) { return ok; }
    static void money_flow8(const double* o, const double* h, const double* l, const double* c, const double* v,
                            double bound, Check& ok, V& lo, V& hi) {
        double m[8];
        for (int i = 0; i < 8; ++i) {
            ok &= chaikin_row_ok(o[i], h[i], l[i], c[i], v[i], bound);
            m[i] = money_flow_volume(h[i], l[i], c[i], v[i]);
        }
        lo = load(m);
        hi = load(m + 4);
    }
    // Money flow volumes of rows 0 .. n-1 into mfv, one at a time; whether
    // every row passed the check.
    static bool money_flow(const double* o, const double* h, const double* l, const double* c, const double* v,
                           std::size_t n, double bound, double* mfv) {
        bool ok = true;
        for (std::size_t i = 0; i < n; ++i) {
            ok &= chaikin_row_ok(o[i], h[i], l[i], c[i], v[i], bound);
            mfv[i] = money_flow_volume(h[i], l[i], c[i], v[i]);
        }
        return ok;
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

// The powers of q = 1 - alpha the groups use.
template <class Ops>
struct ChaikinPowers {
    typename Ops::V alpha, q, q2, p14, p58, q8;
    double q1, q8s;
    explicit ChaikinPowers(double a) {
        double p[9];
        p[1] = 1.0 - a;
        p[2] = p[1] * p[1];
        p[3] = p[1] * p[2];
        p[4] = p[2] * p[2];
        p[5] = p[1] * p[4];
        p[6] = p[2] * p[4];
        p[7] = p[3] * p[4];
        p[8] = p[4] * p[4];
        alpha = Ops::set1(a);
        q = Ops::set1(p[1]);
        q2 = Ops::set1(p[2]);
        p14 = Ops::set(p[1], p[2], p[3], p[4]);
        p58 = Ops::set(p[5], p[6], p[7], p[8]);
        q8 = Ops::set1(p[8]);
        q1 = p[1];
        q8s = p[8];
    }
};

// One average's share of a group of eight line values lo (rows 0..3) and hi
// (rows 4..7) that does not depend on the average itself: U0..U3 in u_lo,
// U4..U7 in u_hi.
template <class Ops>
[[gnu::always_inline]] inline void chaikin_group_scan(typename Ops::V lo, typename Ops::V hi,
                                                     const ChaikinPowers<Ops>& pw, typename Ops::V& u_lo,
                                                     typename Ops::V& u_hi) {
    u_lo = chaikin_decay_scan<Ops>(Ops::mul(pw.alpha, lo), pw.q, pw.q2);
    const typename Ops::V w_hi = chaikin_decay_scan<Ops>(Ops::mul(pw.alpha, hi), pw.q, pw.q2);
    u_hi = Ops::add(w_hi, Ops::mul(Ops::last(u_lo), pw.p14));
}

// The averages after rows 0..3 and 4..7 of a group from the average `a` (in
// every lane) at the group's start, and `a` moved on to the average after
// row 7, a * q^8 + U7, the value written for that row.
template <class Ops>
[[gnu::always_inline]] inline void chaikin_group_apply(typename Ops::V u_lo, typename Ops::V u_hi,
                                                      const ChaikinPowers<Ops>& pw, typename Ops::V& a,
                                                      typename Ops::V& out_lo, typename Ops::V& out_hi) {
    out_lo = Ops::add(Ops::mul(a, pw.p14), u_lo);
    out_hi = Ops::add(Ops::mul(a, pw.p58), u_hi);
    a = Ops::add(Ops::mul(a, pw.q8), Ops::last(u_hi));
}

// The exact recurrence after the prefix: the line moves by each row's money
// flow volume; a finite line advances both averages with one rounding each
// (fma of alpha and the line over the rounded product of 1 - alpha and the
// average). A non-finite line writes NaN and leaves the averages alone. The
// money flow volumes (and the row check) of eight rows at a time come from
// the level's vector pass, which runs in the idle slots of the averages'
// chain; the row check is folded in and looked at once, at the end.
template <class Ops>
[[gnu::always_inline]] inline bool chaikin_exact_rows_body(const double* o, const double* h, const double* l,
                                                           const double* c, const double* v, std::size_t m,
                                                           double* out, ChaikinCarry& st, double af, double as,
                                                           double bound) {
    const double qf = 1.0 - af, qs = 1.0 - as;
    double L = st.line, F = st.fast, S = st.slow;
    const auto row = [&](double mf, double* dst) __attribute__((always_inline)) {
        L = L + mf;
        if (!is_finite(L)) [[unlikely]] {
            *dst = NO_VALUE;
            return;
        }
        F = std::fma(af, L, qf * F);
        S = std::fma(as, L, qs * S);
        *dst = F - S;
    };
    typename Ops::Check ok = Ops::check_start();
    std::size_t i = 0;
    for (; i + 8 <= m; i += 8) {
        typename Ops::V lo, hi;
        Ops::money_flow8(o + i, h + i, l + i, c + i, v + i, bound, ok, lo, hi);
        alignas(32) double mf[8];
        Ops::store(mf, lo);
        Ops::store(mf + 4, hi);
        for (int k = 0; k < 8; ++k) row(mf[k], out + i + k);
    }
    bool good = Ops::check_end(ok);
    for (; i < m; ++i) {
        good &= chaikin_row_ok(o[i], h[i], l[i], c[i], v[i], bound);
        row(money_flow_volume(h[i], l[i], c[i], v[i]), out + i);
    }
    if (!good) return false;
    st = {L, F, S};
    return true;
}


// The accumulation/distribution line over n rows from `total`: the money
// flow volumes of eight rows at a time from the level's vector pass, added in
// order; the row check folded in. The additions' chain runs beside the reads.
template <class Ops>
[[gnu::always_inline]] inline bool adl_rows_body(const double* o, const double* h, const double* l, const double* c,
                                                 const double* v, std::size_t n, double bound, double* out,
                                                 double& total) {
    double t = total;
    typename Ops::Check ok = Ops::check_start();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        typename Ops::V lo, hi;
        Ops::money_flow8(o + i, h + i, l + i, c + i, v + i, bound, ok, lo, hi);
        alignas(32) double mf[8];
        Ops::store(mf, lo);
        Ops::store(mf + 4, hi);
        for (int k = 0; k < 8; ++k) {
            t = mf[k] + t;
            out[i + k] = t;
        }
    }
    bool good = Ops::check_end(ok);
    for (; i < n; ++i) {
        good &= chaikin_row_ok(o[i], h[i], l[i], c[i], v[i], bound);
        t = money_flow_volume(h[i], l[i], c[i], v[i]) + t;
        out[i] = t;
    }
    if (good) total = t;
    return good;
}

// The block kernel. Per block of up to 512 rows, in three passes: the first
// reads the columns (checking every row) and takes the money flow volumes and
// the line (four-row inclusive scans on the carry); the second, each
// average's share of a group of eight that does not depend on the average
// itself (long but independent from group to group); the third runs the
// averages' own chain through the groups: one multiply and one add per eight
// rows, U7 read back from the block buffer. The carry and
// the averages are plain doubles, broadcast where a group needs them. Rows
// after the last full group of the input step one at a time.
template <class Ops>
[[gnu::always_inline]] inline bool chaikin_kernel_body(const double* op, const double* h, const double* l,
                                                       const double* c, const double* v, std::size_t m, double* out,
                                                       ChaikinCarry& st, double af, double as, double bound) {
    using V = typename Ops::V;
    const ChaikinPowers<Ops> pf(af), ps(as);
    const double qf8 = pf.q8s, qs8 = ps.q8s;
    alignas(64) double line[CHAIKIN_BLOCK] = {};
    alignas(64) double uf[CHAIKIN_BLOCK] = {};
    alignas(64) double us[CHAIKIN_BLOCK] = {};
    double carry = st.line, F = st.fast, S = st.slow;
    for (std::size_t b0 = 0; b0 < m; b0 += CHAIKIN_BLOCK) {
        const std::size_t b = m - b0 < CHAIKIN_BLOCK ? m - b0 : CHAIKIN_BLOCK;
        const std::size_t g = b / 8 * 8;
        typename Ops::Check ok = Ops::check_start();
        for (std::size_t k = 0; k < g; k += 8) {
            const std::size_t r = b0 + k;
            V m_lo, m_hi;
            Ops::money_flow8(op + r, h + r, l + r, c + r, v + r, bound, ok, m_lo, m_hi);
            V t = Ops::add(m_lo, Ops::up1(m_lo));
            t = Ops::add(t, Ops::up2(t));
            Ops::store(line + k, Ops::add(Ops::set1(carry), t));
            carry = carry + Ops::lane3(t);
            t = Ops::add(m_hi, Ops::up1(m_hi));
            t = Ops::add(t, Ops::up2(t));
            Ops::store(line + k + 4, Ops::add(Ops::set1(carry), t));
            carry = carry + Ops::lane3(t);
        }
        for (std::size_t k = 0; k < g; k += 8) {
            const V lo = Ops::load(line + k), hi = Ops::load(line + k + 4);
            V u_lo, u_hi;
            chaikin_group_scan<Ops>(lo, hi, pf, u_lo, u_hi);
            Ops::store(uf + k, u_lo);
            Ops::store(uf + k + 4, u_hi);
            chaikin_group_scan<Ops>(lo, hi, ps, u_lo, u_hi);
            Ops::store(us + k, u_lo);
            Ops::store(us + k + 4, u_hi);
        }
        bool good = Ops::check_end(ok);
        for (std::size_t k = g; k < b; ++k)
            good &= chaikin_row_ok(op[b0 + k], h[b0 + k], l[b0 + k], c[b0 + k], v[b0 + k], bound);
        if (!good) return false;
        double* o = out + b0;
        for (std::size_t k = 0; k < g; k += 8) {
            const V fv = Ops::set1(F), sv = Ops::set1(S);
            const V f_lo = Ops::add(Ops::mul(fv, pf.p14), Ops::load(uf + k));
            const V f_hi = Ops::add(Ops::mul(fv, pf.p58), Ops::load(uf + k + 4));
            const V s_lo = Ops::add(Ops::mul(sv, ps.p14), Ops::load(us + k));
            const V s_hi = Ops::add(Ops::mul(sv, ps.p58), Ops::load(us + k + 4));
            Ops::store(o + k, Ops::sub(f_lo, s_lo));
            Ops::store(o + k + 4, Ops::sub(f_hi, s_hi));
            // The average after row 7, as written for that row.
            F = F * qf8 + uf[k + 7];
            S = S * qs8 + us[k + 7];
        }
        for (std::size_t k = g; k < b; ++k) {
            const std::size_t r = b0 + k;
            carry = carry + money_flow_volume(h[r], l[r], c[r], v[r]);
            F = F * pf.q1 + af * carry;
            S = S * ps.q1 + as * carry;
            o[k] = F - S;
        }
    }
    st = {carry, F, S};
    return true;
}

}  // namespace qx::detail
