// The default batch loop: one step per row, NaN where the step gives nothing.
#pragma once
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/core_error.hpp"
#include "core/numeric.hpp"

namespace qx {

// A batch loop's state moved into a local for the loop's length (the output
// stores cannot alias a local, so its fields stay in registers) and moved
// back when the guard goes, on every path. An exception leaving the loop (a
// failed allocation) then leaves the object with the state as far as the loop
// took it, never with a moved-from one whose windows are gone. A route that
// must apply nothing when an allocation fails makes it before the guard, or
// goes on without it (run_checked_blocks).
template <class State>
struct LocalState {
    State& home;
    State local;
    explicit LocalState(State& s) : home(s), local(std::move(s)) {}
    ~LocalState() { home = std::move(local); }
    LocalState(const LocalState&) = delete;
    LocalState& operator=(const LocalState&) = delete;
};

// The work buffer of a block route that a call reaches only after stepping
// the rows that fill its window (`lacking` values short): `size` doubles,
// made before the call steps its first row, so that a failed allocation
// applies nothing; empty when the call has no row beyond those.
inline std::vector<double> route_buffer(std::size_t rows, std::size_t lacking, std::size_t size) {
    return rows > lacking ? std::vector<double>(size) : std::vector<double>();
}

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

// Two-series step: std::optional<double> step(State&, double x, double y),
// one row per pair (x[i], y[i]). The state is in a local for the loop
// (LocalState); the step must not throw.
inline void require_pair_lengths(std::size_t x, std::size_t y, std::size_t out_rows) {
    if (x != y || x != out_rows) internal_error("both series and the output must be equal length");
}
template <class State, class Step>
void default_pair_batch(State& st, std::span<const double> x, std::span<const double> y, std::span<double> out,
                        Step step) {
    require_pair_lengths(x.size(), y.size(), out.size());
    LocalState<State> guard(st);
    State& l = guard.local;
    for (std::size_t i = 0; i < x.size(); ++i) {
        std::optional<double> v = step(l, x[i], y[i]);
        out[i] = v ? *v : NO_VALUE;
    }
}

// Writes one step result into its row of an N-column output. A step with
// several outputs returns std::array<double, N> (a row on every step),
// std::optional<std::array<double, N>> (a whole row or none), or partial rows: std::array<std::optional<double>, N>, possibly
// wrapped in an optional, where each absent cell becomes NaN on its own.
template <class T>
struct RowWidth;
template <std::size_t N>
struct RowWidth<std::array<double, N>> {
    static constexpr std::size_t value = N;
};
template <std::size_t N>
struct RowWidth<std::array<std::optional<double>, N>> {
    static constexpr std::size_t value = N;
};
template <class T>
struct RowWidth<std::optional<T>> : RowWidth<T> {};

template <std::size_t N>
inline void write_row(double* row, const std::array<double, N>& v) {
    for (std::size_t j = 0; j < N; ++j) row[j] = v[j];
}
template <std::size_t N>
inline void write_row(double* row, const std::optional<std::array<double, N>>& v) {
    for (std::size_t j = 0; j < N; ++j) row[j] = v ? (*v)[j] : NO_VALUE;
}
template <std::size_t N>
inline void write_row(double* row, const std::array<std::optional<double>, N>& v) {
    for (std::size_t j = 0; j < N; ++j) row[j] = v[j] ? *v[j] : NO_VALUE;
}
template <std::size_t N>
inline void write_row(double* row, const std::optional<std::array<std::optional<double>, N>>& v) {
    for (std::size_t j = 0; j < N; ++j) row[j] = v && (*v)[j] ? *(*v)[j] : NO_VALUE;
}

// A row whose width is set at run time: H leading values, then the values of
// a view into the state (a profile the step keeps as its last one). update
// gives the view as an array('d') (alone when H is 0, else after the H values
// in a tuple); a batch row holds the H values, then the view's. The view must
// stay valid until the row is written, so the step points it at storage the
// state owns and reserved at construction.
template <std::size_t H>
struct WideRow {
    std::array<double, H> head{};
    std::span<const double> tail;
};
template <std::size_t H>
inline void write_wide_row(double* row, std::size_t cols, const std::optional<WideRow<H>>& v) {
    if (!v) {
        for (std::size_t j = 0; j < cols; ++j) row[j] = NO_VALUE;
        return;
    }
    if (H + v->tail.size() != cols) internal_error("a wide row must fill its batch row");
    for (std::size_t j = 0; j < H; ++j) row[j] = v->head[j];
    // One block copy: a loop would be kept scalar, the row possibly aliasing the view.
    if (!v->tail.empty()) std::memcpy(row + H, v->tail.data(), v->tail.size() * sizeof(double));
}
template <std::size_t H>
inline void write_wide_row(double* row, std::size_t cols, const WideRow<H>& v) {
    write_wide_row<H>(row, cols, std::optional<WideRow<H>>(v));
}

// A step function as a callable whose type names the function: a loop that
// takes it calls the function directly, so the loop's route can inline it (a
// plain function pointer is an indirect call that stays one).
template <auto Step>
inline constexpr auto inline_step = [](auto& s, auto... args) { return Step(s, args...); };

// The default batch with the state in a local for the length of the loop
// (LocalState): the output rows cannot alias a local, so its fields stay in
// registers instead of being stored and reloaded every row. In
// two phases: `warm` until ready(state) holds, then `steady`, a step that may
// assume it (both give what the one step gives); the steady step leaves out
// the warm-up's branches and out-of-line calls, whose optional results would
// otherwise be merged through memory every row. N outputs per row: the steps
// return std::optional<double> when N is 1, else a row of N values, whole or
// partial (see write_row). The steps must be inlinable (run the
// loop inside run_flat or run_route) and must not throw.
template <std::size_t N, class State, class Warm, class Ready, class Steady>
void local_batch_phased(State& st, std::span<const double> in, std::span<double> out, Warm warm, Ready ready,
                        Steady steady) {
    if (out.size() != in.size() * N) internal_error("batch output length must equal input length");
    LocalState<State> guard(st);
    State& l = guard.local;
    const double* x = in.data();
    double* o = out.data();
    const std::size_t n = in.size();
    const auto put = [o](std::size_t i, const auto& v) {
        if constexpr (N == 1)
            o[i] = v ? *v : NO_VALUE;
        else
            write_row<N>(o + i * N, v);
    };
    std::size_t i = 0;
    for (; i < n && !ready(l); ++i) put(i, warm(l, x[i]));
    for (; i < n; ++i) put(i, steady(l, x[i]));
}

// One step throughout.
template <class State, class Step>
void local_batch(State& st, std::span<const double> in, std::span<double> out, Step step) {
    local_batch_phased<1>(st, in, out, step, [](const State&) { return true; }, step);
}
template <std::size_t N, class State, class Step>
void local_batch_rows(State& st, std::span<const double> in, std::span<double> out, Step step) {
    local_batch_phased<N>(st, in, out, step, [](const State&) { return true; }, step);
}

// Multi-output step (whole or partial rows, see write_row); out holds N
// doubles per row.
template <std::size_t N, class State, class Step>
void default_batch_rows(State& st, std::span<const double> in, std::span<double> out, Step step) {
    if (out.size() != in.size() * N) internal_error("batch output length must equal input length");
    for (std::size_t i = 0; i < in.size(); ++i) {
        write_row<N>(out.data() + i * N, step(st, in[i]));
    }
}

// Two-series step with N outputs per row (see write_row).
template <std::size_t N, class State, class Step>
void default_pair_batch_rows(State& st, std::span<const double> x, std::span<const double> y,
                             std::span<double> out, Step step) {
    require_pair_lengths(x.size() * N, y.size() * N, out.size());
    LocalState<State> guard(st);
    State& l = guard.local;
    for (std::size_t i = 0; i < x.size(); ++i) write_row<N>(out.data() + i * N, step(l, x[i], y[i]));
}

}  // namespace qx
