// A fixed-capacity ring in arrival order for the window averages (KAMA,
// EVWMA, FRAMA, AdaptiveLaguerre, GMA, SWMA, ALMA).
//
// The storage is reserved once at construction and filled by push_back while
// the window warms up, so a very long window only costs address space until
// values actually arrive (KAMA's `er_period` has no upper bound). Reset keeps
// the reservation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/core_error.hpp"

namespace qx {

template <class T>
class WindowRing {
public:
    WindowRing() = default;
    // std::bad_alloc (MemoryError at the boundary) when the reservation fails;
    // a capacity beyond what a vector can hold is reported the same way.
    explicit WindowRing(std::uint64_t capacity) : cap_(static_cast<std::size_t>(capacity)) {
        if (capacity > buf_.max_size()) throw std::bad_alloc();
        buf_.reserve(cap_);
    }

    std::size_t capacity() const { return cap_; }
    std::size_t size() const { return len_; }
    bool full() const { return len_ == cap_; }

    // Appends x, first evicting the oldest value when the ring is full.
    // Returns true and stores the evicted value in `evicted` when one left.
    bool push(const T& x, T& evicted) {
        if (len_ < cap_) {
            buf_.push_back(x);
            ++len_;
            return false;
        }
        if (cap_ == 0) internal_error("window is non-empty");
        evicted = buf_[head_];
        buf_[head_] = x;
        head_ = (head_ + 1 == cap_) ? 0 : head_ + 1;
        return true;
    }
    void push(const T& x) {
        T ignored{};
        push(x, ignored);
    }

    // Index 0 is the oldest value held, size() - 1 the newest.
    const T& operator[](std::size_t i) const {
        std::size_t k = head_ + i;
        if (k >= cap_) k -= cap_;
        return buf_[k];
    }
    const T& oldest() const { return buf_[head_]; }

    // Calls f(v) for every value, oldest first.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t k = head_; k < len_; ++k) f(buf_[k]);
        for (std::size_t k = 0; k < head_; ++k) f(buf_[k]);
    }

    // Empties the ring; the reservation stays.
    void clear() {
        buf_.clear();
        head_ = 0;
        len_ = 0;
    }

private:
    std::vector<T> buf_;
    std::size_t cap_ = 0;
    std::size_t head_ = 0;  // oldest slot once the ring has wrapped, else 0
    std::size_t len_ = 0;
};

}  // namespace qx
