#include "indicators/candles/regime_label.hpp"

#include <algorithm>
#include <cmath>

#include "core/batch.hpp"
#include "core/fast_batch.hpp"
#include "core/numeric.hpp"
#include "core/period.hpp"

namespace qx {

void RegimeLabelState::reset() {
    prev_price.reset();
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

// The step after the price-to-return rule gave the log return r: `returns`
// is the state's window, or the batch's SampleVarianceRows over it.
template <class Window>
[[gnu::always_inline]] inline std::optional<double> regime_label_take(RegimeLabelState& s, Window& returns,
                                                                      double r) {
    returns.push(r);
    if (!returns.full()) return std::nullopt;
    const double vol = returns.std_dev();  // a negative or NaN variance gives 0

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

}  // namespace

Result<RegimeLabelState> regime_label_state_new(std::uint64_t vol_period, std::uint64_t lookback) {
    if (vol_period < 2) return CoreError::invalid_period("regime label needs vol_period >= 2");
    if (vol_period > MAX_PERIOD) return max_period_error();
    if (lookback < 2) return CoreError::invalid_period("regime label needs lookback >= 2");
    if (lookback > MAX_PERIOD) return max_period_error();
    RegimeLabelState s;
    s.vol_period = vol_period;
    s.lookback = lookback;
    s.returns = SampleVarianceWindow(vol_period);
    s.volatilities = WindowRing<double>(lookback);
    s.sorted.reserve(static_cast<std::size_t>(lookback));
    s.lower_quartile = quartile_place(lookback, 0.25);
    s.upper_quartile = quartile_place(lookback, 0.75);
    return s;
}

std::optional<double> regime_label_update(RegimeLabelState& s, double x) {
    // Finite for any two accepted prices (log_ratio), a tiny print next to
    // ordinary ones included: the print's returns pass through the window
    // and leave it, where refusing every price whose rounded quotient
    // overflowed would refuse every ordinary price after such a print.
    const std::optional<double> r = price_log_return(s.prev_price, x);
    if (!r) return std::nullopt;
    return regime_label_take(s, s.returns, *r);
}

namespace {

// A run of returns (return_window_batch): the rows that fill the window of
// returns by the step's own take, then those of the full window with its
// fields in locals (SampleVarianceRows), no call to the log among them.
void regime_label_rows(RegimeLabelState& s, double, const double*, const double* r, std::size_t len, double* o) {
    std::size_t k = rows_until_full(len, o, [&] { return s.returns.full(); },
                                    [&](std::size_t j) { return regime_label_take(s, s.returns, r[j]); });
    if (k == len) return;
    SampleVarianceRows returns(s.returns);
    for (; k < len; ++k) {
        const std::optional<double> v = regime_label_take(s, returns, r[k]);
        o[k] = v ? *v : NO_VALUE;
    }
    returns.settle();
}

}  // namespace

void regime_label_batch(RegimeLabelState& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { return_window_batch(s, in, out, [](auto&&... a) { regime_label_rows(a...); }); });
}

}  // namespace qx
