/*
 * Gives each thread one growing buffer of doubles that a guard borrows exclusively. The
 * constructor marks it borrowed and grows it to at least n, and the destructor frees it. A
 * thread-local byte, set to 2 by the holder's destructor, turns use after thread teardown into an
 * internal error.
 */
#include "core/scratch.hpp"

#include <vector>

#include "core/core_error.hpp"

namespace qx {

namespace {
struct ScratchBuffer {
    long borrow = 0;  // 0 free, -1 borrowed
    std::vector<double> storage;
};

// 1 not yet used on this thread, 0 live, 2 destroyed.
thread_local unsigned char t_lifecycle = 1;

struct ScratchHolder {
    ScratchBuffer buf;
    ~ScratchHolder() { t_lifecycle = 2; }
};

ScratchBuffer& thread_buffer() {
    if (t_lifecycle == 2) internal_error("scratch buffer used after its thread's storage was destroyed");
    thread_local ScratchHolder holder;
    t_lifecycle = 0;
    return holder.buf;
}
}  // namespace

ScratchBorrow::ScratchBorrow(std::size_t n) {
    ScratchBuffer& b = thread_buffer();
    if (b.borrow != 0) internal_error("scratch buffer is already borrowed on this thread");
    b.borrow = -1;
    // A failed resize clears the mark, so a later borrow on this thread still works.
    try {
        if (b.storage.size() < n) b.storage.resize(n, 0.0);
    } catch (...) {
        b.borrow = 0;
        throw;
    }
    data_ = b.storage.data();
    n_ = n;
}

ScratchBorrow::~ScratchBorrow() { thread_buffer().borrow = 0; }

std::size_t scratch_capacity() {
    // Before first use this returns 0 without creating the holder.
    if (t_lifecycle != 0) return 0;
    return thread_buffer().storage.capacity();
}

}  // namespace qx
