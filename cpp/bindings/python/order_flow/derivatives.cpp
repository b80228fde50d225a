// Python classes over derivatives ticks: funding, basis, open interest and
// positioning. Every input is a plain number; a value that breaks its rule
// raises "invalid derivatives tick: ..." (EstimatedLeverageRatio alone passes
// non-finite input over).
#include "bindings/python/frame.hpp"
#include "indicators/order_flow/basis.hpp"
#include "indicators/order_flow/funding.hpp"
#include "indicators/order_flow/open_interest.hpp"
#include "indicators/order_flow/positioning.hpp"

namespace qx::py {

namespace {
// The four funding classes share this signature and the batch one below, so each of their update
// methods takes a single series named funding_rate. Editing the text changes what Python shows for
// all four classes at once.
constexpr const char* FUNDING_UPDATE = "update($self, funding_rate)";
constexpr const char* FUNDING_BATCH = "batch($self, funding_rate)";
// OpenInterestDelta and OpenInterestMomentum share these two texts. Their batches read one series,
// so unlike the two-series classes they pass only the signature and no length message.
constexpr const char* OI_UPDATE = "update($self, open_interest)";
constexpr const char* OI_BATCH = "batch($self, open_interest)";
}  // namespace

// ---------------------------------------------------------------- funding

QX_CLASS(FundingRate) {
    // SeenState built by seen_state_new, with an empty repr_params, is the shape of every
    // no-argument class in this file. The constructor text "FundingRate()" tells Python it takes
    // nothing, and repr prints no parameters.
    return ClassDef<"FundingRate", SeenState>("FundingRate()")
        .constructor<&seen_state_new>()
        .update<&funding_rate_update>(FUNDING_UPDATE)
        .batch<&funding_rate_batch>(FUNDING_BATCH)
        .repr_params<>()
        .build();
}

QX_CLASS(FundingRateMean) {
    // The window printed by repr is read from FundingRateMeanState::window. Any member named in
    // repr_params must exist on the state type given to ClassDef.
    return ClassDef<"FundingRateMean", FundingRateMeanState>("FundingRateMean(window)")
        .constructor<&funding_rate_mean_state_new>()
        .update<&funding_rate_mean_update>(FUNDING_UPDATE)
        .batch<&funding_rate_mean_batch>(FUNDING_BATCH)
        .repr_params<&FundingRateMeanState::window>()
        .build();
}

QX_CLASS(FundingRateZScore) {
    // This has the same shape as FundingRateMean, but with its own state type and z-score step
    // functions. window is the one parameter repr prints.
    return ClassDef<"FundingRateZScore", FundingRateZScoreState>("FundingRateZScore(window)")
        .constructor<&funding_rate_zscore_state_new>()
        .update<&funding_rate_zscore_update>(FUNDING_UPDATE)
        .batch<&funding_rate_zscore_batch>(FUNDING_BATCH)
        .repr_params<&FundingRateZScoreState::window>()
        .build();
}

QX_CLASS(FundingImpliedApr) {
    // intervals_per_year, the constructor's only argument, is kept on FundingImpliedAprState and
    // printed by repr.
    return ClassDef<"FundingImpliedApr", FundingImpliedAprState>("FundingImpliedApr(intervals_per_year)")
        .constructor<&funding_implied_apr_state_new>()
        .update<&funding_implied_apr_update>(FUNDING_UPDATE)
        .batch<&funding_implied_apr_batch>(FUNDING_BATCH)
        .repr_params<&FundingImpliedAprState::intervals_per_year>()
        .build();
}

// ---------------------------------------------------------------- basis

QX_CLASS(FundingBasis) {
    // The batch takes three texts: the signature, extra doc text (empty here), and the message
    // raised when the two series differ in length.
    return ClassDef<"FundingBasis", SeenState>("FundingBasis()")
        .constructor<&seen_state_new>()
        .update<&funding_basis_update>("update($self, mark_price, index_price)")
        .batch<&funding_basis_batch>("batch($self, mark_price, index_price)", "",
                                     "mark_price and index_price must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(PerpetualPremiumIndex) {
    // This registers the very same funding_basis_update and funding_basis_batch over SeenState as
    // FundingBasis. The two Python classes therefore give equal values for equal mark and index
    // prices, and changing that step changes both.
    return ClassDef<"PerpetualPremiumIndex", SeenState>("PerpetualPremiumIndex()")
        .constructor<&seen_state_new>()
        .update<&funding_basis_update>("update($self, mark_price, index_price)")
        .batch<&funding_basis_batch>("batch($self, mark_price, index_price)", "",
                                     "mark_price and index_price must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(TermStructureBasis) {
    // TermStructureBasis reads futures_price against index_price, with its own step functions
    // rather than the funding-basis ones.
    return ClassDef<"TermStructureBasis", SeenState>("TermStructureBasis()")
        .constructor<&seen_state_new>()
        .update<&term_structure_basis_update>("update($self, futures_price, index_price)")
        .batch<&term_structure_basis_batch>("batch($self, futures_price, index_price)", "",
                                            "futures_price and index_price must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(CalendarSpread) {
    // CalendarSpread pairs futures_price with mark_price, where TermStructureBasis pairs it with
    // index_price.
    return ClassDef<"CalendarSpread", SeenState>("CalendarSpread()")
        .constructor<&seen_state_new>()
        .update<&calendar_spread_update>("update($self, futures_price, mark_price)")
        .batch<&calendar_spread_batch>("batch($self, futures_price, mark_price)", "",
                                       "futures_price and mark_price must be equal length")
        .repr_params<>()
        .build();
}

// ---------------------------------------------------------------- open interest

QX_CLASS(OIPriceDivergence) {
    // OIPriceDivergence takes open_interest first and mark_price second. It keeps a window on its
    // state, which repr prints.
    return ClassDef<"OIPriceDivergence", OiPriceDivergenceState>("OIPriceDivergence(window)")
        .constructor<&oi_price_divergence_state_new>()
        .update<&oi_price_divergence_update>("update($self, open_interest, mark_price)")
        .batch<&oi_price_divergence_batch>("batch($self, open_interest, mark_price)", "",
                                           "open_interest and mark_price must be equal length")
        .repr_params<&OiPriceDivergenceState::window>()
        .build();
}

QX_CLASS(OIWeighted) {
    // OIWeighted's arguments come in the reverse order, mark_price then open_interest. The text
    // states the order callers pass, so it has to stay in step with the order the update and batch
    // functions read.
    return ClassDef<"OIWeighted", OiWeightedState>("OIWeighted()")
        .constructor<&oi_weighted_state_new>()
        .update<&oi_weighted_update>("update($self, mark_price, open_interest)")
        .batch<&oi_weighted_batch>("batch($self, mark_price, open_interest)", "",
                                   "mark_price and open_interest must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(OpenInterestDelta) {
    // This class has its own state type, not SeenState, even though its constructor takes no
    // argument and repr shows nothing.
    return ClassDef<"OpenInterestDelta", OpenInterestDeltaState>("OpenInterestDelta()")
        .constructor<&open_interest_delta_state_new>()
        .update<&open_interest_delta_update>(OI_UPDATE)
        .batch<&open_interest_delta_batch>(OI_BATCH)
        .repr_params<>()
        .build();
}

QX_CLASS(OpenInterestMomentum) {
    // period is the one constructor argument, read back for repr from
    // OpenInterestMomentumState::period.
    return ClassDef<"OpenInterestMomentum", OpenInterestMomentumState>("OpenInterestMomentum(period)")
        .constructor<&open_interest_momentum_state_new>()
        .update<&open_interest_momentum_update>(OI_UPDATE)
        .batch<&open_interest_momentum_batch>(OI_BATCH)
        .repr_params<&OpenInterestMomentumState::period>()
        .build();
}

QX_CLASS(OiToVolumeRatio) {
    // This is the only three-series class in the file, so the length message names all three
    // columns that batch checks against each other.
    return ClassDef<"OiToVolumeRatio", SeenState>("OiToVolumeRatio()")
        .constructor<&seen_state_new>()
        .update<&oi_to_volume_ratio_update>("update($self, open_interest, taker_buy_volume, taker_sell_volume)")
        .batch<&oi_to_volume_ratio_batch>("batch($self, open_interest, taker_buy_volume, taker_sell_volume)", "",
                                          "open_interest, taker_buy_volume, taker_sell_volume must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(EstimatedLeverageRatio) {
    // This is the one batch here with its own doc text. Going by the file's opening comment, it is
    // also the one class whose non-finite input is passed over rather than raising.
    return ClassDef<"EstimatedLeverageRatio", SeenState>("EstimatedLeverageRatio()")
        .constructor<&seen_state_new>()
        .update<&estimated_leverage_ratio_update>("update($self, open_interest, exchange_reserve)")
        .batch<&estimated_leverage_ratio_batch>(
            "batch($self, open_interest, exchange_reserve)",
            "Batch over two equally-sized series: `open_interest` and `exchange_reserve`.",
            "open_interest and exchange_reserve must be equal length")
        .repr_params<>()
        .build();
}

// ---------------------------------------------------------------- positioning

QX_CLASS(LongShortRatio) {
    // LongShortRatio and TakerBuySellRatio register the same quantity_ratio_update and
    // quantity_ratio_batch over SeenState. Only the argument names in their texts differ, so they
    // compute identically.
    return ClassDef<"LongShortRatio", SeenState>("LongShortRatio()")
        .constructor<&seen_state_new>()
        .update<&quantity_ratio_update>("update($self, long_size, short_size)")
        .batch<&quantity_ratio_batch>("batch($self, long_size, short_size)", "",
                                      "long_size and short_size must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(TakerBuySellRatio) {
    // This uses the same functions as LongShortRatio, named here for taker volumes. A change to
    // quantity_ratio_* affects both classes.
    return ClassDef<"TakerBuySellRatio", SeenState>("TakerBuySellRatio()")
        .constructor<&seen_state_new>()
        .update<&quantity_ratio_update>("update($self, taker_buy_volume, taker_sell_volume)")
        .batch<&quantity_ratio_batch>("batch($self, taker_buy_volume, taker_sell_volume)", "",
                                      "taker_buy_volume and taker_sell_volume must be equal length")
        .repr_params<>()
        .build();
}

QX_CLASS(LiquidationFeatures) {
    // update passes a second text describing its result: a five-field tuple, or None during
    // warmup.
    return ClassDef<"LiquidationFeatures", SeenState>("LiquidationFeatures()")
        .constructor<&seen_state_new>()
        .update<&liquidation_features_update>("update($self, long_liquidation, short_liquidation)",
                                              "Returns `(long, short, net, total, imbalance)` or None during warmup.")
        .batch<&liquidation_features_batch>("batch($self, long_liquidation, short_liquidation)", "",
                                            "long_liquidation and short_liquidation must be equal length")
        .repr_params<>()
        .build();
}

}  // namespace qx::py
