// Test-only library, preloaded (LD_PRELOAD) into a child interpreter: it
// replaces the global operator new and delete so that a test can make the
// k-th allocation of one call fail. `_testcapi.set_nomemory` reaches only the
// interpreter's allocator; the module's vectors and rings come from here.
//
// Nothing is counted until the test arms it, from Python through ctypes:
//   qx_fail_new_arm(k)     the k-th operator new from now on fails (k >= 1),
//                          the throwing forms with std::bad_alloc, the nothrow
//                          forms with a null pointer; only that one fails
//   qx_fail_new_disarm()   stops counting; returns the number of calls counted
//                          since arming, so k beyond it means the call never
//                          reached a k-th allocation
// Never installed, never linked into anything: tests/test_alloc_failures.py
// finds it through QX_FAIL_NEW_DIR (scripts/test.sh).
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<unsigned long> counted{0};
std::atomic<unsigned long> fail_at{0};

bool fails_now() {
    if (!armed.load(std::memory_order_acquire)) return false;
    return counted.fetch_add(1, std::memory_order_relaxed) + 1 == fail_at.load(std::memory_order_relaxed);
}

void* take(std::size_t n) noexcept {
    if (fails_now()) return nullptr;
    return std::malloc(n == 0 ? 1 : n);
}

void* take_aligned(std::size_t n, std::align_val_t a) noexcept {
    if (fails_now()) return nullptr;
    std::size_t align = static_cast<std::size_t>(a);
    if (align < sizeof(void*)) align = sizeof(void*);
    void* p = nullptr;
    return posix_memalign(&p, align, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

void* take_or_throw(std::size_t n) {
    if (void* p = take(n)) return p;
    throw std::bad_alloc();
}

void* take_aligned_or_throw(std::size_t n, std::align_val_t a) {
    if (void* p = take_aligned(n, a)) return p;
    throw std::bad_alloc();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void qx_fail_new_arm(unsigned long k) {
    armed.store(false, std::memory_order_release);
    counted.store(0, std::memory_order_relaxed);
    fail_at.store(k, std::memory_order_relaxed);
    armed.store(true, std::memory_order_release);
}

extern "C" __attribute__((visibility("default"))) unsigned long qx_fail_new_disarm() {
    armed.store(false, std::memory_order_release);
    return counted.load(std::memory_order_relaxed);
}

void* operator new(std::size_t n) { return take_or_throw(n); }
void* operator new[](std::size_t n) { return take_or_throw(n); }
void* operator new(std::size_t n, std::align_val_t a) { return take_aligned_or_throw(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return take_aligned_or_throw(n, a); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take_aligned(n, a); }

// Every form frees with free(): the blocks come from malloc and posix_memalign.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
