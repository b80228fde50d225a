// Python classes of the reversal formations: LadderBottom, StalledPattern,
// UniqueThreeRiver, ConcealingBabySwallow, TowerTopBottom, and the bowls over
// closes FryPanBottom and DumplingTop (batch over high, low, close; no repr).
#include "bindings/python/candles/pattern_class.hpp"
#include "indicators/candles/dumpling_top.hpp"
#include "indicators/candles/fry_pan_bottom.hpp"
#include "indicators/candles/reversal_formations.hpp"
#include "indicators/candles/tower_top_bottom.hpp"

namespace qx::py {

QX_CLASS(LadderBottom) { return pattern_class<"LadderBottom", LadderBottomRule>(); }
QX_CLASS(StalledPattern) { return pattern_class<"StalledPattern", StalledPatternRule>(); }
QX_CLASS(UniqueThreeRiver) { return pattern_class<"UniqueThreeRiver", UniqueThreeRiverRule>(); }
QX_CLASS(ConcealingBabySwallow) { return pattern_class<"ConcealingBabySwallow", ConcealingBabySwallowRule>(); }
QX_CLASS(TowerTopBottom) { return pattern_class<"TowerTopBottom", TowerTopBottomRule>(); }

QX_CLASS(FryPanBottom) {
    return ClassDef<"FryPanBottom", FryPanBottomState>("FryPanBottom(period=9)")
        .constructor<&fry_pan_bottom_state_new>()
        .update<&fry_pan_bottom_update>()
        .candle_batch<Columns::HighLowClose, &fry_pan_bottom_update>()
        .build();
}

QX_CLASS(DumplingTop) {
    return ClassDef<"DumplingTop", DumplingTopState>("DumplingTop(period=9)")
        .constructor<&dumpling_top_state_new>()
        .update<&dumpling_top_update>()
        .candle_batch<Columns::HighLowClose, &dumpling_top_update>()
        .build();
}

}  // namespace qx::py
