// Float series arguments, timestamp columns, output arrays and Matrix results.
#pragma once
#include "bindings/python/pyapi.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/book_snapshot.hpp"
#include "core/tick_runs.hpp"

namespace qx::py {

// A read-only run of doubles for one batch call. Large exact array('d') and
// numpy float64 arrays are read in place through the buffer protocol; the
// export is held until release, so the caller's array cannot be resized or
// freed under the view. Everything else is copied once.
class SeriesArg {
public:
    SeriesArg() = default;
    SeriesArg(const SeriesArg&) = delete;
    SeriesArg& operator=(const SeriesArg&) = delete;
    ~SeriesArg() { release(); }

    // False with the conversion's exception (note naming `name`) set.
    bool extract(PyObject* obj, const char* name);
    std::span<const double> span() const { return {data_, n_}; }
    void release();
    bool borrowed() const { return has_view_; }

private:
    bool try_in_place(PyObject* obj);

    std::vector<double> owned_;
    Py_buffer view_{};
    bool has_view_ = false;
    bool gc_paused_ = false;
    const double* data_ = nullptr;
    std::size_t n_ = 0;
};

// Reads any buffer or sequence of numbers into doubles (the copy path).
bool read_series_copy(PyObject* obj, std::vector<double>& out);

// A timestamp column of signed 64-bit integers (note naming `name` on failure).
bool extract_timestamps(PyObject* obj, const char* name, std::vector<std::int64_t>& out);

// A timestamp column for one batch call: what extract_timestamps gives, with
// large exact array('q') and numpy int64 arrays read in place as SeriesArg
// reads float arrays (export held until release, collection paused).
class TimestampArg {
public:
    TimestampArg() = default;
    TimestampArg(const TimestampArg&) = delete;
    TimestampArg& operator=(const TimestampArg&) = delete;
    ~TimestampArg() { release(); }

    // False with the conversion's exception (note naming `name`) set.
    bool extract(PyObject* obj, const char* name);
    std::span<const std::int64_t> span() const { return {data_, n_}; }
    void release();

private:
    std::vector<std::int64_t> owned_;
    Py_buffer view_{};
    bool has_view_ = false;
    bool gc_paused_ = false;
    const std::int64_t* data_ = nullptr;
    std::size_t n_ = 0;
};

// Any sequence but a str, item by item through the float conversion, always
// copied (note naming `name` on failure).
bool extract_float_sequence(PyObject* obj, const char* name, std::vector<double>& out);
// Any sequence but a str of Python bools or numpy bool scalars (note naming
// `name` on failure).
bool extract_bool_sequence(PyObject* obj, const char* name, std::vector<bool>& out);

// A sequence of (bid_px, bid_sz, ask_px, ask_sz) tuples; each member read as a
// sequence of numbers (note naming `name` on failure).
bool extract_snapshots(PyObject* obj, const char* name, BookSnapshots& out);

// A sequence of flags: each item a bool or a numpy bool (note naming `name` on failure).
bool extract_flags(PyObject* obj, const char* name, std::vector<Flag>& out);

// A sequence of per-tick sequences, numbers or flags (note naming `name` on failure).
bool extract_tick_runs(PyObject* obj, const char* name, TickRuns<double>& out);
bool extract_tick_runs(PyObject* obj, const char* name, TickRuns<Flag>& out);

// An exact array('d') of n doubles written in place by the batch loop.
class OutputArray {
public:
    OutputArray() = default;
    OutputArray(const OutputArray&) = delete;
    OutputArray& operator=(const OutputArray&) = delete;
    ~OutputArray();
    bool allocate(std::size_t n);  // false with an error set
    std::span<double> span() { return {data_, n_}; }
    PyObject* finish();  // the array (new reference); the area is no longer writable

private:
    PyObject* array_ = nullptr;
    Py_buffer view_{};
    bool has_view_ = false;
    std::vector<double> fallback_;  // used only when no presized array can be made
    double* data_ = nullptr;
    std::size_t n_ = 0;
};

// A new array('d') holding a copy of `values`.
PyObject* vec_to_array(std::span<const double> values);

// rows * cols with an overflow check (std::bad_alloc -> MemoryError).
std::size_t checked_rows(std::size_t rows, std::size_t cols);

// Asks for huge pages over the 2 MiB-aligned part of a block of `bytes` at p
// (blocks of 4 MiB or more); a refusal changes nothing.
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

// Storage of a Matrix: allocated without a fill, because every batch writes
// every cell of its rows (NaN where a step gives no value) before anyone reads.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialised_allocator<U>;
    };
    uninitialised_allocator() = default;
    template <class U>
    uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
    // A large block is offered huge pages: the batch writes every cell once,
    // and taking the block in 4 KiB faults costs more than the writing.
    T* allocate(std::size_t n) {
        T* p = std::allocator<T>::allocate(n);
        advise_huge_pages(p, n * sizeof(T));
        return p;
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using MatrixCells = std::vector<double, uninitialised_allocator<double>>;

// A new Matrix owning `data` (rows * cols doubles, row-major).
PyObject* new_matrix(MatrixCells&& data, std::size_t rows, std::size_t cols);
// A new Matrix of rows * cols cells not yet written, and `cells` over them:
// the caller writes every cell before the Matrix is seen by any Python code.
PyObject* new_matrix_to_fill(std::size_t rows, std::size_t cols, std::span<double>& cells);

// The array.array type (cached, strong reference); nullptr with an error set.
PyObject* array_type();

// Imports the `array` type and makes the output template once, when the module
// is loaded: importing runs Python code that can switch threads, which must
// never happen inside a call that holds an object's borrow. False with an
// error set.
bool load_series_types();

}  // namespace qx::py
