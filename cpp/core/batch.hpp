// The default batch loop: one step per row, NaN where the step gives nothing.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

inline void require_same_length(std::size_t in, std::size_t out) {
    if (in != out) internal_error("batch output length must equal input length");
}

// Single-output step: std::optional<double> step(State&, double).
template <class State, class Step>
void default_batch(State& st, std::span<const double> in, std::span<double> out, Step step) {
    require_same_length(in.size(), out.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        std::optional<double> v = step(st, in[i]);
        out[i] = v ? *v : NO_VALUE;
    }
}

// Multi-output step: std::optional<std::array<double, N>> step(State&, double);
// out holds N doubles per row.
template <std::size_t N, class State, class Step>
void default_batch_rows(State& st, std::span<const double> in, std::span<double> out, Step step) {
    if (out.size() != in.size() * N) internal_error("batch output length must equal input length");
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto v = step(st, in[i]);
        for (std::size_t j = 0; j < N; ++j) out[i * N + j] = v ? (*v)[j] : NO_VALUE;
    }
}

}  // namespace qx
