// RSX: the one-step change and its magnitude each run through three
// lag-compensated double-exponential stages; the ratio of the two outputs is
// mapped onto 0..100.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/core_error.hpp"
#include "core/repr.hpp"
#include "core/numeric.hpp"

namespace qx {

struct RsxState {
    struct Stage {
        double a = 0.0;
        double b = 0.0;
    };
    std::optional<double> prev;
    std::optional<double> value;   // stored during warm-up too
    std::uint64_t length = 0;      // 1 .. MAX_PERIOD
    double alpha = 0.0;            // 3 / (length + 2)
    double beta = 0.0;             // 1 - alpha
    std::uint64_t count = 0;       // changes processed
    Stage mom[3];
    Stage abs_mom[3];

    // Ready after `length` changes, which take `length` + 1 inputs.
    bool is_ready() const { return count >= length; }
    std::uint64_t warmup_period() const { return length + 1; }
    void reset();
};

RsxState rsx_with_length(std::uint64_t length);
Result<RsxState> rsx_state_new(std::uint64_t period);

namespace detail {
// One stage on input u: the new `a` feeds `b`; the output is 1.5a - 0.5b.
inline double rsx_stage(RsxState::Stage& st, double u, double alpha, double beta) {
    st.a = (u * alpha) + (st.a * beta);
    st.b = (st.b * beta) + (alpha * st.a);
    return (st.a * 1.5) - (st.b * 0.5);
}
}  // namespace detail

inline std::optional<double> rsx_update(RsxState& s, double x) {
    if (!is_finite(x)) return std::nullopt;
    if (!s.prev) {
        s.prev = x;
        return std::nullopt;
    }
    const double m = x - *s.prev;
    s.prev = x;
    const double al = s.alpha;
    const double be = s.beta;
    double v = m;
    double w = std::fabs(m);
    for (int k = 0; k < 3; ++k) v = detail::rsx_stage(s.mom[k], v, al, be);
    for (int k = 0; k < 3; ++k) w = detail::rsx_stage(s.abs_mom[k], w, al, be);
    double r = w > 0.0 ? ((v / w) + 1.0) * 50.0 : 50.0;
    // A NaN passes the clamp unchanged.
    if (r < 0.0) r = 0.0;
    if (r > 100.0) r = 100.0;
    s.count += 1;
    s.value = r;
    if (s.count >= s.length) return r;
    return std::nullopt;
}

void rsx_batch(RsxState& s, std::span<const double> in, std::span<double> out);


// The printed name is the getter's, `length`, not the constructor's `period`.
inline std::string rsx_repr(const RsxState& s) { return ReprBuilder("RSX").field("length", s.length).str(); }
}  // namespace qx
