#include "indicators/base/rsi.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"
#include "core/simd.hpp"
#include "indicators/base/rsi_tail.hpp"

namespace qx {

void RsiState::reset() {
    seed_gains.clear();  // capacity stays
    seed_losses.clear();
    last_output.reset();
    prev = 0.0;
    avg_gain = 0.0;
    avg_loss = 0.0;
    has_prev = false;
    seeded = false;
}

void reserve_doubles(std::vector<double>& v, std::uint64_t n) {
    checked_mul(n, sizeof(double));
    if (n > v.max_size()) throw std::bad_alloc();
    v.reserve(static_cast<std::size_t>(n));
}

Result<RsiState> rsi_state_new(std::uint64_t period) {
    if (auto e = check_period(period)) return *e;
    RsiState s;
    s.seed_gains.reserve(static_cast<std::size_t>(period));
    s.seed_losses.reserve(static_cast<std::size_t>(period));
    s.period = period;
    s.period_minus_one = static_cast<double>(period - 1);
    s.inv_period = 1.0 / static_cast<double>(period);
    return s;
}

namespace {

using detail::rsi_of;

void write_back(RsiState& s, std::span<const double> in, std::span<const double> out, double avg_gain,
                double avg_loss) {
    s.prev = in.back();
    s.has_prev = true;
    s.seeded = true;
    s.avg_gain = avg_gain;
    s.avg_loss = avg_loss;
    s.last_output = out.back();
}

}  // namespace

namespace {

// The steps before the averages are seeded: prime the difference, collect
// `period` changes, then seed from their sums. Kept out of line so that the
// seeded step stays short.
[[gnu::noinline]] std::optional<double> rsi_update_seeding(RsiState& s, double x) {
    if (!s.has_prev) {
        s.prev = x;
        s.has_prev = true;
        return std::nullopt;
    }
    const double d = x - s.prev;
    s.prev = x;
    s.seed_gains.push_back(gain_of(d));
    s.seed_losses.push_back(loss_of(d));
    if (s.seed_gains.size() < s.period) return std::nullopt;
    double sum_gain = -0.0;
    for (double g : s.seed_gains) sum_gain = sum_gain + g;
    double sum_loss = -0.0;
    for (double l : s.seed_losses) sum_loss = sum_loss + l;
    const double n = static_cast<double>(s.period);
    s.avg_gain = sum_gain / n;
    s.avg_loss = sum_loss / n;
    s.seeded = true;
    const double out = rsi_of(s.avg_gain, s.avg_loss);
    s.last_output = out;
    return out;
}

// The seeded step with the library's fma, out of line like the hardware copy.
[[gnu::noinline]] double rsi_seeded_step_library(RsiState& s, double x) { return detail::rsi_seeded_body(s, x); }

}  // namespace

std::optional<double> rsi_update(RsiState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.seeded) return rsi_update_seeding(s, x);
    // The library's fma is a call per use; processors with the instruction
    // take the copy of the step built with it. Both give the same doubles.
    const double r =
        simd_level() != SimdLevel::Scalar ? detail::rsi_seeded_step_fma(s, x) : rsi_seeded_step_library(s, x);
    if (r != r) [[unlikely]]
        return std::nullopt;  // kept out (see rsi_seeded_body)
    return r;
}

RsiSeed rsi_seed(RsiState& s, std::span<const double> in, std::span<double> out) {
    const std::size_t p = static_cast<std::size_t>(s.period);
    if (in.size() <= p || out.size() <= p) internal_error("rsi_seed needs more than `period` elements");
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(p), NO_VALUE);
    double prev = in[0];
    // Every addend is +0.0 or positive, so starting from +0.0 matches the
    // step's -0.0 start.
    double sum_gain = 0.0;
    double sum_loss = 0.0;
    for (std::size_t i = 0; i < p; ++i) {
        const double d = in[i + 1] - prev;
        const double g = gain_of(d);
        const double l = loss_of(d);
        s.seed_gains.push_back(g);
        s.seed_losses.push_back(l);
        sum_gain = sum_gain + g;
        sum_loss = sum_loss + l;
        prev = in[i + 1];
    }
    const double n = static_cast<double>(s.period);
    const double avg_gain = sum_gain / n;
    const double avg_loss = sum_loss / n;
    out[p] = rsi_of(avg_gain, avg_loss);
    return {in[p], avg_gain, avg_loss};
}

namespace detail {

bool rsi_tail_exact_scalar(const double* x, std::size_t n, std::size_t start, double nm1, double inv,
                           double& avg_gain, double& avg_loss, double* out) {
    return rsi_tail_exact_body(x, n, start, nm1, inv, avg_gain, avg_loss, out);
}

namespace {
constexpr std::size_t CHUNK = 512;

// Prefix scan of avg = a*avg + w*v over one chunk, in groups of eight.
void scan_scalar(const double* v, std::size_t m, double w, const double* pw, double& carry, double* avg) {
    const double a = pw[1];
    std::size_t j = 0;
    for (; j + 8 <= m; j += 8) {
        double y[8];
        y[0] = w * v[j];
        for (std::size_t k = 1; k < 8; ++k) y[k] = w * v[j + k] + a * y[k - 1];
        const double c = carry;
        for (std::size_t k = 0; k < 8; ++k) avg[j + k] = y[k] + pw[k + 1] * c;
        carry = pw[8] * c + y[7];
    }
    for (; j < m; ++j) {
        carry = a * carry + w * v[j];
        avg[j] = carry;
    }
}
}  // namespace

bool rsi_tail_fast_scalar(const double* x, std::size_t n, std::size_t start, double w, double a,
                          double& avg_gain, double& avg_loss, double* out) {
    double gains[CHUNK] = {};
    double losses[CHUNK] = {};
    double avg_gains[CHUNK] = {};
    double avg_losses[CHUNK] = {};
    double pw[9];
    pw[0] = 1.0;
    for (int k = 1; k <= 8; ++k) pw[k] = pw[k - 1] * a;
    bool tiny = false;
    for (std::size_t c0 = start; c0 < n; c0 += CHUNK) {
        const std::size_t m = std::min(CHUNK, n - c0);
        for (std::size_t j = 0; j < m; ++j) {
            const double d = x[c0 + j] - x[c0 + j - 1];
            gains[j] = gain_of(d);
            losses[j] = loss_of(d);
        }
        scan_scalar(gains, m, w, pw, avg_gain, avg_gains);
        scan_scalar(losses, m, w, pw, avg_loss, avg_losses);
        for (std::size_t j = 0; j < m; ++j) {
            out[c0 + j] = rsi_of(avg_gains[j], avg_losses[j]);
            tiny |= detail::rsi_total_subnormal(avg_gains[j], avg_losses[j]);
        }
    }
    return tiny;
}

}  // namespace detail

void rsi_batch(RsiState& s, std::span<const double> in, std::span<double> out) {
    if (in.size() != out.size()) internal_error("batch output length must equal input length");
    const std::size_t n = in.size();
    std::size_t i = 0;
    const std::size_t start = static_cast<std::size_t>(s.period) + 1;
    if (s.is_fresh() && n > s.period && all_finite(in.first(start))) {
        // The seed rows at once, then the tail block by block, each block's
        // inputs tested beside its recurrence; the rows from the first block
        // that holds a NaN or an infinity on go through the step.
        RsiSeed seed = rsi_seed(s, in, out);
        double ag = seed.avg_gain;
        double al = seed.avg_loss;
        const bool hw = simd_level() != SimdLevel::Scalar;
        i = start;
        while (i < n) {
            const std::size_t e = n - i > FINITE_BLOCK ? i + FINITE_BLOCK : n;
            const bool ok =
                hw ? detail::rsi_tail_exact_fma(in.data(), e, i, s.period_minus_one, s.inv_period, ag, al, out.data())
                   : detail::rsi_tail_exact_scalar(in.data(), e, i, s.period_minus_one, s.inv_period, ag, al,
                                                   out.data());
            if (!ok) break;
            i = e;
        }
        write_back(s, in.first(i), out.first(i), ag, al);
    }
    for (; i < n; ++i) {
        std::optional<double> v = rsi_update(s, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
}

void rsi_batch_fast(RsiState& s, std::span<const double> in, std::span<double> out) {
    if (in.size() != out.size()) internal_error("batch output length must equal input length");
    const std::size_t n = in.size();
    if (took_exact_batch(s, in, out, static_cast<std::size_t>(s.period) + 1, rsi_batch)) return;
    RsiSeed seed = rsi_seed(s, in, out);
    double ag = seed.avg_gain;
    double al = seed.avg_loss;
    const double w = s.inv_period;
    const double a = w * s.period_minus_one;
    const std::size_t start = static_cast<std::size_t>(s.period) + 1;
    if (start < n && kernel_by_level(detail::rsi_tail_fast_scalar, detail::rsi_tail_fast_avx2, in.data(), n, start, w,
                                     a, ag, al, out.data())) {
        // Averages that went subnormal: the exact path over the whole input,
        // from the fresh state the call found.
        s.reset();
        rsi_batch(s, in, out);
        return;
    }
    write_back(s, in, out, ag, al);
}

}  // namespace qx
