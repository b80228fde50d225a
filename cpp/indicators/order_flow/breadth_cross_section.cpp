/*
 * Builds and checks one breadth cross-section from the member sequences. The lengths are compared
 * first, and a mismatch is reported with the text of the fifth sequence in play. An empty tick is
 * then refused, and each member is checked in member order, change before volume. The result views
 * the caller's spans in place, so they must outlive it.
 */
#include "indicators/order_flow/breadth_cross_section.hpp"

namespace qx {

namespace {
constexpr CoreError cross_section_error(const char* message) { return {CoreErrorKind::InvalidCrossSection, message}; }
}  // namespace

Outcome<CrossSection> build_cross_section(std::span<const double> change, std::span<const double> volume,
                                          std::span<const Flag> new_high, std::span<const Flag> new_low,
                                          ExtraFlag kind, std::span<const Flag> extra) {
    const std::size_t n = change.size();
    // The extra sequence's length is compared only when kind is not none; with none, whatever
    // extra holds is ignored.
    if (volume.size() != n || new_high.size() != n || new_low.size() != n ||
        (kind != ExtraFlag::none && extra.size() != n)) {
        switch (kind) {
            case ExtraFlag::above_ma: return StaticError{ABOVE_MA_EQUAL_LENGTH};
            case ExtraFlag::on_buy_signal: return StaticError{BUY_SIGNAL_EQUAL_LENGTH};
            default: return StaticError{MEMBERS_EQUAL_LENGTH};
        }
    }
    // This runs after the length test, so four empty sequences reach here; refusing them also
    // keeps members() nonzero for the percent steps that divide by it.
    if (n == 0) return cross_section_error("cross-section must contain at least one member");
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_finite(change[i])) return cross_section_error("member change must be finite");
        // The negated comparison lets -0.0 through while any value below zero, subnormals
        // included, fails.
        if (!(is_finite(volume[i]) && !(volume[i] < 0.0)))
            return cross_section_error("member volume must be finite and non-negative");
    }
    CrossSection cs{change, volume, new_high, new_low, {}, {}};
    // Only the span matching kind is set; the other stays empty, so a step reading it counts no
    // flag on.
    if (kind == ExtraFlag::above_ma) cs.above_ma = extra;
    if (kind == ExtraFlag::on_buy_signal) cs.on_buy_signal = extra;
    return cs;
}

}  // namespace qx
