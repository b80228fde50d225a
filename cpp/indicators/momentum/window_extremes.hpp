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
#include <utility>

#include "core/numeric.hpp"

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

}  // namespace qx
