// Native checks of the adaptive and filtered averages: the small worked
// examples, constructor check orders and the rules that only show in bits.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "check.hpp"
#include "indicators/moving_averages/adaptive_laguerre.hpp"
#include "indicators/moving_averages/alma.hpp"
#include "indicators/moving_averages/evwma.hpp"
#include "indicators/moving_averages/frama.hpp"
#include "indicators/moving_averages/gma.hpp"
#include "indicators/moving_averages/holt_winters.hpp"
#include "indicators/moving_averages/jma.hpp"
#include "indicators/moving_averages/kama.hpp"
#include "indicators/moving_averages/mama.hpp"
#include "indicators/moving_averages/mcginley_dynamic.hpp"
#include "indicators/moving_averages/median_ma.hpp"
#include "indicators/moving_averages/swma.hpp"
#include "indicators/moving_averages/t3_gd.hpp"
#include "indicators/moving_averages/vidya.hpp"

using namespace qx;
using qx::test::same_bits;

namespace {

// Applies step to each input in order; entry i holds the result after i + 1 inputs.
template <class S, class F>
std::vector<std::optional<double>> feed(S& s, F step, std::initializer_list<double> xs) {
    std::vector<std::optional<double>> out;
    for (double x : xs) out.push_back(step(s, x));
    return out;
}

// The kind must match; a null m requires a null message, otherwise the texts must be equal.
bool is_msg(const CoreError& e, CoreErrorKind k, const char* m) {
    if (e.kind != k) return false;
    if (!m) return e.message == nullptr;
    return e.message && std::string(e.message) == m;
}

void kama() {
    // With an efficiency period of 10, the first ten updates give nothing and the eleventh gives
    // the first value.
    auto s = kama_state_new(10, 2, 30).value();
    std::optional<double> last;
    for (int i = 1; i <= 11; ++i) {
        last = kama_update(s, i);
        if (i < 11) QX_CHECK(!last);
    }
    QX_CHECK(last && same_bits(*last, 5.444444444444443));
    QX_CHECK(is_msg(kama_state_new(10, 30, 30).error(), CoreErrorKind::InvalidPeriod,
                    "KAMA fast period must be strictly less than slow"));
    // Here the zero efficiency period is reported even though fast 30 exceeds slow 2: the zero
    // check comes before the ordering check.
    QX_CHECK(kama_state_new(0, 30, 2).error().kind == CoreErrorKind::PeriodZero);
    QX_CHECK(kama_state_new(10, 0, 30).error().kind == CoreErrorKind::PeriodZero);
    // A window far beyond MAX_PERIOD is only reserved, not touched.
    QX_CHECK(kama_state_new(16777217, 2, 30).ok());
    // An er_period whose window size cannot be formed is an allocation failure.
    bool threw = false;
    // The largest period throws std::bad_alloc rather than returning an error.
    try {
        (void)kama_state_new(UINT64_MAX, 2, 30);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    QX_CHECK(threw);
}

void mcginley() {
    // The first update gives the input itself; the second is pinned bit for bit.
    auto s = mcginley_state_new(1).value();
    QX_CHECK(same_bits(*mcginley_update(s, 2.0), 2.0));
    QX_CHECK(same_bits(*mcginley_update(s, 4.0), 2.2083333333333335));
    auto t = mcginley_state_new(1).value();
    mcginley_update(t, 2.0);
    // A negative or zero input leaves the line at its last value.
    QX_CHECK(same_bits(*mcginley_update(t, -1.0), 2.0));
    QX_CHECK(same_bits(*mcginley_update(t, 0.0), 2.0));
    // q underflows to zero: the line holds instead of dropping to -inf.
    auto u = mcginley_state_new(1).value();
    mcginley_update(u, 1e200);
    QX_CHECK(same_bits(*mcginley_update(u, 1e-200), 1e200));
    QX_CHECK(same_bits(*mcginley_update(u, 1e200), 1e200));
}

void evwma() {
    // With a window of 2, the first bar gives nothing and the second gives its own price, 20.
    auto s = evwma_state_new(2).value();
    QX_CHECK(!evwma_update(s, 10, 1));
    QX_CHECK(same_bits(*evwma_update(s, 20, 3), 20.0));
    QX_CHECK(same_bits(*evwma_update(s, 30, 1), 22.5));
}

void frama() {
    // Three refusals in turn: 1 is below the minimum, 15 is odd, and 16777217 is above MAX_PERIOD.
    QX_CHECK(is_msg(frama_state_new(1).error(), CoreErrorKind::InvalidPeriod, "FRAMA period must be at least 2"));
    QX_CHECK(is_msg(frama_state_new(15).error(), CoreErrorKind::InvalidPeriod, "FRAMA period must be even"));
    QX_CHECK(is_msg(frama_state_new(16777217).error(), CoreErrorKind::InvalidPeriod,
                    "period exceeds the maximum supported window length (see MAX_PERIOD)"));
    auto s = frama_state_new(16).value();
    for (int i = 0; i < 40; ++i) {
        auto r = frama_update(s, 3.0 * i);
        if (i >= 15) QX_CHECK(r && same_bits(*r, 3.0 * i));
    }
}

void laguerre() {
    // Period 1: inputs 1, 7, 13, 19, 25 give exactly 1, 2, 5, 10, 16.
    auto s = adaptive_laguerre_state_new(1).value();
    const double want[] = {1, 2, 5, 10, 16};
    int i = 0;
    for (double x : {1.0, 7.0, 13.0, 19.0, 25.0}) QX_CHECK(same_bits(*adaptive_laguerre_update(s, x), want[i++]));
    auto t = adaptive_laguerre_state_new(3).value();
    // Period 3 starts at the third input, 5/3, and then lags a rising line by a fixed 1.5 (2.5 at
    // 4, 4.5 at 6).
    auto r = feed(t, adaptive_laguerre_update, {1, 2, 3, 4, 5, 6});
    QX_CHECK(!r[0] && !r[1]);
    QX_CHECK_NEAR(*r[2], 5.0 / 3.0, 1e-15);
    QX_CHECK_NEAR(*r[3], 2.5, 1e-15);
    QX_CHECK_NEAR(*r[5], 4.5, 1e-15);
}

void small_windows() {
    auto g = gma_state_new(2).value();
    auto gr = feed(g, gma_update, {4, 0, -1, 9});
    // The first three results are empty and the fourth is 6 within 1e-14.
    QX_CHECK(!gr[0] && !gr[1] && !gr[2]);
    QX_CHECK_NEAR(*gr[3], 6.0, 1e-14);
    auto w = swma_state_new(3).value();
    auto wr = feed(w, swma_update, {1, 2, 3});
    // A window rising by equal steps averages to its middle value, 2, exactly.
    QX_CHECK(same_bits(*wr[2], 2.0));
    auto a = alma_state_new(1, 0.85, 6.0).value();
    // A one-bar ALMA gives +0.0 for -0.0: the sign of zero is not kept.
    QX_CHECK(same_bits(*alma_update(a, -0.0), 0.0));
    // An offset just above 1 and a sigma of 0 are each refused with their own message.
    QX_CHECK(is_msg(alma_state_new(9, 1.0000001, 0.0).error(), CoreErrorKind::InvalidPeriod,
                    "ALMA offset must be a finite value in [0, 1]"));
    QX_CHECK(is_msg(alma_state_new(9, 0.5, 0.0).error(), CoreErrorKind::InvalidPeriod,
                    "ALMA sigma must be a finite positive value"));
    auto m = median_ma_state_new(3).value();
    auto mr = feed(m, median_ma_update, {5, 1, 9, 2});
    // Windows {5, 1, 9} and {1, 9, 2} give medians 5 and 2.
    QX_CHECK(!mr[0] && !mr[1] && *mr[2] == 5.0 && *mr[3] == 2.0);
    auto m2 = median_ma_state_new(2).value();
    auto m2r = feed(m2, median_ma_update, {1e308, 1e308});
    // The median of two values at 1e308 stays 1e308; adding them first would overflow to infinity.
    QX_CHECK(*m2r[1] == 1e308);
}

void recursions() {
    auto j = jma_state_new(14, 0.0, 2).value();
    // The first JMA value is the input itself.
    QX_CHECK(same_bits(*jma_update(j, 7.25), 7.25));
    QX_CHECK(is_msg(jma_state_new(14, 0.0, 5).error(), CoreErrorKind::InvalidPeriod, "JMA power must be in 1..=4"));
    auto t3 = t3_state_new(3, 0.7).value();
    // T3 of period 3 first gives a value at the thirteenth input, GD at the fifth.
    for (int i = 1; i <= 13; ++i) {
        auto r = t3_update(t3, 100.0 + i);
        QX_CHECK(r.has_value() == (i == 13));
    }
    auto gd = gd_state_new(3, 0.7).value();
    for (int i = 1; i <= 5; ++i) QX_CHECK(gd_update(gd, 100.0 + i).has_value() == (i == 5));
    auto hw = holt_winters_state_new(0.2, 0.1).value();
    QX_CHECK(!holt_winters_update(hw, 10));
    // Holt-Winters is empty on the first input and gives 14 after inputs 10 and 12.
    QX_CHECK(same_bits(*holt_winters_update(hw, 12), 14.0));
    QX_CHECK(is_msg(holt_winters_state_new(0.0, 0.0).error(), CoreErrorKind::InvalidPeriod,
                    "HoltWinters alpha must be in (0.0, 1.0]"));
}

void vidya() {
    // A zero in either period is PeriodZero; a period above MAX_PERIOD is accepted.
    QX_CHECK(vidya_state_new(0, 0).error().kind == CoreErrorKind::PeriodZero);
    QX_CHECK(vidya_state_new(14, 0).error().kind == CoreErrorKind::PeriodZero);
    QX_CHECK(vidya_state_new(16777217, 9).ok());
    auto s = vidya_state_new(14, 9).value();
    // For a constant 5.5 with periods 14 and 9, values start at the tenth input and equal the
    // input exactly.
    for (int i = 1; i <= 12; ++i) {
        auto r = vidya_update(s, 5.5);
        QX_CHECK(r.has_value() == (i >= 10));
        if (r) QX_CHECK(same_bits(*r, 5.5));
    }
}

void mama() {
    // Equal limits are accepted; a fast limit below the slow one, or a NaN limit, is refused.
    QX_CHECK(mama_state_new(0.5, 0.5).ok());
    QX_CHECK(is_msg(mama_state_new(0.05, 0.5).error(), CoreErrorKind::InvalidPeriod,
                    "fast_limit, slow_limit must satisfy 0 < slow_limit <= fast_limit <= 1"));
    QX_CHECK(!mama_state_new(std::numeric_limits<double>::quiet_NaN(), 0.05).ok());
    auto s = mama_state_new(0.5, 0.05).value();
    // For a constant 10, both lines first appear at the thirty-third input and stay within 1e-13
    // of it.
    for (int i = 1; i <= 40; ++i) {
        auto r = mama_update(s, 10.0);
        QX_CHECK(r.has_value() == (i >= 33));
        if (r) {
            QX_CHECK_NEAR((*r)[0], 10.0, 1e-13);
            QX_CHECK_NEAR((*r)[1], 10.0, 1e-13);
        }
    }
}

}  // namespace

// Every group runs even after a failure; the exit status is 1 if any check failed.
int main() {
    kama();
    mcginley();
    evwma();
    frama();
    laguerre();
    small_windows();
    recursions();
    vidya();
    mama();
    QX_TEST_MAIN_END();
}
