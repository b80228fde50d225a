/*
 * Builds the Wilder directional-movement states and runs them over high, low and close columns.
 * Each batch gives phased_hlc_batch the streaming step, an is_ready predicate and a steady loop.
 * Each steady loop copies the seeded sums and previous candle into locals, steps them row by row
 * and writes them back. ADX and ADXR nest a DxState, so dx_state_new's period check validates them
 * too.
 */
#include "indicators/trend/directional_movement.hpp"

#include "core/period.hpp"
#include "indicators/trend/local_column_batch.hpp"

namespace qx {

namespace {

// The Wilder-smoothed states: the period and its double for the smoothing.
template <class S>
Result<S> wilder_state_new(std::uint64_t period) {
    // check_period is the only check. n keeps the period as a double, so each wilder_step divides
    // by it without converting.
    if (auto e = check_period(period)) return *e;
    S s;
    s.period = period;
    s.n = static_cast<double>(period);
    return s;
}

}  // namespace

Result<DirectionalMovementState> directional_movement_state_new(std::uint64_t period) {
    return wilder_state_new<DirectionalMovementState>(period);
}

Result<DirectionalIndexState> directional_index_state_new(std::uint64_t period) {
    return wilder_state_new<DirectionalIndexState>(period);
}

Result<DxState> dx_state_new(std::uint64_t period) { return wilder_state_new<DxState>(period); }

Result<AdxState> adx_state_new(std::uint64_t period) {
    // The DX state gets the same period, so a bad period fails here with dx_state_new's error.
    auto dx = dx_state_new(period);
    if (!dx) return dx.error();
    AdxState s;
    s.dx = std::move(dx).value();
    s.period = period;
    return s;
}

Result<AdxrState> adxr_state_new(std::uint64_t period) {
    auto adx = adx_state_new(period);
    if (!adx) return adx.error();
    AdxrState s;
    s.adx = std::move(adx).value();
    // The ring holds period ADX values, and ADXR pairs the oldest with the newest. With period 14,
    // the pair spans 13 rows, and the first ADXR comes at 2 * 14 + 13 = 41 candles, the 3 * period
    // - 1 warm-up.
    s.adx_ring = WindowRing<double>(period);
    s.period = period;
    return s;
}

// The batches run the step until the smoothed sums exist and then loops of
// their own over the seeded sums in locals: the same operations in the same
// order as the step, without its seeding branches and optional fields.

namespace {

// The seeded Wilder sums and the previous candle of a DX-like state, in locals.
struct DxRun {
    // ph, pl and pc are the previous candle; sp, sm and st are the Wilder sums of +DM, -DM and
    // true range; n is the period.
    double ph, pl, pc, sp, sm, st, n;

    // Dereferences all three sums without a check. It may only be built once they are seeded, and
    // dx_indicators seeds all three together.
    explicit DxRun(const DxState& s)
        : ph(s.prev.high), pl(s.prev.low), pc(s.prev.close), sp(*s.smoothed_plus_dm),
          sm(*s.smoothed_minus_dm), st(*s.smoothed_tr), n(s.n) {}
    // One candle: the new (+DI, -DI).
    [[gnu::always_inline]] std::pair<double, double> step(double h, double l, double c) {
        // The movement reads the previous high and low, and the true range reads the previous
        // close. The previous candle is replaced only after both are computed, as in
        // dx_indicators.
        const auto [plus, minus] = directional_movement(ph, pl, h, l);
        const double tr = true_range(h, l, pc);
        sp = wilder_step(sp, plus, n);
        sm = wilder_step(sm, minus, n);
        st = wilder_step(st, tr, n);
        ph = h;
        pl = l;
        pc = c;
        // Both indicators divide by the same true-range sum; a zero sum gives 0.0 for each.
        return {directional_indicator(sp, st), directional_indicator(sm, st)};
    }
    // prev.present is left untouched; it is already true, since the sums were seeded.
    void store(DxState& s) const {
        s.prev.high = ph;
        s.prev.low = pl;
        s.prev.close = pc;
        s.smoothed_plus_dm = sp;
        s.smoothed_minus_dm = sm;
        s.smoothed_tr = st;
    }
};

template <bool Plus>
std::size_t dm_steady(DirectionalMovementState& s, const double* h, const double* l, const double* c, double* y,
                      std::size_t m) {
    // Only the chosen side's sum is carried. pc is still tracked so the stored previous candle
    // matches what the streaming step stores.
    double ph = s.prev.high, pl = s.prev.low, pc = s.prev.close, v = *s.smoothed;
    const double n = s.n;
    std::size_t k = 0;
    for (; k < m; ++k) {
        // A rejected row ends the loop before any of it is used. k is then the count of rows
        // written, and the state reflects exactly those rows.
        if (!hlc_row_ok(h[k], l[k], c[k])) break;
        const auto [plus, minus] = directional_movement(ph, pl, h[k], l[k]);
        v = wilder_step(v, Plus ? plus : minus, n);
        y[k] = v;
        ph = h[k];
        pl = l[k];
        pc = c[k];
    }
    // Written back even when k is 0, which leaves the state unchanged.
    s.prev.high = ph;
    s.prev.low = pl;
    s.prev.close = pc;
    s.smoothed = v;
    return k;
}

template <bool Plus>
std::size_t di_steady(DirectionalIndexState& s, const double* h, const double* l, const double* c, double* y,
                      std::size_t m) {
    double ph = s.prev.high, pl = s.prev.low, pc = s.prev.close, dm = *s.smoothed_dm, tr = *s.smoothed_tr;
    const double n = s.n;
    std::size_t k = 0;
    for (; k < m; ++k) {
        if (!hlc_row_ok(h[k], l[k], c[k])) break;
        const auto [plus, minus] = directional_movement(ph, pl, h[k], l[k]);
        const double r = true_range(h[k], l[k], pc);
        // The side's movement sum and the true-range sum advance together, so y gets 100 * dm / tr
        // of the same row.
        dm = wilder_step(dm, Plus ? plus : minus, n);
        tr = wilder_step(tr, r, n);
        y[k] = directional_indicator(dm, tr);
        ph = h[k];
        pl = l[k];
        pc = c[k];
    }
    s.prev.high = ph;
    s.prev.low = pl;
    s.prev.close = pc;
    s.smoothed_dm = dm;
    s.smoothed_tr = tr;
    return k;
}

std::size_t dx_steady(DxState& s, const double* h, const double* l, const double* c, double* y, std::size_t m) {
    DxRun r(s);
    std::size_t k = 0;
    for (; k < m; ++k) {
        if (!hlc_row_ok(h[k], l[k], c[k])) break;
        const auto [pdi, mdi] = r.step(h[k], l[k], c[k]);
        // For example, +DI 30 and -DI 10 give 100 * 20 / 40 = 50.
        y[k] = directional_index(pdi, mdi);
    }
    r.store(s);
    return k;
}

std::size_t adx_steady(AdxState& s, const double* h, const double* l, const double* c, double* y, std::size_t m) {
    DxRun r(s.dx);
    double adx = *s.adx;
    const double n = s.dx.n;
    std::size_t k = 0;
    for (; k < m; ++k) {
        if (!hlc_row_ok(h[k], l[k], c[k])) break;
        const auto [pdi, mdi] = r.step(h[k], l[k], c[k]);
        // Same formula as adx_update's steady branch. With n 14, adx 20 and dx 34: (34 + 13 * 20)
        // / 14 = 294 / 14 = 21.
        adx = (directional_index(pdi, mdi) + (n - 1.0) * adx) / n;
        // Three values a row, interleaved as +DI, -DI, ADX at y[3k], y[3k+1] and y[3k+2].
        y[3 * k] = pdi;
        y[3 * k + 1] = mdi;
        y[3 * k + 2] = adx;
    }
    r.store(s.dx);
    s.adx = adx;
    return k;
}

std::size_t adxr_steady(AdxrState& s, const double* h, const double* l, const double* c, double* y,
                        std::size_t m) {
    DxRun r(s.adx.dx);
    double adx = *s.adx.adx;
    // The 0.0 fallback never reaches the state. s.adxr is written only when k > 0, and by then the
    // loop has assigned adxr.
    double adxr = s.adxr ? *s.adxr : 0.0;
    const double n = s.adx.dx.n;
    WindowRing<double>& ring = s.adx_ring;
    std::size_t k = 0;
    for (; k < m; ++k) {
        if (!hlc_row_ok(h[k], l[k], c[k])) break;
        const auto [pdi, mdi] = r.step(h[k], l[k], c[k]);
        adx = (directional_index(pdi, mdi) + (n - 1.0) * adx) / n;
        // Pushing before reading makes oldest() the ADX from period - 1 rows back once the ring is
        // full.
        ring.push(adx);
        // safe_midpoint averages the two ADX values; 20 and 30 give 25.
        adxr = safe_midpoint(ring.oldest(), adx);
        y[k] = adxr;
    }
    r.store(s.adx.dx);
    s.adx.adx = adx;
    if (k > 0) s.adxr = adxr;
    return k;
}

}  // namespace

Status plus_dm_batch(DirectionalMovementState& s, std::span<const double> high, std::span<const double> low,
                     std::span<const double> close, std::span<double> out) {
    // The generic lambda tests the state's is_ready, which phased_hlc_batch uses to choose between
    // plus_dm_update and dm_steady<true>.
    return phased_hlc_batch<plus_dm_update>(s, high, low, close, out, [](const auto& l) { return l.is_ready(); },
                                            dm_steady<true>);
}

Status minus_dm_batch(DirectionalMovementState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, std::span<double> out) {
    return phased_hlc_batch<minus_dm_update>(s, high, low, close, out, [](const auto& l) { return l.is_ready(); },
                                             dm_steady<false>);
}

Status plus_di_batch(DirectionalIndexState& s, std::span<const double> high, std::span<const double> low,
                     std::span<const double> close, std::span<double> out) {
    return phased_hlc_batch<plus_di_update>(s, high, low, close, out, [](const auto& l) { return l.is_ready(); },
                                            di_steady<true>);
}

Status minus_di_batch(DirectionalIndexState& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, std::span<double> out) {
    return phased_hlc_batch<minus_di_update>(s, high, low, close, out, [](const auto& l) { return l.is_ready(); },
                                             di_steady<false>);
}

Status dx_batch(DxState& s, std::span<const double> high, std::span<const double> low,
                std::span<const double> close, std::span<double> out) {
    return phased_hlc_batch<dx_update>(s, high, low, close, out, [](const auto& l) { return l.is_ready(); },
                                       dx_steady);
}

Status adx_batch(AdxState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, Rows<3> out) {
    // Rows<3> matches adx_steady's three values per row.
    return phased_hlc_batch<adx_update>(s, high, low, close, out, [](const auto& l) { return l.is_ready(); },
                                        adx_steady);
}

// Steady once the ADX exists: the ring then fills by one value a row, and the
// step's early rows (ring not yet full) are few.
Status adxr_batch(AdxrState& s, std::span<const double> high, std::span<const double> low,
                  std::span<const double> close, std::span<double> out) {
    return phased_hlc_batch<adxr_update>(s, high, low, close, out, [](const auto& l) { return l.is_ready(); },
                                         adxr_steady);
}

}  // namespace qx
