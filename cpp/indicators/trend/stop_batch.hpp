// The column batch the heavier stops run over high, low and close: the one
// candle-column row loop with its checks, on a local copy of the state (the
// output rows cannot alias a local, so its fields stay in registers instead
// of being stored and reloaded every row) and, where the processor has one,
// in the copy built with the hardware fused multiply-add that the ATR's step
// names. Bit for bit what update gives row by row.
#pragma once
#include <span>
#include <utility>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/core_error.hpp"
#include "core/fast_batch.hpp"

namespace qx {

template <auto Step, class S, class Out>
Status hlc_stop_batch(S& s, std::span<const double> high, std::span<const double> low,
                      std::span<const double> close, Out out) {
    const ColumnSpans<Columns::HighLowClose> cols{high, low, close};
    Status st;
    run_route([&] {
        LocalState<S> local(s);
        st = candle_column_batch<Columns::HighLowClose>(local.local, cols, out, inline_step<Step>);
    });
    return st;
}

}  // namespace qx
