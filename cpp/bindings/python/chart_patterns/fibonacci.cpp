// Python classes of the Fibonacci tools: FibRetracement, FibExtension,
// GoldenPocket, AutoFib, FibProjection, FibChannel, FibConfluence, FibFan,
// FibArcs and FibTimeZones. Each is "Name()", update(candle) giving a tuple or
// None, and batch(high, low) giving a Matrix.
#include <string>

#include "bindings/python/frame.hpp"
#include "indicators/chart_patterns/fib_confluence.hpp"
#include "indicators/chart_patterns/fibonacci.hpp"

namespace qx::py {

namespace {
// Builds each Fibonacci class from a Tool type. The signature and repr are "Cls()", and update and
// batch both go through fib_step<Tool> over high and low, so the batch width matches the length of
// the update tuple.
template <FixedString Cls, class Tool>
PyObject* fib_class(const char* update_doc, const char* batch_doc) {
    // signature is a local, so its c_str pointer is valid only until fib_class returns; the whole
    // chain through build() runs before then.
    const std::string signature = std::string(Cls.c_str()) + "()";
    // Unlike pattern_class, the update and batch docs come from the caller, because each tool
    // returns a tuple of a different length.
    return ClassDef<Cls, FibState<Tool>>(signature.c_str())
        .template constructor<&fib_state_new<Tool>>()
        .template update<&fib_step<Tool>>(nullptr, update_doc)
        .template candle_batch<Columns::HighLow, &fib_step<Tool>>(batch_doc)
        .template repr_params<>()
        .build();
}
}  // namespace

// The seven levels of the update tuple match the 7 columns stated for batch. Keep the two numbers
// in step if the tool's levels change.
QX_CLASS(FibRetracement) {
    return fib_class<"FibRetracement", FibRetracementTool>(
        "Returns `(level_0, \u2026, level_1000)` (seven levels) or None during warmup.",
        "Batch over input columns high, low. Returns shape `(n, 7)`.");
}
QX_CLASS(FibExtension) {
    return fib_class<"FibExtension", FibExtensionTool>(
        "Returns `(level_1272, level_1414, level_1618, level_2000, level_2618)` or None.",
        "Batch over input columns high, low. Returns shape `(n, 5)`.");
}
QX_CLASS(FibProjection) {
    return fib_class<"FibProjection", FibProjectionTool>(
        "Returns `(level_618, level_1000, level_1618, level_2618)` or None during warmup.",
        "Batch over input columns high, low. Returns shape `(n, 4)`.");
}
// Same seven-level layout as FibRetracement, taken from the leg that AutoFibTool picks as
// dominant.
QX_CLASS(AutoFib) {
    return fib_class<"AutoFib", AutoFibTool>(
        "Returns `(level_0, \u2026, level_1000)` for the dominant leg, or None during warmup.",
        "Batch over input columns high, low. Returns shape `(n, 7)`.");
}
QX_CLASS(GoldenPocket) {
    return fib_class<"GoldenPocket", GoldenPocketTool>(
        "Returns `(low, mid, high)` of the golden-pocket band, or None during warmup.",
        "Batch over input columns high, low. Returns shape `(n, 3)`.");
}
// Gives two fields, the price and strength of the densest cluster, and its tool comes from
// fib_confluence.hpp rather than fibonacci.hpp.
QX_CLASS(FibConfluence) {
    return fib_class<"FibConfluence", FibConfluenceTool>(
        "Returns `(price, strength)` of the densest cluster, or None during warmup.",
        "Batch over input columns high, low. Returns shape `(n, 2)`.");
}
QX_CLASS(FibFan) {
    return fib_class<"FibFan", FibFanTool>("Returns `(fan_382, fan_500, fan_618)` at the current bar, or None.",
                                           "Batch over input columns high, low. Returns shape `(n, 3)`.");
}
QX_CLASS(FibArcs) {
    return fib_class<"FibArcs", FibArcsTool>("Returns `(arc_382, arc_500, arc_618)` at the current bar, or None.",
                                             "Batch over input columns high, low. Returns shape `(n, 3)`.");
}
QX_CLASS(FibChannel) {
    return fib_class<"FibChannel", FibChannelTool>(
        "Returns `(base, level_618, level_1000, level_1618)` at the current bar, or None.",
        "Batch over input columns high, low. Returns shape `(n, 4)`.");
}
// Its fields are a zone flag and a count of bars to the next zone rather than price levels, yet it
// is built the same way as the others.
QX_CLASS(FibTimeZones) {
    return fib_class<"FibTimeZones", FibTimeZonesTool>(
        "Returns `(on_zone, bars_to_next)` at the current bar, or None during warmup.",
        "Batch over input columns high, low. Returns shape `(n, 2)`.");
}

}  // namespace qx::py
