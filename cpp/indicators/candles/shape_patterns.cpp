/*
 * Builds a Doji state, which cannot fail and sets only the signing choice, and names it.
 */
#include "indicators/candles/shape_patterns.hpp"

namespace qx {

Result<DojiState> doji_state_new(bool is_signed) {
    DojiState s;
    s.rule.is_signed = is_signed;
    return s;
}

// The text follows the rule's is_signed flag.
std::string doji_repr(const DojiState& s) { return s.rule.is_signed ? "Doji(signed=True)" : "Doji(signed=False)"; }

}  // namespace qx
