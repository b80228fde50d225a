#include "indicators/volume/cmf.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/batch.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"
#include "core/lanes.hpp"
#include "core/period.hpp"
#include "indicators/base/linear_window.hpp"
#include "indicators/volume/column_route.hpp"

namespace qx {

Result<CmfState> cmf_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    CmfState s;
    s.period = period;
    s.flows = WindowRing<double>(period);
    s.volumes = WindowRing<double>(period);
    return s;
}

namespace {

// Windows up to this long run their blocks with the windows in linear copies.
constexpr std::size_t LIN_MAX = 4096;

}  // namespace

Status cmf_batch(CmfState& s, std::span<const double> high, std::span<const double> low,
                 std::span<const double> close, std::span<const double> volume, std::span<double> out) {
    const std::size_t n = high.size();
    if (low.size() != n || close.size() != n || volume.size() != n) internal_error("every column must be equally long");
    require_same_length(n, out.size());
    using Set = ColumnSpans<Columns::HighLowCloseVolume>;
    const auto exact = [&](std::size_t b, std::size_t e) {
        return candle_column_batch<Columns::HighLowCloseVolume>(
            s, Set{high.subspan(b, e - b), low.subspan(b, e - b), close.subspan(b, e - b), volume.subspan(b, e - b)},
            out.subspan(b, e - b), inline_step<cmf_update>);
    };
    const std::size_t p = static_cast<std::size_t>(s.period);
    constexpr std::size_t BLOCK = detail::COLUMN_BLOCK;
    // The windows ahead of a block, then the block's flows and volumes: row j
    // of a block lets element j go and brings element p + j.
    std::vector<double> lin = route_buffer(n, p - s.flows.size(), p <= LIN_MAX ? 2 * (p + BLOCK) : 0);
    // Rows one at a time until the windows are full.
    std::size_t done = 0;
    for (; done < n && !s.flows.full(); ++done) {
        const Status st = exact(done, done + 1);
        if (st.failed()) return st;
    }
    if (done == n) return Status::ok();
    if (p > LIN_MAX)
        return volume_batch_hlcv<&cmf_update>(s, high.subspan(done), low.subspan(done), close.subspan(done),
                                              volume.subspan(done), out.subspan(done));
    double* const lf = lin.data();
    double* const lv = lf + p + BLOCK;
    const double *h = high.data(), *l = low.data(), *c = close.data(), *v = volume.data();
    double* y = out.data();
    Status st;
    run_route([&] {
        while (done < n) {
            const std::size_t b = done, e = n - b > BLOCK ? b + BLOCK : n, cnt = e - b;
            // A block whose candles pass the column check runs its rows
            // without the sums' guard; the guard's test follows for the
            // block as a whole: no row's flow or volume leaving exceeds
            // DWARF_RATIO times the smallest arriving (a bound: the largest
            // of the windows and the block against the smallest of the
            // block), or else row by row, and the sums are finite at the end
            // (a sum that is not finite stays so). A block where it fails is
            // taken again from its start by the checked step, as is a block
            // with a bad candle.
            if (!detail::column_block_valid<Columns::HighLowCloseVolume>(Set{high, low, close, volume}, b, e)) {
                st = exact(b, e);
                break;
            }
            std::size_t t = 0;
            s.flows.view().for_each([&](double f) { lf[t++] = f; });
            t = 0;
            s.volumes.view().for_each([&](double w) { lv[t++] = w; });
            double gone_max = 0.0;
            for (std::size_t k = 0; k < p; ++k) gone_max = std::fmax(magnitude_of(lf[k], lv[k]), gone_max);
            // The block's money flow volumes, four rows at a time, each lane
            // money_flow_volume's operations.
            const double *hk = h + b, *lk = l + b, *ck = c + b, *vk = v + b;
            const Lanes zero = {0.0, 0.0, 0.0, 0.0};
            const Lanes top = broadcast_lanes(1.7976931348623157e308);
            Lanes hi_mag = {0.0, 0.0, 0.0, 0.0}, lo_mag = top;
            std::size_t j = 0;
            for (; j + 4 <= cnt; j += 4) {
                const Lanes vh = load_lanes(hk + j), vl = load_lanes(lk + j), vc = load_lanes(ck + j), vv = load_lanes(vk + j);
                const Lanes range = vh - vl;
                const Lanes m = range == zero ? zero : (((vc - vl) - (vh - vc)) / range) * vv;
                store_lanes(lf + p + j, m);
                store_lanes(lv + p + j, vv);
                const Lanes am = lane_magnitudes(m), av = lane_magnitudes(vv);
                const Lanes mag = am > av ? am : av;
                hi_mag = mag > hi_mag ? mag : hi_mag;
                lo_mag = mag < lo_mag ? mag : lo_mag;
            }
            double came_max = std::fmax(std::fmax(hi_mag[0], hi_mag[1]), std::fmax(hi_mag[2], hi_mag[3]));
            double came_min = std::fmin(std::fmin(lo_mag[0], lo_mag[1]), std::fmin(lo_mag[2], lo_mag[3]));
            for (; j < cnt; ++j) {
                const double m = money_flow_volume(hk[j], lk[j], ck[j], vk[j]);
                lf[p + j] = m;
                lv[p + j] = vk[j];
                const double mag = magnitude_of(m, vk[j]);
                came_max = std::fmax(mag, came_max);
                came_min = std::fmin(mag, came_min);
            }
            // The sums' chains and each row's quotient. A block whose window
            // holds no zero flow and that brings none keeps the count full
            // and the chains as they are (whether it brings one is noted in
            // the slack of the chains); otherwise the chains run again with
            // the count, holding the flow sum as the step does. A hold would
            // clear a non-finite sum that the step would have re-summed: such
            // a block is known by `held`, a sum of fs * 0 (NaN from a
            // non-finite fs on), and goes to the step.
            double fs = s.flow_sum, vs = s.volume_sum, held = 0.0;
            std::uint64_t terms = s.flow_terms;
            double* yk = y + b;
            bool zero_flow = terms != p;
            if (!zero_flow) {
                for (std::size_t k = 0; k < cnt; ++k) {
                    fs = fs - lf[k];
                    vs = vs - lv[k];
                    fs = lf[p + k] + fs;
                    vs = lv[p + k] + vs;
                    zero_flow = zero_flow | (lf[p + k] == 0.0);
                    yk[k] = vs == 0.0 ? 0.0 : fs / vs;
                }
            }
            if (zero_flow) {
                fs = s.flow_sum;
                vs = s.volume_sum;
                for (std::size_t k = 0; k < cnt; ++k) {
                    fs = fs - lf[k];
                    vs = vs - lv[k];
                    fs = lf[p + k] + fs;
                    vs = lv[p + k] + vs;
                    terms = count_nonzero(terms, lf[p + k], lf[k]);
                    held = held + fs * 0.0;
                    hold_sum(terms, fs);
                    yk[k] = vs == 0.0 ? 0.0 : fs / vs;
                }
            }
            gone_max = std::fmax(gone_max, came_max);
            if ((std::isfinite(fs) & std::isfinite(vs) & (held == 0.0)) &&
                ((gone_max <= DWARF_RATIO * came_min) ||
                 !linear_window_dwarfed([&](std::size_t k) { return magnitude_of(lf[k], lv[k]); }, p, cnt))) {
                WindowRing<double>::FullCursor wf = s.flows.full_cursor(), wv = s.volumes.full_cursor();
                const std::size_t keep = cnt < p ? cnt : p;
                for (std::size_t k = cnt - keep; k < cnt; ++k) {
                    wf.exchange(lf[p + k]);
                    wv.exchange(lv[p + k]);
                }
                s.flows.settle(wf);
                s.volumes.settle(wv);
                s.flow_sum = fs;
                s.volume_sum = vs;
                s.flow_terms = terms;
                done = e;
                continue;
            }
            st = exact(b, e);
            if (st.failed()) break;
            done = e;
        }
    });
    return st;
}

}  // namespace qx
