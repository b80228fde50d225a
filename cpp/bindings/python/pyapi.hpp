// The interpreter's limited API (3.11), the only Python header the bindings
// use, and the one owned-reference type of the bindings.
#pragma once
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace qx::py {

// A strong reference released on every way out of its scope: a return, a
// failed conversion, a std::bad_alloc thrown by the native code between
// taking the reference and handing it on. Takes over the reference it is
// given (null allowed); `release()` hands it on.
class Owned {
public:
    Owned() = default;
    explicit Owned(PyObject* o) noexcept : p_(o) {}
    Owned(Owned&& o) noexcept : p_(o.release()) {}
    Owned& operator=(Owned&& o) noexcept {
        Owned gone(std::exchange(p_, o.release()));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }

private:
    PyObject* p_ = nullptr;
};

}  // namespace qx::py
