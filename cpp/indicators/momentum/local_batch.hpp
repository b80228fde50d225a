// The default batch loop over a small state copied into locals, so that the
// compiler keeps its fields in registers instead of reloading them around
// every store into the output; the copy is written back at the end. A class
// whose step uses fma includes it both in its own unit and in its twin built
// with the fused multiply-add instruction (`*_avx2.cpp`), where the step and
// everything it calls is inlined into the loop. Internal linkage on purpose:
// each unit keeps its own copy, compiled for its own instruction set, and
// since fma rounds once either way both copies produce the same doubles.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>

#include "core/batch.hpp"
#include "core/numeric.hpp"

namespace qx::detail {
namespace {

template <class State, auto Step>
[[maybe_unused]] inline void local_batch(State& s, std::span<const double> in, std::span<double> out) {
    static_assert(std::is_trivially_copyable_v<State>, "only small plain records are copied into locals");
    require_same_length(in.size(), out.size());
    State local = s;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::optional<double> v = Step(local, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
    s = local;
}

}  // namespace
}  // namespace qx::detail
