// One breadth tick: the members of a market at one moment, each with its
// price change, its volume and its flags, checked as a whole; the rule that
// sorts members into advancing and declining; and the batch over many ticks
// that every breadth class runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "core/core_error.hpp"
#include "core/numeric.hpp"
#include "core/tick_runs.hpp"

namespace qx {

// A checked cross-section, viewed in place over the call's member sequences
// (member i is position i of each). The extra flags are empty unless the
// class's builder reads them.
struct CrossSection {
    std::span<const double> change;
    std::span<const double> volume;
    std::span<const Flag> new_high;
    std::span<const Flag> new_low;
    std::span<const Flag> above_ma;
    std::span<const Flag> on_buy_signal;

    std::size_t members() const { return change.size(); }
};

// The fifth sequence an extended builder takes, and its texts.
enum class ExtraFlag { none, above_ma, on_buy_signal };

inline constexpr const char* MEMBERS_EQUAL_LENGTH = "change, volume, new_high and new_low must be equal length";
inline constexpr const char* TICKS_EQUAL_COUNT =
    "change, volume, new_high and new_low must have the same number of ticks";
inline constexpr const char* ABOVE_MA_EQUAL_LENGTH =
    "change, volume, new_high, new_low and above_ma must be equal length";
inline constexpr const char* ABOVE_MA_EQUAL_COUNT =
    "change, volume, new_high, new_low and above_ma must have the same number of ticks";
inline constexpr const char* BUY_SIGNAL_EQUAL_LENGTH =
    "change, volume, new_high, new_low and on_buy_signal must be equal length";
inline constexpr const char* BUY_SIGNAL_EQUAL_COUNT =
    "change, volume, new_high, new_low and on_buy_signal must have the same number of ticks";

// Lengths, then at least one member, then member by member the change before
// the volume. `extra` is the fifth sequence of an extended builder.
Outcome<CrossSection> build_cross_section(std::span<const double> change, std::span<const double> volume,
                                          std::span<const Flag> new_high, std::span<const Flag> new_low,
                                          ExtraFlag kind = ExtraFlag::none, std::span<const Flag> extra = {});

// Advancing (change > 0) and declining (change < 0) members; a change of
// either zero counts in neither.
struct BreadthCounts {
    std::uint64_t advancing;
    std::uint64_t declining;
};
inline BreadthCounts breadth_counts(const CrossSection& cs) {
    std::uint64_t a = 0, d = 0;
    for (const double c : cs.change) {
        a += c > 0.0;
        d += c < 0.0;
    }
    return {a, d};
}

// The volumes of the advancing and of the declining members, each added in
// member order from -0.0 (a sum over no member is -0.0).
struct BreadthVolumes {
    double advancing;
    double declining;
};
inline BreadthVolumes breadth_volumes(const CrossSection& cs) {
    double up = -0.0, down = -0.0;
    for (std::size_t i = 0; i < cs.members(); ++i) {
        if (cs.change[i] > 0.0) up += cs.volume[i];
        if (cs.change[i] < 0.0) down += cs.volume[i];
    }
    return {up, down};
}

inline std::uint64_t count_on(std::span<const Flag> flags) {
    std::uint64_t n = 0;
    for (const Flag f : flags) n += is_on(f);
    return n;
}

inline Status status_of(const Failure& f) {
    if (const auto* e = std::get_if<CoreError>(&f)) return *e;
    return std::get<StaticError>(f);
}

// The update and batch of a breadth class, from its step
// `std::optional<double> step(State&, const CrossSection&)`; `Extra` names the
// fifth sequence of the classes whose builder reads one.
template <class F>
struct breadth_step_traits;
template <class S>
struct breadth_step_traits<std::optional<double> (*)(S&, const CrossSection&)> {
    using state = S;
};
template <auto Step>
using breadth_state_t = typename breadth_step_traits<decltype(Step)>::state;

template <auto Step>
Outcome<std::optional<double>> breadth_step_update(breadth_state_t<Step>& s, std::span<const double> change,
                                                   std::span<const double> volume, std::span<const Flag> new_high,
                                                   std::span<const Flag> new_low);
template <auto Step>
Status breadth_step_batch(breadth_state_t<Step>& s, const TickRuns<double>& change, const TickRuns<double>& volume,
                          const TickRuns<Flag>& new_high, const TickRuns<Flag>& new_low, std::span<double> out);
template <auto Step, ExtraFlag Extra>
Outcome<std::optional<double>> breadth_extra_update(breadth_state_t<Step>& s, std::span<const double> change,
                                                    std::span<const double> volume, std::span<const Flag> new_high,
                                                    std::span<const Flag> new_low, std::span<const Flag> extra);
template <auto Step, ExtraFlag Extra>
Status breadth_extra_batch(breadth_state_t<Step>& s, const TickRuns<double>& change, const TickRuns<double>& volume,
                           const TickRuns<Flag>& new_high, const TickRuns<Flag>& new_low,
                           const TickRuns<Flag>& extra, std::span<double> out);

// update over one tick: build, then step.
template <class S, class Step>
auto breadth_update(S& s, Step step, std::span<const double> change, std::span<const double> volume,
                    std::span<const Flag> new_high, std::span<const Flag> new_low, ExtraFlag kind = ExtraFlag::none,
                    std::span<const Flag> extra = {}) -> Outcome<decltype(step(s, std::declval<CrossSection>()))> {
    Outcome<CrossSection> cs = build_cross_section(change, volume, new_high, new_low, kind, extra);
    if (!cs.ok()) return cs.failure();
    return step(s, cs.value());
}

// batch over many ticks: the tick counts were compared by the caller; tick t
// is built from run t of each argument and stepped as update would. The first
// tick that fails ends the batch with its error, the ticks before it applied.
template <class S, class Step>
Status breadth_batch(S& s, Step step, const TickRuns<double>& change, const TickRuns<double>& volume,
                     const TickRuns<Flag>& new_high, const TickRuns<Flag>& new_low, std::span<double> out,
                     ExtraFlag kind = ExtraFlag::none, const TickRuns<Flag>* extra = nullptr) {
    const std::size_t n = change.ticks();
    if (volume.ticks() != n || new_high.ticks() != n || new_low.ticks() != n || out.size() != n ||
        (extra && extra->ticks() != n))
        internal_error("cross-section arguments must hold the same number of ticks");
    for (std::size_t t = 0; t < n; ++t) {
        Outcome<CrossSection> cs = build_cross_section(change.tick(t), volume.tick(t), new_high.tick(t),
                                                       new_low.tick(t), kind,
                                                       extra ? extra->tick(t) : std::span<const Flag>{});
        if (!cs.ok()) return status_of(cs.failure());
        const std::optional<double> v = step(s, cs.value());
        out[t] = v ? *v : NO_VALUE;
    }
    return Status::ok();
}

template <auto Step>
Outcome<std::optional<double>> breadth_step_update(breadth_state_t<Step>& s, std::span<const double> change,
                                                   std::span<const double> volume, std::span<const Flag> new_high,
                                                   std::span<const Flag> new_low) {
    return breadth_update(s, Step, change, volume, new_high, new_low);
}
template <auto Step>
Status breadth_step_batch(breadth_state_t<Step>& s, const TickRuns<double>& change, const TickRuns<double>& volume,
                          const TickRuns<Flag>& new_high, const TickRuns<Flag>& new_low, std::span<double> out) {
    return breadth_batch(s, Step, change, volume, new_high, new_low, out);
}
template <auto Step, ExtraFlag Extra>
Outcome<std::optional<double>> breadth_extra_update(breadth_state_t<Step>& s, std::span<const double> change,
                                                    std::span<const double> volume, std::span<const Flag> new_high,
                                                    std::span<const Flag> new_low, std::span<const Flag> extra) {
    return breadth_update(s, Step, change, volume, new_high, new_low, Extra, extra);
}
template <auto Step, ExtraFlag Extra>
Status breadth_extra_batch(breadth_state_t<Step>& s, const TickRuns<double>& change, const TickRuns<double>& volume,
                           const TickRuns<Flag>& new_high, const TickRuns<Flag>& new_low,
                           const TickRuns<Flag>& extra, std::span<double> out) {
    return breadth_batch(s, Step, change, volume, new_high, new_low, out, Extra, &extra);
}

}  // namespace qx
