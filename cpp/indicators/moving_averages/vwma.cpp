#include "indicators/moving_averages/vwma.hpp"

#include <cmath>

#include "core/candle.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

Result<VwmaState> vwma_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    VwmaState s;
    s.prices.assign(period, 0.0);
    s.volumes.assign(period, 0.0);
    s.period = period;
    s.quiet = period;
    return s;
}

std::array<double, 3> vwma_window_sums(VwmaWindow w) {
    double pv = -0.0, vol = -0.0, pr = -0.0;
    w.for_each([&](double p, double v) {
        pv = pv + p * v;
        vol = vol + v;
        pr = pr + p;
    });
    return {pv, vol, pr};
}

void vwma_guard(VwmaState& s, double q, double w, double price, double volume) {
    guard_dwarfed_by(
        VwmaWindow{s.prices.data(), s.volumes.data(), s.start, s.len, s.period},
        [](const VwmaWindow& win, auto&& f) {
            win.for_each([&](double p, double v) { f(vwma_pair_magnitude(p, v, p * v)); });
        },
        vwma_pair_magnitude(q, w, q * w), vwma_pair_magnitude(price, volume, price * volume),
        [](const VwmaWindow& win) { return vwma_window_sums(win); }, s.sum_pv, s.sum_volume, s.sum_price);
}

void vwma_resum(VwmaState& s) {
    // The sums' pass, and beside it (in the wait of the sums' additions) the
    // largest |price| and volume: no pair's magnitude exceeds the largest of
    // their product and the two.
    double pv = -0.0, vol = -0.0, pr = -0.0, top_price = 0.0, top_volume = 0.0;
    const VwmaWindow w{s.prices.data(), s.volumes.data(), s.start, s.len, s.period};
    w.for_each([&](double p, double v) {
        pv = pv + p * v;
        vol = vol + v;
        pr = pr + p;
        const double a = std::fabs(p);
        top_price = top_price > a ? top_price : a;
        top_volume = top_volume > v ? top_volume : v;
    });
    s.sum_pv = pv;
    s.sum_volume = vol;
    s.sum_price = pr;
    s.since_resum = 0;
    if (s.len == 0) return;
    const std::uint64_t newest = s.start + s.len - 1 < s.period ? s.start + s.len - 1 : s.start + s.len - 1 - s.period;
    const double q = s.prices[newest], x = s.volumes[newest];
    const bool dwarf = may_dwarf(vwma_pair_magnitude(top_price, top_volume, top_price * top_volume),
                                 vwma_pair_magnitude(q, x, q * x));
    s.quiet = dwarf ? 0 : s.period;
}

namespace {

// The rows [i, e) of a full window none of which reaches the re-summation
// (st.since_resum + (e - i) < period), every one valid: the step's arithmetic
// in its order, the sums, the slot and the run of zero volumes in locals. The
// caller has found that no pair leaving among them dwarfs the window, so the
// guard would not act.
void vwma_full_rows(VwmaState& st, const double* close, const double* volume, double* out, std::size_t i,
                    std::size_t e) {
    const std::uint64_t n = st.period;
    const double nd = static_cast<double>(n);
    double* prices = st.prices.data();
    double* volumes = st.volumes.data();
    double pv = st.sum_pv, vol = st.sum_volume, pr = st.sum_price;
    std::uint64_t slot = st.start;  // the oldest pair's, where the new one goes
    ZeroRun run = st.zero_volumes;
    double v = 0.0;
    for (; i < e; ++i) {
        const double p = close[i], x = volume[i];
        const double q = prices[slot], w = volumes[slot];
        pv = pv - q * w;
        vol = vol - w;
        pr = pr - q;
        prices[slot] = p;
        volumes[slot] = x;
        // A branch, not a select: it goes the same way but once a lap.
        if (++slot == n) slot = 0;
        vol = x + vol;
        pr = p + pr;
        pv = (p * x) + pv;
        run.push(x);
        v = vol > 0.0 ? pv / vol : pr / nd;
        if (run.covers(n)) [[unlikely]]
            v = pr / nd;
        out[i] = v;
    }
    st.sum_pv = pv;
    st.sum_volume = vol;
    st.sum_price = pr;
    st.start = slot;
    st.zero_volumes = run;
    st.last = v;
}

}  // namespace

Status vwma_batch(VwmaState& s, std::span<const double> close, std::span<const double> volume,
                  std::span<double> out) {
    if (close.size() != volume.size()) return Status(StaticError{"close and volume must be equal length"});
    if (out.size() != close.size()) internal_error("batch output length must equal input length");
    // The state in a local for the loop (see local_batch); the rows before a
    // bad one keep their update. A full window's rows between two
    // re-summations, up to the first bad row, go through vwma_full_rows when
    // no pair leaving among them may dwarf the window (`quiet`); the others
    // through the step.
    const char* problem = nullptr;
    run_flat([&] {
        LocalState<VwmaState> st_guard(s);
        VwmaState& st = st_guard.local;
        const std::size_t rows = close.size();
        const auto bad = [&](std::size_t i) {
            const double p = close[i], v = volume[i];
            if (!is_finite(p)) problem = candle_msg::PRICES_FINITE;
            else if (!is_finite(v)) problem = candle_msg::VOLUME_FINITE;
            else if (v < 0.0) problem = candle_msg::VOLUME_NON_NEGATIVE;
            return problem != nullptr;
        };
        std::size_t i = 0;
        while (i < rows) {
            if (st.len == st.period && st.since_resum + 1 < st.quiet) {
                // At most a cached stretch at a time: its rows are read twice.
                std::uint64_t room = st.period - 1 - st.since_resum;
                if (room > 2048) room = 2048;
                const std::size_t e = rows - i < room ? rows : i + static_cast<std::size_t>(room);
                std::size_t k = i;
                while (k < e && !bad(k)) ++k;
                if (k > i) {
                    vwma_full_rows(st, close.data(), volume.data(), out.data(), i, k);
                    st.since_resum += k - i;
                }
                if (problem) break;
                i = k;
                continue;
            }
            if (bad(i)) break;
            const auto r = vwma_update(st, close[i], volume[i]);
            out[i] = r ? *r : NO_VALUE;
            ++i;
        }
    });
    if (problem) return Status(CoreError::invalid_candle(problem));
    return Status::ok();
}

}  // namespace qx
