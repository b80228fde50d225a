// The batches of the trend measures: the shared row loops (one step per row),
// run with the step inlined into the loop and, where the processor has one,
// the fused multiply-add instruction in place of the library call; the same
// doubles as repeated update.
#pragma once
#include <span>
#include <utility>

#include "core/batch.hpp"
#include "core/candle_columns.hpp"
#include "core/fast_batch.hpp"

namespace qx {

template <auto Step, class S>
void routed_value_batch(S& s, std::span<const double> in, std::span<double> out) {
    run_route([&] { local_batch(s, in, out, inline_step<Step>); });
}

// The state is moved into a local for the length of the loop and moved back
// (also after a failing row): the output rows cannot alias a local, so its
// fields stay in registers instead of being reloaded after every row.
template <Columns C, auto Step, class S, class Out>
Status routed_candle_batch(S& s, const ColumnSpans<C>& cols, Out out) {
    Status st;
    LocalState<S> local_guard(s);
    S& local = local_guard.local;
    run_route([&] { st = candle_column_batch<C>(local, cols, out, inline_step<Step>); });
    return st;
}

}  // namespace qx
