// A rolling window kept twice: in arrival order (so the value that leaves is
// known) and in ascending IEEE total order (so quantiles, medians and counts
// are read by index without sorting). Medians, quantiles, MAD, value-at-risk
// and cone measures all drive one of these the same way.
#pragma once
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace qx {

// Integer key whose signed order is the IEEE 754 total order of doubles:
// -NaN < -inf < negative finite < -0.0 < +0.0 < positive finite < +inf < +NaN.
// Non-negative values keep their bits; negative ones get every bit but the sign
// flipped. Equal keys mean identical bits.
inline std::int64_t total_order_key(double x) {
    const auto b = std::bit_cast<std::int64_t>(x);
    return b ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
}

// floor()-ed double to an index without undefined behaviour: NaN or negative
// gives 0, anything at or beyond the range of size_t gives the largest index.
inline std::size_t saturating_index(double f) {
    if (!(f > 0.0)) return 0;  // NaN, -0.0, 0.0 and negatives
    // 2^64 as a double; size_t is 64-bit on every supported target.
    constexpr double limit = 18446744073709551616.0;
    if (f >= limit) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(f);
}

// The interpolated quantile of a non-empty ascending sequence at fraction q in
// [0, 1]: position q * (n - 1), linear interpolation between the two
// neighbours, product and sum rounded separately (never fused). q = 0 gives the
// smallest value, q = 1 the largest. For a median of an even count this is
// s[i] + (s[i+1] - s[i]) * 0.5, which is not always the midpoint's bits.
// An empty sequence is a broken invariant (internal error).
double sorted_quantile(std::span<const double> s, double q);

// An allocator whose value-less construct leaves a double uninitialised: a
// window's buffers are sized once and every slot is written before it is
// read, so a long window's pages are only touched as values arrive instead of
// all at construction.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

class SortedWindow {
public:
    // An unusable placeholder (period 0); assign a real window before pushing.
    SortedWindow() = default;

    // An empty window of `period` values (>= 1; the owner has validated it,
    // with or without an upper bound of its own). Both buffers are allocated
    // here, once; nothing allocates afterwards. A length beyond what a buffer
    // can hold, or a failed allocation, is std::bad_alloc (MemoryError at the
    // Python boundary).
    explicit SortedWindow(std::size_t period);

    // Adds one finite value, evicting the oldest first when the window is full.
    // The new value is inserted before every identical value already held.
    void push(double x);

    // Arrival-order push only: evicts the oldest from the ring when full and
    // appends x; the ascending copy is neither read nor written. For owners
    // that keep only the arrival order for small windows. Do not mix with
    // push() between clears, unless rebuild_sorted() comes first.
    void push_arrival_only(double x);

    // Rebuilds the ascending copy from the arrival order by sorting: for
    // owners that let it go stale (push_arrival_only) while they do not read
    // it. Afterwards push() may be used again.
    void rebuild_sorted();

    // Empties both orders and keeps the buffers (owners' reset).
    void clear() {
        head_ = 0;
        len_ = 0;
        sorted_len_ = 0;
    }

    std::size_t period() const { return period_; }
    std::size_t size() const { return len_; }  // values held (arrival order)
    bool empty() const { return len_ == 0; }
    bool is_full() const { return len_ == period_ && period_ != 0; }

    // The held values in ascending total order (empty before the first push,
    // and always empty under push_arrival_only).
    std::span<const double> values() const { return {sorted_.data(), sorted_len_}; }
    double sorted_at(std::size_t i) const { return sorted_[i]; }

    // Arrival order: index 0 is the oldest value, size() - 1 the newest.
    double arrival_at(std::size_t i) const {
        std::size_t k = head_ + i;
        if (k >= period_) k -= period_;
        return ring_[k];
    }
    double oldest() const { return ring_[head_]; }
    double newest() const { return arrival_at(len_ - 1); }
    // The arrival order as two contiguous pieces: first (oldest ...) then
    // second (... newest); second is empty when the ring does not wrap.
    std::pair<std::span<const double>, std::span<const double>> arrival_parts() const {
        const std::size_t first = period_ - head_ < len_ ? period_ - head_ : len_;
        return {std::span<const double>(ring_.data() + head_, first),
                std::span<const double>(ring_.data(), len_ - first)};
    }
    // Calls f(v) for every held value, oldest first.
    template <class F>
    void for_each_arrival(F&& f) const {
        auto [a, b] = arrival_parts();
        for (double v : a) f(v);
        for (double v : b) f(v);
    }

    // Number of values in the ascending copy strictly below x in the total
    // order, i.e. the position of the first value not below x (the position a
    // new copy of x would take).
    std::size_t lower_bound(double x) const;

private:
    void ring_append(double x);  // evicts nothing; caller made room
    // Windows up to this length find positions by counting, not searching.
    static constexpr std::size_t SHORT_WINDOW = 32;
    static std::size_t rank(const double* s, std::size_t n, double x, std::int64_t kx);
    double ring_pop_oldest();

    using Buffer = std::vector<double, UninitialisedAllocator<double>>;
    Buffer ring_;    // capacity period_, arrival order from head_
    Buffer sorted_;  // capacity period_, ascending, sorted_len_ used
    std::size_t period_ = 0;
    std::size_t head_ = 0;
    std::size_t len_ = 0;
    std::size_t sorted_len_ = 0;
};

}  // namespace qx
