// The streaming contract every indicator state honours, and the row shape of
// multi-output batches. Plain C++: the Python frame reads both.
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qx {

// reset() empties the windows without releasing them; is_ready() says whether
// the next value would be a real one; warmup_period() is the number of inputs
// before the first value.
template <class S>
concept StreamingState = requires(S& s, const S& cs) {
    s.reset();
    { cs.is_ready() } -> std::convertible_to<bool>;
    { cs.warmup_period() } -> std::convertible_to<std::uint64_t>;
};

// The output of a batch with N values per row: rows * N doubles, row-major.
template <std::size_t N>
struct Rows {
    std::span<double> data;
    static constexpr std::size_t cols = N;
    std::size_t rows() const { return data.size() / N; }
    double* row(std::size_t i) const { return data.data() + i * N; }
};

// The output of a batch whose row width is set at run time (a profile of
// `bins` values): rows * cols doubles, row-major. The frame takes the width
// from the state's row_width() before any row is stepped.
struct WideRows {
    std::span<double> data;
    std::size_t cols = 0;
    std::size_t rows() const { return cols == 0 ? 0 : data.size() / cols; }
    double* row(std::size_t i) const { return data.data() + i * cols; }
};

}  // namespace qx
