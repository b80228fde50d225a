// Python classes of market data read offline: CSV text to candles, trade ticks
// rolled into candles, and candles resampled into a longer timeframe. None of
// them is an indicator: they have only the methods given here. The calls that
// emit candles are Staged: a candle list that cannot be built leaves the
// object as it was.
#include "bindings/python/candle_list.hpp"
#include "bindings/python/frame.hpp"
#include "data/aggregator.hpp"
#include "data/candle_reader.hpp"

namespace qx::py {

template <>
struct ToPy<data::CandleList> {
    static PyObject* make(const data::CandleList& v) { return candles_to_list(v.candles); }
};

namespace {
CandleSpan candle_reader_read(const data::CandleReaderState& s) { return CandleSpan{s.candles}; }
}  // namespace

QX_CLASS(TickAggregator) {
    return ClassDef<"TickAggregator", data::TickAggregatorState, Contract::Plain>(
               "TickAggregator(bucket, gap_fill=False)", "Roll trade ticks up into fixed-timeframe OHLCV candles.")
        .constructor<&data::tick_aggregator_new>()
        .method<"push", &data::tick_aggregator_push, Borrow::Staged>(
            "push($self, price, size, timestamp)",
            "Push one trade tick; returns the candles closed as a result, each a\n"
            "`(open, high, low, close, volume, timestamp)` tuple.")
        .getter<&data::TickAggregatorState::gap_fill>("fills_gaps")
        .repr<&data::tick_aggregator_repr>()
        .build();
}

QX_CLASS(Resampler) {
    return ClassDef<"Resampler", data::ResamplerState, Contract::Plain>(
               "Resampler(timeframe, gap_fill=False)", "Resample candles into a higher timeframe (e.g. 1m -> 5m).")
        .constructor<&data::resampler_new>()
        .method<"update", &data::resampler_update, Borrow::Staged>(
            "update($self, open, high, low, close, volume, timestamp)",
            "Push one candle; returns the higher-timeframe candles it completed, each\n"
            "`(open, high, low, close, volume, timestamp)`. Normally that is an empty\n"
            "list or one element; with gap filling on, input that skips whole buckets\n"
            "completes several at once.")
        .noargs<&data::resampler_flush, Borrow::Staged>(
            "flush", "Emit the final, still-open candle (or `None` if none is pending).")
        .getter<&data::ResamplerState::gap_fill>("fills_gaps",
                                                 "Whether the resampler emits a flat placeholder candle for skipped\n"
                                                 "buckets.")
        .build();
}

QX_CLASS(CandleReader) {
    return ClassDef<"CandleReader", data::CandleReaderState, Contract::Plain>(
               "CandleReader(csv)",
               "Parse OHLCV candles from a CSV string (header `timestamp,open,high,low,close,\n"
               "volume`; a leading UTF-8 BOM is stripped).")
        .constructor<&data::candle_reader_new>()
        .noargs<&candle_reader_read>("read",
                                     "Return every parsed candle as `(open, high, low, close, volume, timestamp)`.")
        .build();
}

}  // namespace qx::py
