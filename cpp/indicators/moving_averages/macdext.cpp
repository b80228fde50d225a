#include "indicators/moving_averages/macdext.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/simd.hpp"

namespace qx {

namespace {
constexpr const char* MACDEXT_FAST_SLOW = "fast period must be < slow period";
}  // namespace

Result<MacdExtState> macdext_state_new(std::uint64_t fast, std::uint32_t fast_matype, std::uint64_t slow,
                                       std::uint32_t slow_matype, std::uint64_t signal, std::uint32_t signal_matype) {
    for (std::uint32_t code : {fast_matype, slow_matype, signal_matype})
        if (code > 5) return CoreError::invalid_period(MA_TYPE_CODE_MESSAGE);
    if (fast == 0 || slow == 0 || signal == 0) return CoreError::period_zero();
    if (fast >= slow) return CoreError::invalid_period(MACDEXT_FAST_SLOW);
    auto f = ma_by_type_new(static_cast<std::uint8_t>(fast_matype), fast);
    if (!f.ok()) return f.error();
    auto sl = ma_by_type_new(static_cast<std::uint8_t>(slow_matype), slow);
    if (!sl.ok()) return sl.error();
    auto g = ma_by_type_new(static_cast<std::uint8_t>(signal_matype), signal);
    if (!g.ok()) return g.error();
    MacdExtState s{std::move(f).value(), std::move(sl).value(), std::move(g).value()};
    s.warmup_len = ma_by_type_warmup(static_cast<std::uint8_t>(slow_matype), slow) +
               ma_by_type_warmup(static_cast<std::uint8_t>(signal_matype), signal) - 1;
    return s;
}

namespace {

// The step over three legs given as steps, so that a batch whose legs are all
// of one kind can run them as that kind's step, inlined.
template <class Fast, class Slow, class Signal, class FastStep, class SlowStep, class SignalStep>
[[gnu::always_inline]] inline std::optional<std::array<double, 3>> macdext_step(Fast& fast, Slow& slow,
                                                                                Signal& signal, bool& ready,
                                                                                double x, FastStep fast_step,
                                                                                SlowStep slow_step,
                                                                                SignalStep signal_step) {
    const std::optional<double> f = fast_step(fast, x);
    const std::optional<double> sl = slow_step(slow, x);
    if (!f || !sl) return std::nullopt;
    const double macd = *f - *sl;
    // Every leg kind passes over a non-finite input, so an overflowed macd
    // simply gives nothing.
    const std::optional<double> g = signal_step(signal, macd);
    if (!g) return std::nullopt;
    ready = true;
    return std::array<double, 3>{macd, *g, macd - *g};
}

// The batch of three legs of one kind: each leg's state moved out of its
// variant into a local for the loop, its step inlined, and moved back.
template <class Leg, class Step>
void same_kind_batch(MacdExtState& s, std::span<const double> in, std::span<double> out, Step step) {
    Leg f = std::move(std::get<Leg>(s.fast_leg.kind));
    Leg sl = std::move(std::get<Leg>(s.slow_leg.kind));
    Leg g = std::move(std::get<Leg>(s.signal_leg.kind));
    bool ready = s.ready;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = macdext_step(f, sl, g, ready, in[i], step, step, step);
        for (std::size_t j = 0; j < 3; ++j) out[3 * i + j] = r ? (*r)[j] : NO_VALUE;
    }
    s.fast_leg.kind = std::move(f);
    s.slow_leg.kind = std::move(sl);
    s.signal_leg.kind = std::move(g);
    s.ready = ready;
}

// The longest window the simple-leg route takes (its signal history is kept
// in a buffer of that many values).
constexpr std::uint64_t SMA_ROUTE_MAX_WINDOW = 1u << 16;

bool sma_route_fits(const MacdExtState& s) {
    for (const MaByType* leg : {&s.fast_leg, &s.slow_leg, &s.signal_leg}) {
        const SmaState* a = std::get_if<SmaState>(&leg->kind);
        if (!a || !a->is_fresh() || a->period > SMA_ROUTE_MAX_WINDOW) return false;
    }
    return !s.ready;
}

// The rows whose signal test is gathered rather than taken one by one
// (sma_legs_route): few enough that a run taken again costs little, as a
// macd near zero makes one now and then.
constexpr std::size_t SIGNAL_RUN = 64;

// Three fresh simple legs over the input, block by block while every input of
// the block is within FAST_ABS_LIMIT: then no sum can overflow, every macd is
// finite and each leg takes every row, so the sums are the steps' sums with
// their rows known in advance. The fast and slow sums share one register
// (fast in the low lane) and one division; the signal reads the macd values
// that leave its window from `history`. Returns the rows done, after writing
// the legs' state as the steps leave it; the caller goes on with the step.
std::size_t sma_legs_route(MacdExtState& s, std::span<const double> in, double* o, std::vector<double>& history) {
    SmaState& fast_leg = std::get<SmaState>(s.fast_leg.kind);
    SmaState& slow_leg = std::get<SmaState>(s.slow_leg.kind);
    SmaState& signal_leg = std::get<SmaState>(s.signal_leg.kind);
    const std::size_t pf = static_cast<std::size_t>(fast_leg.period);
    const std::size_t ps = static_cast<std::size_t>(slow_leg.period);
    const std::size_t pg = static_cast<std::size_t>(signal_leg.period);
    SmaLapSum fast{pf, static_cast<double>(pf), fast_leg.sum};
    SmaLapSum slow{ps, static_cast<double>(ps), slow_leg.sum};
    SmaLapSum sig{pg, static_cast<double>(pg), signal_leg.sum};
    const double* x = in.data();
    const std::size_t n = in.size();
    const std::size_t first = ps - 1;  // the row of the first macd
    // m[r] (r = row - first) is the macd of signal row r, for the rows held:
    // history[k] holds signal row base + k.
    std::size_t base = 0;
    double* m = history.data();
    const auto row = [&](std::size_t j) {
        double* out = o + 3 * j;
        double f, v, g;
        fast.step(x, j, f);
        if (slow.step(x, j, v)) {
            const double macd = f - v;
            const std::size_t r = j - first;
            m[r] = macd;
            if (sig.step(m, r, g)) {
                out[0] = macd;
                out[1] = g;
                out[2] = macd - g;
                return;
            }
        }
        out[0] = out[1] = out[2] = NO_VALUE;
    };
    const std::size_t lap_f = 16 * pf, lap_s = 16 * ps, lap_g = 16 * pg;
    const __m128d div = _mm_set_pd(slow.pd, fast.pd);
    std::size_t done = 0;
    // The magnitudes of the block before, which holds the values the slow
    // leg's first rows of this block let go (while its period is at most a
    // block).
    MagnitudeRange before{};
    bool have_before = false;
    while (done < n) {
        const std::size_t len = n - done > FINITE_BLOCK ? FINITE_BLOCK : n - done;
        MagnitudeRange range{};
        if (!fast_eligible(in.subspan(done, len), range)) break;
        const std::size_t end = done + len;
        if (end > first) {
            const std::size_t r0 = (done > first ? done : first) - first;
            if (r0 - base > pg) {
                const std::size_t shift = r0 - pg - base;
                std::copy(history.begin() + static_cast<std::ptrdiff_t>(shift),
                          history.begin() + static_cast<std::ptrdiff_t>(shift + pg), history.begin());
                base += shift;
            }
            m = history.data() - base;
        }
        std::size_t j = done;
        for (; j < end && j < first + pg; ++j) row(j);
        // All three windows full from here.
        const double* old_f = x - pf;
        const double* old_s = x - ps;
        // Inputs whose magnitudes lie within the guard's ratio of one another
        // (prices) need no per-row test in the two legs over them: no value
        // leaving can dwarf one arriving, and sums of values within
        // FAST_ABS_LIMIT stay finite. The signal's values change sign, so its
        // test stays. The block's own magnitudes come from the pass that
        // found it eligible; those leaving before it, from the block before.
        bool quiet = false;
        if (j < end) {
            MagnitudeRange r = range;
            bool known = j >= done + ps;
            if (!known && have_before && done >= ps && j == done && ps <= FINITE_BLOCK) {
                r.lo = std::min(r.lo, before.lo);
                r.hi = std::max(r.hi, before.hi);
                known = true;
            }
            quiet = known ? sma_quiet_range(r.lo, r.hi) : sma_quiet_values(x + j - ps, end - j + ps);
        }
        before = range;
        have_before = len == FINITE_BLOCK;
        __m128d sums = _mm_set_pd(slow.sum, fast.sum);
        double sg = sig.sum;
        while (j < end) {
            const std::size_t k =
                std::min({lap_f - 1 - fast.since, lap_s - 1 - slow.since, lap_g - 1 - sig.since, end - j});
            const std::size_t stop = j + k;
            const std::size_t from = j;
            // One row: the legs' sums with the guard's test of the two legs
            // over the input (test) or (quiet) without it, and the signal's
            // test (signal) or not. False, before anything has changed, when
            // a test passes: that row takes the legs' steps below.
            const auto one = [&](auto test, auto signal, double& macd) __attribute__((always_inline)) {
                const __m128d leaving = _mm_loadh_pd(_mm_load_sd(old_f + j), old_s + j);
                const __m128d arriving = _mm_set1_pd(x[j]);
                const __m128d next = _mm_add_pd(_mm_sub_pd(sums, leaving), arriving);
                if constexpr (test) {
                    if (sma_needs_guard2(leaving, arriving, next) != 0) [[unlikely]]
                        return false;
                }
                const __m128d q = _mm_div_pd(next, div);
                macd = _mm_cvtsd_f64(_mm_sub_sd(q, _mm_unpackhi_pd(q, q)));
                const std::size_t r = j - first;
                // Inputs within FAST_ABS_LIMIT keep the signal's sum finite:
                // its guard's test is the magnitudes' alone.
                const double gone = m[r - pg];
                if constexpr (signal) {
                    if (std::fabs(gone) > DWARF_RATIO * std::fabs(macd)) [[unlikely]]
                        return false;
                }
                sums = next;
                m[r] = macd;
                sg = (sg - gone) + macd;
                const double g = sg / sig.pd;
                double* out = o + 3 * j;
                out[0] = macd;
                out[1] = g;
                out[2] = macd - g;
                return true;
            };
            // The rows up to `until`, each with its tests, up to the first
            // whose test passes.
            const auto rows = [&](std::size_t until, auto test) __attribute__((always_inline)) {
                double macd;
                for (; j < until; ++j)
                    if (!one(test, std::true_type{}, macd)) break;
            };
            if (quiet) {
                // The signal's test off the rows' chain too: a run of rows
                // goes without it, four rows at a time, their four macd
                // values tested together against the four leaving the
                // signal's window (one packed compare for four rows, gathered
                // into `hit`), and a run where it held for a row (a macd near
                // zero among larger ones) is taken again from its start with
                // the test, up to that row.
                using Quad = double __attribute__((vector_size(32)));
                using QuadMask = std::int64_t __attribute__((vector_size(32)));
                const QuadMask sign_off = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
                const auto magnitudes = [&](const Quad& v) __attribute__((always_inline)) {
                    return reinterpret_cast<Quad>(reinterpret_cast<QuadMask>(v) & sign_off);
                };
                while (j < stop) {
                    const std::size_t until = stop - j > SIGNAL_RUN ? j + SIGNAL_RUN : stop;
                    const std::size_t j0 = j;
                    const __m128d sums0 = sums;
                    const double sg0 = sg;
                    QuadMask hit = {0, 0, 0, 0};
                    // (With pg below 4 some of the four values leaving are
                    // the group's own: those rows go one at a time.)
                    for (; pg >= 4 && j + 4 <= until;) {
                        Quad kept, gone;
                        // The values leaving, read before the four rows write theirs.
                        __builtin_memcpy(&gone, m + (j - first) - pg, sizeof gone);
                        one(std::false_type{}, std::false_type{}, kept[0]);
                        ++j;
                        one(std::false_type{}, std::false_type{}, kept[1]);
                        ++j;
                        one(std::false_type{}, std::false_type{}, kept[2]);
                        ++j;
                        one(std::false_type{}, std::false_type{}, kept[3]);
                        ++j;
                        hit |= magnitudes(gone) > DWARF_RATIO * magnitudes(kept);
                    }
                    bool calm = (hit[0] | hit[1] | hit[2] | hit[3]) == 0;
                    for (; j < until; ++j) {
                        double macd;
                        const double gone = m[j - first - pg];
                        one(std::false_type{}, std::false_type{}, macd);
                        calm &= !(std::fabs(gone) > DWARF_RATIO * std::fabs(macd));
                    }
                    if (calm) continue;
                    j = j0;
                    sums = sums0;
                    sg = sg0;
                    rows(until, std::false_type{});
                    if (j < until) break;
                }
            } else {
                rows(stop, std::true_type{});
            }
            fast.since += j - from;
            slow.since += j - from;
            sig.since += j - from;
            fast.sum = _mm_cvtsd_f64(sums);
            slow.sum = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
            sig.sum = sg;
            if (j == end) break;
            row(j);  // a re-sum row, or one whose guard's test passed
            ++j;
            sums = _mm_set_pd(slow.sum, fast.sum);
            sg = sig.sum;
        }
        done = end;
    }
    fast.write_back(fast_leg, x, done);
    slow.write_back(slow_leg, x, done);
    sig.write_back(signal_leg, m, done > first ? done - first : 0);
    s.ready = signal_leg.is_ready();
    return done;
}

}  // namespace

std::optional<std::array<double, 3>> macdext_update(MacdExtState& s, double x) {
    double f, sl, g;
    const bool has_f = ma_by_type_step(s.fast_leg, x, f);
    const bool has_sl = ma_by_type_step(s.slow_leg, x, sl);
    if (!has_f || !has_sl) return std::nullopt;
    const double macd = f - sl;
    // Every leg kind passes over a non-finite input, so an overflowed macd
    // simply gives nothing.
    if (!ma_by_type_step(s.signal_leg, macd, g)) return std::nullopt;
    s.ready = true;
    return std::array<double, 3>{macd, g, macd - g};
}

void macdext_batch(MacdExtState& s, std::span<const double> in, Rows<3> out) {
    if (out.data.size() != in.size() * 3) internal_error("batch output length must equal input length");
    const std::uint8_t kind = s.fast_leg.code();
    if (s.slow_leg.code() == kind && s.signal_leg.code() == kind) {
        // The usual shapes: simple or exponential legs throughout.
        if (kind == 0) {
            std::size_t done = 0;
            if (sma_route_fits(s)) {
                std::vector<double> history(static_cast<std::size_t>(
                    std::get<SmaState>(s.signal_leg.kind).period + FINITE_BLOCK));
                // In the AVX2 copy where there is one: its three-operand
                // instructions spare the rows' loop the register copies that
                // would otherwise fill the room its two divisions a row leave.
                run_route([&] { done = sma_legs_route(s, in, out.data.data(), history); });
            }
            return run_flat([&] {
                same_kind_batch<SmaState>(s, in.subspan(done), out.data.subspan(3 * done), inline_step<sma_update>);
            });
        }
        if (kind == 1) return run_route([&] { same_kind_batch<EmaState>(s, in, out.data, inline_step<ema_update>); });
    }
    default_batch_rows<3>(s, in, out.data, macdext_update);
}

}  // namespace qx
