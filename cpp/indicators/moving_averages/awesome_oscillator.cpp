#include "indicators/moving_averages/awesome_oscillator.hpp"

#include <bit>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/scratch.hpp"
#include "core/simd.hpp"

namespace qx {

namespace {
constexpr const char* AO_FAST_SLOW = "AO fast period must be strictly less than slow";
constexpr const char* AOH_FAST_SLOW = "AwesomeOscillatorHistogram fast must be strictly less than slow";

template <class State, class Step>
Status high_low_batch(State& s, std::span<const double> high, std::span<const double> low, std::span<double> out,
                      Step step) {
    require_same_length(high.size(), out.size());
    if (low.size() != high.size()) internal_error("every column must be equally long");
    // The state in a local for the loop (see local_batch); the rows before a
    // bad one keep their update, so it goes back on either exit.
    Status status = Status::ok();
    run_flat([&] {
        State st = std::move(s);
        for (std::size_t i = 0; i < high.size(); ++i) {
            const double h = high[i], l = low[i];
            if (const char* m = high_low_row_problem(h, l)) {
                status = Status(CoreError::invalid_candle(m));
                break;
            }
            const std::optional<double> v = step(st, safe_midpoint(h, l));
            out[i] = v ? *v : NO_VALUE;
        }
        s = std::move(st);
    });
    return status;
}
}  // namespace

Result<AwesomeOscillatorState> awesome_oscillator_state_new(std::uint64_t fast, std::uint64_t slow) {
    if (fast == 0 || slow == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(AO_FAST_SLOW);
    if (fast > MAX_PERIOD || slow > MAX_PERIOD) return max_period_error();
    AwesomeOscillatorState s;
    s.fast_sma = sma_state_new(fast).value();
    s.slow_sma = sma_state_new(slow).value();
    s.fast = fast;
    s.slow = slow;
    return s;
}

Result<AwesomeOscillatorHistogramState> awesome_oscillator_histogram_state_new(std::uint64_t fast,
                                                                                std::uint64_t slow,
                                                                                std::uint64_t sma_period) {
    if (fast == 0 || slow == 0 || sma_period == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(AOH_FAST_SLOW);
    auto ao = awesome_oscillator_state_new(fast, slow);
    if (!ao.ok()) return ao.error();
    AwesomeOscillatorHistogramState s;
    // Room for sma_period + 1 values; the ring evicts at sma_period, which is
    // the same queue (append, then drop the oldest beyond sma_period).
    checked_mul(checked_add(sma_period, 1), sizeof(double));
    s.history = WindowRing<double>(sma_period);
    s.ao = std::move(ao).value();
    s.fast = fast;
    s.slow = slow;
    s.sma_period = sma_period;
    return s;
}

Result<AcceleratorOscillatorState> accelerator_oscillator_state_new(std::uint64_t ao_fast, std::uint64_t ao_slow,
                                                                    std::uint64_t signal_period) {
    auto ao = awesome_oscillator_state_new(ao_fast, ao_slow);
    if (!ao.ok()) return ao.error();
    auto sig = sma_state_new(signal_period);
    if (!sig.ok()) return sig.error();
    AcceleratorOscillatorState s;
    s.ao = std::move(ao).value();
    s.signal_sma = std::move(sig).value();
    s.ao_fast = ao_fast;
    s.ao_slow = ao_slow;
    s.signal_period = signal_period;
    return s;
}

std::optional<double> awesome_oscillator_step(AwesomeOscillatorState& s, double mid) {
    const std::optional<double> f = sma_update(s.fast_sma, mid);
    const std::optional<double> sl = sma_update(s.slow_sma, mid);
    if (!f || !sl) return std::nullopt;
    return *f - *sl;
}

std::optional<double> awesome_oscillator_histogram_step(AwesomeOscillatorHistogramState& s, double mid) {
    const std::optional<double> a = awesome_oscillator_step(s.ao, mid);
    if (!a) return std::nullopt;
    double oldest = 0.0;
    if (!s.history.push(*a, oldest)) return std::nullopt;
    s.ready = true;
    return *a - oldest;
}

std::optional<double> accelerator_oscillator_step(AcceleratorOscillatorState& s, double mid) {
    const std::optional<double> a = awesome_oscillator_step(s.ao, mid);
    if (!a) return std::nullopt;
    // sma_update passes over a non-finite AO value.
    const std::optional<double> g = sma_update(s.signal_sma, *a);
    if (!g) return std::nullopt;
    return *a - *g;
}

std::optional<double> awesome_oscillator_update(AwesomeOscillatorState& s, const Candle& c) {
    return awesome_oscillator_step(s, safe_midpoint(c.high, c.low));
}
std::optional<double> awesome_oscillator_histogram_update(AwesomeOscillatorHistogramState& s, const Candle& c) {
    return awesome_oscillator_histogram_step(s, safe_midpoint(c.high, c.low));
}
std::optional<double> accelerator_oscillator_update(AcceleratorOscillatorState& s, const Candle& c) {
    return accelerator_oscillator_step(s, safe_midpoint(c.high, c.low));
}

namespace {

// One simple average of a fresh state run over finite inputs m[0 ..], row by
// row, with the sums of the step in the step's order: the warm-up sum, then
// the running sum with the value leaving `period` rows back, re-summed
// exactly (oldest first from -0.0) when 16 periods of updates have gone by.
struct LapSum {
    std::size_t p;
    double pd;
    double sum = 0.0;
    std::size_t since = 0;

    // Row j; m[j - p .. j] are readable. Nothing (false) before the first full window.
    bool step(const double* m, std::size_t j, double& v) {
        if (j < p) {
            sum = m[j] + sum;
            since = j + 1;
            v = sum / pd;
            return j + 1 == p;
        }
        sum = (sum - m[j - p]) + m[j];
        since += 1;
        if (since >= 16 * p) {
            double acc = -0.0;
            for (std::size_t k = j + 1 - p; k <= j; ++k) acc += m[k];
            sum = acc;
            since = 0;
        }
        v = sum / pd;
        return true;
    }
    // The ring of the average after `done` rows, as the step leaves it.
    void write_back(SmaState& a, const double* m, std::size_t done) const {
        const std::size_t keep = done < p ? done : p;
        for (std::size_t k = done - keep; k < done; ++k) a.ring[k % p] = m[k];
        a.filled = keep;
        a.sum = sum;
        a.head = done % p;
        a.since_resum = since;
    }
};

// The longest slow window for which the route keeps its midpoints at hand.
constexpr std::uint64_t ROUTE_MAX_WINDOW = 1u << 16;

bool ao_route_fits(const AwesomeOscillatorState& s) {
    return s.fast_sma.is_fresh() && s.slow_sma.is_fresh() && s.slow_sma.period <= ROUTE_MAX_WINDOW;
}

// AO rows of fresh averages, block by block: each block's rows checked and
// their midpoints formed (vector compares), then both averages moved over them
// in one loop, the midpoints that leave read from a buffer that keeps the last
// slow-period ones ahead of the block. Stops at the first row that fails the
// checks, after the rows before it were applied (as the row loop does), and
// returns that row (high.size() when there is none). From a fresh state over
// finite midpoints, both averages have values from row slow - 1 on.
std::size_t ao_route(AwesomeOscillatorState& s, std::span<const double> high, std::span<const double> low,
                     std::span<double> out) {
    const std::size_t n = high.size();
    const std::size_t pf = static_cast<std::size_t>(s.fast_sma.period);
    const std::size_t ps = static_cast<std::size_t>(s.slow_sma.period);
    LapSum fast{pf, static_cast<double>(pf), s.fast_sma.sum};
    LapSum slow{ps, static_cast<double>(ps), s.slow_sma.sum};
    // buf[k] holds the midpoint of row base + k.
    std::vector<double> buf(ps + FINITE_BLOCK);
    std::size_t base = 0, done = 0;
    double* o = out.data();
    while (done < n) {
        if (done - base > ps) {
            const std::size_t shift = done - ps - base;
            for (std::size_t k = 0; k < ps; ++k) buf[k] = buf[k + shift];
            base += shift;
        }
        const std::size_t len = n - done > FINITE_BLOCK ? FINITE_BLOCK : n - done;
        const std::size_t good =
            high_low_midpoints(high.data() + done, low.data() + done, len, buf.data() + (done - base));
        const double* m = buf.data() - base;  // m[j] for the rows held
        for (std::size_t j = done; j < done + good; ++j) {
            double f, v;
            fast.step(m, j, f);
            if (slow.step(m, j, v))
                o[j] = f - v;
            else
                o[j] = NO_VALUE;
        }
        done += good;
        if (good < len) break;
    }
    const double* m = buf.data() - base;
    fast.write_back(s.fast_sma, m, done);
    slow.write_back(s.slow_sma, m, done);
    return done;
}

// Runs ao_route, then `tail(state, out rows, scratch)` on the rows it gave,
// and reports the first bad row. Nothing when the scratch room for the tail
// cannot be had (the caller then takes the row loop, which needs none).
template <class State, class Tail>
std::optional<Status> by_route(State& s, AwesomeOscillatorState& ao, std::span<const double> high,
                               std::span<const double> low, std::span<double> out, std::size_t scratch_len,
                               Tail tail) {
    require_same_length(high.size(), out.size());
    if (low.size() != high.size()) internal_error("every column must be equally long");
    std::optional<ScratchBorrow> scratch;
    try {
        scratch.emplace(scratch_len);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const std::size_t k = ao_route(ao, high, low, out);
    tail(s, out.first(k), scratch->span());
    if (k < high.size()) return Status(CoreError::invalid_candle(high_low_row_problem(high[k], low[k])));
    return Status::ok();
}

// A row without a value holds exactly NO_VALUE's bits; the simple average's
// arithmetic never makes that pattern (no sign change, and an invalid
// operation gives the negative NaN).
bool has_value(double v) { return std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(NO_VALUE); }

}  // namespace

Status awesome_oscillator_batch(AwesomeOscillatorState& s, std::span<const double> high,
                                std::span<const double> low, std::span<double> out) {
    if (ao_route_fits(s))
        if (auto r = by_route(s, s, high, low, out, 0, [](auto&, std::span<double>, std::span<double>) {})) return *r;
    return high_low_batch(s, high, low, out, inline_step<awesome_oscillator_step>);
}

Status awesome_oscillator_histogram_batch(AwesomeOscillatorHistogramState& s, std::span<const double> high,
                                          std::span<const double> low, std::span<double> out) {
    if (ao_route_fits(s.ao) && s.history.size() == 0 && !s.ready && s.sma_period <= ROUTE_MAX_WINDOW) {
        // The AO values from row slow - 1 on, each against the one
        // sma_period values earlier; the history keeps the last of them.
        const auto tail = [](AwesomeOscillatorHistogramState& st, std::span<double> o, std::span<double> keep_buf) {
            const std::size_t first = static_cast<std::size_t>(st.ao.slow_sma.period) - 1;
            const std::size_t sp = static_cast<std::size_t>(st.sma_period);
            const std::size_t m = o.size() > first ? o.size() - first : 0;
            const std::size_t keep = m < sp ? m : sp;
            for (std::size_t j = m - keep; j < m; ++j) keep_buf[j - (m - keep)] = o[first + j];
            for (std::size_t j = m; j-- > sp;) o[first + j] = o[first + j] - o[first + j - sp];
            for (std::size_t j = 0; j < m && j < sp; ++j) o[first + j] = NO_VALUE;
            for (std::size_t j = 0; j < keep; ++j) st.history.push(keep_buf[j]);
            if (m > sp) st.ready = true;
        };
        if (auto r = by_route(s, s.ao, high, low, out, static_cast<std::size_t>(s.sma_period), tail)) return *r;
    }
    return high_low_batch(s, high, low, out, inline_step<awesome_oscillator_histogram_step>);
}

Status accelerator_oscillator_batch(AcceleratorOscillatorState& s, std::span<const double> high,
                                    std::span<const double> low, std::span<double> out) {
    if (ao_route_fits(s.ao) && s.signal_sma.is_fresh()) {
        // The signal average takes every AO value (its batch passes over a
        // non-finite one, as its step does).
        const auto tail = [](AcceleratorOscillatorState& st, std::span<double> o, std::span<double> sig) {
            const std::size_t first = static_cast<std::size_t>(st.ao.slow_sma.period) - 1;
            if (o.size() <= first) return;
            const std::size_t m = o.size() - first;
            sma_batch(st.signal_sma, o.subspan(first), sig.first(m));
            for (std::size_t j = 0; j < m; ++j) o[first + j] = has_value(sig[j]) ? o[first + j] - sig[j] : NO_VALUE;
        };
        if (auto r = by_route(s, s.ao, high, low, out, high.size(), tail)) return *r;
    }
    return high_low_batch(s, high, low, out, inline_step<accelerator_oscillator_step>);
}

}  // namespace qx
