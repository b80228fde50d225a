#include "indicators/candles/regime_label.hpp"

#include <algorithm>
#include <cmath>

#include "core/batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

void RegimeLabelState::reset() {
    previous.reset();
    last_label.reset();
    returns.clear();
    volatilities.clear();
    sorted.clear();
}

namespace {

// The first place in the ascending s whose value is not less than v (what
// std::lower_bound finds), without a branch per halving: the halvings depend
// on the data, and mispredicted they cost more than the compares.
std::vector<double>::iterator first_not_less(std::vector<double>& s, double v) {
    std::size_t len = s.size();
    if (len == 0) return s.begin();
    const double* base = s.data();
    while (len > 1) {
        const std::size_t half = len / 2;
        base += base[half - 1] < v ? half : 0;
        len -= half;
    }
    return s.begin() + ((base - s.data()) + (*base < v ? 1 : 0));
}

// The quantile at p of the ascending s[0 .. n), interpolated between
// neighbours: a product, then the addition. The place depends on n only.
QuartilePlace quartile_place(std::uint64_t n, double p) {
    const std::size_t last = static_cast<std::size_t>(n - 1);
    const double pos = p * static_cast<double>(last);
    const double f = std::floor(pos);
    const std::size_t i = f > 0.0 ? static_cast<std::size_t>(f) : 0;
    return {i >= last ? last : i, i >= last ? 0.0 : pos - f, i >= last};
}

double quartile(const std::vector<double>& s, const QuartilePlace& at) {
    if (at.at_end) return s[at.index];
    return s[at.index] + (s[at.index + 1] - s[at.index]) * at.fraction;
}

// Removes one element equal to `gone` (the first not less than it) and inserts
// `vol` before the first element not less than it, in one shift of the
// elements between the two places: the list that removing and inserting one
// after the other leaves.
void replace_sorted(std::vector<double>& s, double gone, double vol) {
    const auto out = first_not_less(s, gone);
    if (out == s.end() || *out != gone) internal_error("volatility missing from its sorted copy");
    const auto in = first_not_less(s, vol);
    if (in <= out) {
        std::copy_backward(in, out, out + 1);  // [in, out) one place up
        *in = vol;
    } else {
        std::copy(out + 1, in, out);  // (out, in) one place down
        *(in - 1) = vol;
    }
}

}  // namespace

Result<RegimeLabelState> regime_label_state_new(std::uint64_t vol_period, std::uint64_t lookback) {
    if (vol_period < 2) return CoreError::invalid_period("regime label needs vol_period >= 2");
    if (vol_period > MAX_PERIOD) return max_period_error();
    if (lookback < 2) return CoreError::invalid_period("regime label needs lookback >= 2");
    if (lookback > MAX_PERIOD) return max_period_error();
    RegimeLabelState s;
    s.vol_period = vol_period;
    s.lookback = lookback;
    s.returns = ShiftedMomentWindow<2>(vol_period);
    s.volatilities = WindowRing<double>(lookback);
    s.sorted.reserve(static_cast<std::size_t>(lookback));
    s.lower_quartile = quartile_place(lookback, 0.25);
    s.upper_quartile = quartile_place(lookback, 0.75);
    return s;
}

std::optional<double> regime_label_update(RegimeLabelState& s, double x) {
    if (!(is_finite(x) && x > 0.0)) return std::nullopt;
    if (!s.previous) {
        s.previous = x;
        return std::nullopt;
    }
    // Finite for any two accepted prices (log_ratio), a tiny print next to
    // ordinary ones included: the print's returns pass through the window
    // and leave it, where refusing every price whose rounded quotient
    // overflowed would refuse every ordinary price after such a print.
    const double r = log_ratio(x, *s.previous);
    s.previous = x;

    s.returns.push(r);
    if (!s.returns.is_full()) return std::nullopt;

    const double n = static_cast<double>(s.vol_period);
    const double m = s.returns.sum1 / n;
    const double q = std::fma(n, -(m * m), s.returns.sum2) / (n - 1.0);
    const double vol = std::sqrt(q > 0.0 ? q : 0.0);  // a negative or NaN quotient gives 0

    double gone = 0.0;
    if (s.volatilities.push(vol, gone)) {
        replace_sorted(s.sorted, gone, vol);
    } else {
        s.sorted.insert(first_not_less(s.sorted, vol), vol);
    }
    if (!s.volatilities.full()) return std::nullopt;

    const double q25 = quartile(s.sorted, s.lower_quartile);
    const double q75 = quartile(s.sorted, s.upper_quartile);
    const double label = vol < q25 ? -1.0 : vol > q75 ? 1.0 : 0.0;
    s.last_label = label;
    return label;
}

void regime_label_batch(RegimeLabelState& s, std::span<const double> in, std::span<double> out) {
    default_batch(s, in, out, regime_label_update);
}

}  // namespace qx
