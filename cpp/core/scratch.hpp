// Per-thread scratch storage that vector kernels borrow for intermediate series.
#pragma once
#include <cstddef>
#include <span>

namespace qx {

// Exclusive access to at least n doubles of this thread's scratch buffer for
// the lifetime of the guard. Nesting on one thread is an internal error. The
// buffer grows with zero fill and never shrinks.
class ScratchBorrow {
public:
    explicit ScratchBorrow(std::size_t n);
    ~ScratchBorrow();
    ScratchBorrow(const ScratchBorrow&) = delete;
    ScratchBorrow& operator=(const ScratchBorrow&) = delete;
    std::span<double> span() const { return {data_, n_}; }
    double* data() const { return data_; }

private:
    double* data_;
    std::size_t n_;
};

// Current capacity of this thread's buffer (for tests of reuse).
std::size_t scratch_capacity();

}  // namespace qx
