// A fixed-capacity ring in arrival order for the windows that many states
// keep (KAMA, EVWMA, FRAMA, AdaptiveLaguerre, GMA, SWMA, ALMA, CMO, StochRSI,
// ConnorsRSI, ...).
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

// What a WindowRing holds, read by value: a window handed to an out-of-line
// function this way leaves the state that owns the ring out of it (a state a
// batch loop holds in a local then keeps its fields in registers).
template <class T>
struct RingView {
    const T* buf;
    std::size_t head;
    std::size_t len;
    std::size_t cap;

    std::size_t size() const { return len; }
    const T& operator[](std::size_t i) const {
        std::size_t k = head + i;
        if (k >= cap) k -= cap;
        return buf[k];
    }
    // Calls f(v) for every value, oldest first.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t k = head; k < len; ++k) f(buf[k]);
        for (std::size_t k = 0; k < head; ++k) f(buf[k]);
    }
};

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
    [[gnu::always_inline]] bool push(const T& x, T& evicted) {
        if (len_ < cap_) [[unlikely]] {
            evicted = T{};  // nothing left; written so callers never read an unset value
            return fill(x);
        }
        if (cap_ == 0) [[unlikely]]
            internal_error("window is non-empty");
        T* slot = buf_.data() + head_;
        evicted = *slot;
        *slot = x;
        head_ = (head_ + 1 == cap_) ? 0 : head_ + 1;
        return true;
    }
    [[gnu::always_inline]] void push(const T& x) {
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
    const T& newest() const { return (*this)[len_ - 1]; }
    // The held values in storage order, not arrival order: for reads that do
    // not depend on order (extremes, counts).
    const T* data() const { return buf_.data(); }

    // Calls f(v) for every value, oldest first.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t k = head_; k < len_; ++k) f(buf_[k]);
        for (std::size_t k = 0; k < head_; ++k) f(buf_[k]);
    }

    RingView<T> view() const { return {buf_.data(), head_, len_, cap_}; }

    // The pushes of a full ring for a batch loop that keeps the ring's place
    // in locals (a member read through the ring would be reloaded after every
    // store of the loop): exchange(x) is push(x, evicted) returning the value
    // evicted; view() is the ring's view as the pushes so far leave it; the
    // ring takes the place back with settle(cursor).
    struct FullCursor {
        T* slots;
        std::size_t head;
        std::size_t cap;

        [[gnu::always_inline]] T exchange(const T& x) {
            T* slot = slots + head;
            T left = *slot;
            *slot = x;
            head = (head + 1 == cap) ? 0 : head + 1;
            return left;
        }
        RingView<T> view() const { return {slots, head, cap, cap}; }
    };
    // Only on a full ring of nonzero capacity.
    FullCursor full_cursor() {
        if (len_ != cap_ || cap_ == 0) internal_error("the ring is not full");
        return {buf_.data(), head_, cap_};
    }
    void settle(const FullCursor& c) { head_ = c.head; }

    // Empties the ring; the reservation stays.
    void clear() {
        buf_.clear();
        head_ = 0;
        len_ = 0;
    }

private:
    // The warm-up half of push, kept out of the steady path. (Taking the value
    // by copy instead moved code so that ChaikinVolatility's batch ran 50%
    // slower, for no steady gain elsewhere.)
    [[gnu::noinline]] bool fill(const T& x) {
        buf_.push_back(x);
        ++len_;
        return false;
    }

    std::vector<T> buf_;
    std::size_t cap_ = 0;
    std::size_t head_ = 0;  // oldest slot once the ring has wrapped, else 0
    std::size_t len_ = 0;
};

// The largest and smallest value of a WindowRing<double> exactly as one pass
// from the oldest value with strict compares, started from `hi = start_hi`
// and `lo = start_lo`, finds them: NaNs are passed over and, among equal
// values (-0.0 and +0.0 included), the oldest copy is the one kept. Carried
// across pushes instead of passing over the window every time: the arriving
// value is compared with the extremes held, and the window is passed over
// again only when the value leaving equals one of them.
struct WindowExtremes {
    double hi;
    double lo;

    // One pass over everything the window holds.
    void rescan(const WindowRing<double>& w, double start_hi, double start_lo) {
        double h = start_hi, l = start_lo;
        w.for_each([&](double v) {
            if (v > h) h = v;
            if (v < l) l = v;
        });
        hi = h;
        lo = l;
    }
    // After `evicted = w.push(x, left)`.
    [[gnu::always_inline]] void follow(const WindowRing<double>& w, bool evicted, double left, double x,
                                       double start_hi, double start_lo) {
        if (evicted && (left == hi || left == lo)) {
            rescan(w, start_hi, start_lo);
            return;
        }
        if (x > hi) hi = x;
        if (x < lo) lo = x;
    }
};

}  // namespace qx
