// The highest high and lowest low of the last n candles in amortised constant
// time, for the range oscillators (Stochastic, WilliamsR, SMI, Kase,
// StochasticCCI).
//
// The stream is cut into blocks of n values. The window ending at a value
// spans the tail of the previous block and the head of the current one: its
// extreme combines the previous block's suffix extreme at that position with
// the running extreme of the current block. When a block completes, its
// suffix extremes are computed once, newest to oldest (n steps every n values),
// and it becomes the previous block. A step is a few selects and no search.
//
// Equal extremes only differ in the sign of zero, which still reaches results
// (hh - close with hh = -0.0 against +0.0). `NewerWinsTies` picks which of
// equal values stands for the window: true the newest, false the oldest (what
// a scan of the window from its oldest value with a strict comparison finds).
// Choosing between an older and a newer value is associative in either rule,
// so the block split gives exactly the scan's choice.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/numeric.hpp"
#include "core/simd.hpp"

namespace qx {

template <bool NewerWinsTies>
struct ExtremeChoice {
    static double higher(double older, double newer) {
        if constexpr (NewerWinsTies)
            return newer >= older ? newer : older;
        else
            return newer > older ? newer : older;
    }
    static double lower(double older, double newer) {
        if constexpr (NewerWinsTies)
            return newer <= older ? newer : older;
        else
            return newer < older ? newer : older;
    }
};

// Highs and lows of the last `period` candles (period >= 1). Values are
// ordered (no NaN): callers push validated candle fields or clamp first.
template <bool NewerWinsTies>
class RangeWindow {
    using Pick = ExtremeChoice<NewerWinsTies>;

public:
    RangeWindow() = default;
    // Four blocks of `period` doubles, allocated once and not touched here, so
    // a long window costs address space only as far as it fills. A size that
    // cannot be represented, or a failed allocation, is std::bad_alloc.
    explicit RangeWindow(std::uint64_t period) : period_(static_cast<std::size_t>(period)) {
        const std::uint64_t total = checked_mul(period, 4);
        checked_mul(total, sizeof(double));
        store_.reset(new double[static_cast<std::size_t>(total)]);
        cur_high_ = store_.get();
        cur_low_ = cur_high_ + period_;
        prev_high_ = cur_low_ + period_;
        prev_low_ = prev_high_ + period_;
    }

    void push(double high, double low) {
        cur_high_[pos_] = high;
        cur_low_[pos_] = low;
        if (pos_ == 0) {
            run_high_ = high;
            run_low_ = low;
        } else {
            run_high_ = Pick::higher(run_high_, high);
            run_low_ = Pick::lower(run_low_, low);
        }
        if (seen_ < period_) ++seen_;
        if (pos_ + 1 == period_) {
            // The window is exactly the completed block.
            highest_ = run_high_;
            lowest_ = run_low_;
            for (std::size_t j = period_ - 1; j-- > 0;) {
                cur_high_[j] = Pick::higher(cur_high_[j], cur_high_[j + 1]);
                cur_low_[j] = Pick::lower(cur_low_[j], cur_low_[j + 1]);
            }
            std::swap(cur_high_, prev_high_);
            std::swap(cur_low_, prev_low_);
            pos_ = 0;
        } else {
            // Warm-up (no previous block yet) reads the running extremes only;
            // nothing reads them before the window is full.
            if (seen_ == period_) {
                highest_ = Pick::higher(prev_high_[pos_ + 1], run_high_);
                lowest_ = Pick::lower(prev_low_[pos_ + 1], run_low_);
            }
            ++pos_;
        }
    }

    // push() for m candles in a row, the window's extremes after each going
    // to hh[k], ll[k] (meaningful from the push that fills the window on).
    // The members live in locals meanwhile: stores into the blocks would
    // otherwise make the compiler reload them.
    void push_rows(const double* high, const double* low, std::size_t m, double* hh, double* ll) {
        double* ch = cur_high_;
        double* cl = cur_low_;
        double* ph = prev_high_;
        double* pl = prev_low_;
        const std::size_t period = period_;
        std::size_t pos = pos_, seen = seen_;
        double rh = run_high_, rl = run_low_, top = highest_, bottom = lowest_;
        for (std::size_t k = 0; k < m; ++k) {
            const double h = high[k], l = low[k];
            ch[pos] = h;
            cl[pos] = l;
            if (pos == 0) {
                rh = h;
                rl = l;
            } else {
                rh = Pick::higher(rh, h);
                rl = Pick::lower(rl, l);
            }
            if (seen < period) ++seen;
            if (pos + 1 == period) {
                top = rh;
                bottom = rl;
                for (std::size_t j = period - 1; j-- > 0;) {
                    ch[j] = Pick::higher(ch[j], ch[j + 1]);
                    cl[j] = Pick::lower(cl[j], cl[j + 1]);
                }
                std::swap(ch, ph);
                std::swap(cl, pl);
                pos = 0;
            } else {
                if (seen == period) {
                    top = Pick::higher(ph[pos + 1], rh);
                    bottom = Pick::lower(pl[pos + 1], rl);
                }
                ++pos;
            }
            hh[k] = top;
            ll[k] = bottom;
        }
        cur_high_ = ch;
        cur_low_ = cl;
        prev_high_ = ph;
        prev_low_ = pl;
        pos_ = pos;
        seen_ = seen;
        run_high_ = rh;
        run_low_ = rl;
        highest_ = top;
        lowest_ = bottom;
    }

    bool full() const { return seen_ == period_; }
    // Candles in the window.
    std::uint64_t size() const { return seen_; }
    // The window's extremes; meaningful once full.
    double highest() const { return highest_; }
    double lowest() const { return lowest_; }
    std::uint64_t period() const { return period_; }

    void clear() {
        pos_ = 0;
        seen_ = 0;
    }

private:
    std::unique_ptr<double[]> store_;
    double* cur_high_ = nullptr;   // the current block as it fills
    double* cur_low_ = nullptr;
    double* prev_high_ = nullptr;  // suffix extremes of the previous block
    double* prev_low_ = nullptr;
    std::size_t period_ = 0;
    std::size_t pos_ = 0;   // position of the next value in its block
    std::size_t seen_ = 0;  // values pushed, up to period_
    double run_high_ = 0.0;
    double run_low_ = 0.0;
    double highest_ = 0.0;
    double lowest_ = 0.0;
};

// The block loop of the range oscillators' column batches: blocks of rows
// that all pass the candle checks (finite high and low with low <= close <=
// high, exactly the rows the candle checks accept) are pushed into the window,
// and `rows(b, m, first, hh, ll)` then takes rows [b, b + m) with the
// window's extremes after each row (meaningful from row `first` of the block
// on, the push that fills the window). Gives the first row of the first block
// that failed its checks (n when none did): the caller runs the row loop from
// there.
template <bool NewerWinsTies, class Rows>
std::size_t range_window_blocks(RangeWindow<NewerWinsTies>& w, std::span<const double> high,
                                std::span<const double> low, std::span<const double> close, Rows&& rows) {
    constexpr std::size_t BLOCK = 256;
    double hh[BLOCK], ll[BLOCK];
    const std::size_t n = high.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t e = n - i > BLOCK ? i + BLOCK : n;
        if (!validate_hlc_columns(high.subspan(i, e - i), low.subspan(i, e - i), close.subspan(i, e - i))) break;
        const std::size_t m = e - i;
        const std::uint64_t before = w.size(), period = w.period();
        std::size_t first = 0;
        if (before < period) {
            const std::uint64_t left = period - 1 - before;
            first = left < m ? static_cast<std::size_t>(left) : m;
        }
        w.push_rows(high.data() + i, low.data() + i, m, hh, ll);
        rows(i, m, first, hh, ll);
        i = e;
    }
    return i;
}

}  // namespace qx
