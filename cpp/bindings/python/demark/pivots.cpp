// Python classes of the one-candle level calculators: DeMark pivots, the TD
// range projection and the floor pivots.
#include "bindings/python/frame.hpp"
#include "indicators/demark/demark_pivots.hpp"
#include "indicators/demark/floor_pivots.hpp"

namespace qx::py {

// Every class here keeps a PivotState made by pivot_state_new and takes the Indicator contract.
// build() therefore needs reset, is_ready and warmup_period, takes them from PivotState when the
// description gives none, and adds name.
QX_CLASS(DemarkPivots) {
    // update takes a candle (the default signature for a step whose first parameter is a Candle),
    // and batch runs the same step over the columns, so each batch row equals one update call.
    return ClassDef<"DemarkPivots", PivotState>("DemarkPivots()")
        .constructor<&pivot_state_new>()
        .update<&demark_pivots_step>(nullptr, "Returns `(pp, r1, s1)` or None during warmup.")
        .candle_batch<Columns::OpenHighLowClose, &demark_pivots_step>(
            "Batch over input columns open, high, low, close. Returns shape `(n, 3)`\nfor `[pp, r1, s1]`.")
        .build();
}

// Same state and constructor as DemarkPivots; only the step differs.
QX_CLASS(TDRangeProjection) {
    return ClassDef<"TDRangeProjection", PivotState>("TDRangeProjection()")
        .constructor<&pivot_state_new>()
        .update<&td_range_projection_step>(nullptr, "Returns `(projected_high, projected_low)` for the next bar.")
        .candle_batch<Columns::OpenHighLowClose, &td_range_projection_step>(
            "Batch returns shape `(n, 2)`: `[projected_high, projected_low]`.")
        .build();
}

// This batch reads only high, low and close; the column set builds the row candle the step
// receives.
QX_CLASS(ClassicPivots) {
    return ClassDef<"ClassicPivots", PivotState>("ClassicPivots()")
        .constructor<&pivot_state_new>()
        .update<&classic_pivots_step>(nullptr, "Returns `(pp, r1, r2, r3, s1, s2, s3)` or None during warmup.")
        .candle_batch<Columns::HighLowClose, &classic_pivots_step>(
            "Batch over input columns high, low, close. Returns shape `(n, 7)` for\n"
            "`[pp, r1, r2, r3, s1, s2, s3]`.")
        .build();
}

// Nine values per step, so the batch output is a Matrix of n rows by 9.
QX_CLASS(Camarilla) {
    return ClassDef<"Camarilla", PivotState>("Camarilla()")
        .constructor<&pivot_state_new>()
        .update<&camarilla_step>(nullptr, "Returns `(pp, r1, r2, r3, r4, s1, s2, s3, s4)` or None during warmup.")
        .candle_batch<Columns::HighLowClose, &camarilla_step>(
            "Batch over input columns high, low, close. Returns shape `(n, 9)` for\n"
            "`[pp, r1, r2, r3, r4, s1, s2, s3, s4]`.")
        .build();
}

QX_CLASS(FibonacciPivots) {
    // No texts given: update keeps the default signature and an empty doc.
    return ClassDef<"FibonacciPivots", PivotState>("FibonacciPivots()")
        .constructor<&pivot_state_new>()
        .update<&fibonacci_pivots_step>()
        .candle_batch<Columns::HighLowClose, &fibonacci_pivots_step>()
        .build();
}

QX_CLASS(WoodiePivots) {
    // The width of 5 follows from the step's five-value return.
    return ClassDef<"WoodiePivots", PivotState>("WoodiePivots()")
        .constructor<&pivot_state_new>()
        .update<&woodie_pivots_step>(nullptr, "Returns `(pp, r1, r2, s1, s2)` or None during warmup.")
        .candle_batch<Columns::HighLowClose, &woodie_pivots_step>(
            "Batch over input columns high, low, close. Returns shape `(n, 5)` for\n`[pp, r1, r2, s1, s2]`.")
        .build();
}

QX_CLASS(CentralPivotRange) {
    return ClassDef<"CentralPivotRange", PivotState>("CentralPivotRange()")
        .constructor<&pivot_state_new>()
        .update<&central_pivot_range_step>(nullptr, "Returns `(pivot, tc, bc)`.")
        .candle_batch<Columns::HighLowClose, &central_pivot_range_step>()
        .build();
}

}  // namespace qx::py
