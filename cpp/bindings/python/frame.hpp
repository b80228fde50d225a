// The method-call frame shared by every class: argument matching against the
// text signature, the borrow flag, argument conversion, the native call,
// result conversion and error mapping. A class description (one per class, in
// cpp/bindings/python/<family>/*.cpp) states only what is particular to its class.
//
// The template part is kept small: it loads the arguments, calls the native
// function and converts the result. Matching, length checks, output allocation,
// error mapping and the run-once type building are plain functions compiled once
// (frame_core.cpp, signature.cpp, type_builder.cpp).
#pragma once
#include "bindings/python/pyapi.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/python/convert.hpp"
#include "bindings/python/errors.hpp"
#include "bindings/python/series.hpp"
#include "core/bar_builder.hpp"
#include "core/candle.hpp"
#include "core/candle_column_route.hpp"
#include "core/candle_columns.hpp"
#include "core/contract.hpp"
#include "core/core_error.hpp"
#include "core/table.hpp"

#define QX_INLINE inline __attribute__((always_inline))

namespace qx::py {

// ---------------------------------------------------------------- objects

// Interpreter header, the native state, then the borrow flag
// (0 free, n > 0 shared borrows, -1 one exclusive borrow).
template <class S>
struct Object {
    PyObject ob_base;
    S state;
    std::intptr_t borrow;
};

template <class S>
QX_INLINE Object<S>* as_object(PyObject* self) {
    return reinterpret_cast<Object<S>*>(self);
}

// Shared: a reader. Exclusive: a call that changes the state in place.
// Staged: exclusive as well, but the call's change of state is kept only once
// its Python result exists (or the call failed, leaving the state as the call
// defines); a copy taken before the call is put back otherwise. A result that
// cannot be built (MemoryError) then leaves the object as it was, so the same
// call can be retried: the calls that emit records as a list (bars, candles)
// use it, since those records exist nowhere else once the state has moved on.
enum class Borrow { Shared, Exclusive, Staged };

// Sets RuntimeError "Already borrowed" (exclusive) or "Already mutably borrowed" (shared).
void set_borrow_error(Borrow kind);

// Takes the borrow or sets RuntimeError; releases it on every path. Every entry
// holds the interpreter lock and the module is never built free-threaded, so a
// plain read and write of the flag is as safe as an atomic exchange; a
// re-entrant call (a `__float__` calling back into the object) still sees the flag.
class BorrowGuard {
public:
    QX_INLINE BorrowGuard(std::intptr_t& flag, Borrow kind) : flag_(flag), kind_(kind) {
        if (kind != Borrow::Shared) {
            ok_ = flag == 0;
            if (ok_) flag = -1;
        } else {
            ok_ = flag != -1;
            if (ok_) flag += 1;
        }
        if (!ok_) set_borrow_error(kind);
    }
    QX_INLINE ~BorrowGuard() {
        if (!ok_) return;
        if (kind_ != Borrow::Shared)
            flag_ = 0;
        else
            flag_ -= 1;
    }
    bool ok() const { return ok_; }
    // Gives the borrow back before the guard goes (after a call that ran
    // without the interpreter lock, before its errors are mapped).
    QX_INLINE void release() {
        if (!ok_) return;
        if (kind_ != Borrow::Shared)
            flag_ = 0;
        else
            flag_ -= 1;
        ok_ = false;
    }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;

private:
    std::intptr_t& flag_;
    Borrow kind_;
    bool ok_;
};

// Whether a method's (or module function's) native call runs with the
// interpreter lock held, or released around the call alone: arguments are
// converted and the borrow taken while holding it, the lock is released for
// the native call (which must not touch Python objects), taken again, the
// borrow cleared, and only then are errors and results mapped.
enum class Lock { Held, Released };

// Runs `f` with the interpreter lock released; takes it back on every path.
template <class F>
decltype(auto) without_lock(F&& f) {
    struct Relock {
        PyThreadState* ts;
        ~Relock() { PyEval_RestoreThread(ts); }
    } relock{PyEval_SaveThread()};
    return f();
}

// ---------------------------------------------------------------- signatures

struct Param {
    std::string name;
    bool has_default = false;
    std::string default_text;  // as the text signature shows it ("9", "0.85", "None")
};

struct Signature {
    std::string head;  // "SMA.update()" or "SMA.__new__()"
    std::vector<Param> params;
    std::size_t required = 0;
};

// Parses "update($self, value)" / "SMA(period)" / "EHMA(period=9)".
Signature parse_signature(const std::string& head, const std::string& text_signature);

// Matches a vectorcall-style argument list. out[i] is a borrowed reference or
// nullptr for an omitted optional parameter. False with TypeError set.
bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** out);
// The same for a (tuple, dict) call.
bool match_arguments_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// The common case (all arguments positional, none omitted) without the matcher.
QX_INLINE bool take_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                              PyObject** out, std::size_t k) {
    if (kwnames == nullptr && static_cast<std::size_t>(nargs) == k) {
        for (std::size_t i = 0; i < k; ++i) out[i] = args[i];
        return true;
    }
    return match_arguments(sig, args, nargs, kwnames, out);
}

// What a method's entry reads at call time: its signature and, for batches,
// the ValueError text for columns of different lengths.
struct MethodRecord {
    Signature sig;
    const char* equal_length = nullptr;
};

// ---------------------------------------------------------------- error mapping and batch outputs

// Maps the exception in flight (InternalError, bad_alloc, anything) to a Python
// exception; call only from a catch block. Returns nullptr.
PyObject* map_current_exception() noexcept;

// Runs `body` and maps every failure to a Python exception.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return map_current_exception();
    }
}

inline PyObject* raise_status(const Status& st) {
    raise_failure(st.failure());
    return nullptr;
}

// The common length of a batch's series; false with ValueError when they differ.
bool equal_lengths(const std::size_t* lengths, std::size_t count, const char* mismatch_msg, std::size_t& n);

// A Matrix under construction: rows * cols doubles, written in full by the
// batch. The Matrix object is made before the first row runs, so a failed
// allocation applies no row.
class MatrixOutput {
public:
    MatrixOutput() = default;
    MatrixOutput(const MatrixOutput&) = delete;
    MatrixOutput& operator=(const MatrixOutput&) = delete;
    ~MatrixOutput() { Py_XDECREF(matrix_); }
    bool allocate(std::size_t rows, std::size_t cols);  // false with an error set
    std::span<double> span() { return cells_; }
    PyObject* finish();  // the Matrix (new reference), its cells all written

private:
    PyObject* matrix_ = nullptr;
    std::span<double> cells_;
};

template <class Out>
struct BatchOutput;
template <>
struct BatchOutput<std::span<double>> {
    OutputArray out;
    bool allocate(std::size_t n) { return out.allocate(n); }
    std::span<double> view() { return out.span(); }
    PyObject* finish() { return out.finish(); }
};
template <std::size_t N>
struct BatchOutput<Rows<N>> {
    MatrixOutput out;
    bool allocate(std::size_t n) { return out.allocate(n, N); }
    Rows<N> view() { return Rows<N>{out.span()}; }
    PyObject* finish() { return out.finish(); }
};

// A run-time-width batch: the width is set from the state's row_width()
// before allocate (run_batch's `cols`); rows * cols is checked.
template <>
struct BatchOutput<WideRows> {
    MatrixOutput out;
    std::size_t cols = 0;
    bool allocate(std::size_t n) { return out.allocate(n, cols); }
    WideRows view() { return WideRows{out.span(), cols}; }
    PyObject* finish() { return out.finish(); }
};

// The batch output of a step's return type: one double per row for
// std::optional<double>, else Rows<N> for a row of N values, whole or partial
// (core/batch.hpp write_row).
template <class Ret>
struct output_of {
    using type = Rows<RowWidth<Ret>::value>;
};
template <>
struct output_of<std::optional<double>> {
    using type = std::span<double>;
};
template <std::size_t H>
struct output_of<WideRow<H>> {
    using type = WideRows;
};
template <std::size_t H>
struct output_of<std::optional<WideRow<H>>> {
    using type = WideRows;
};

template <class T>
struct is_rows : std::false_type {};
template <std::size_t N>
struct is_rows<Rows<N>> : std::true_type {};

// ---------------------------------------------------------------- argument slots

// One converted argument. `load` converts the matched object (nullptr when the
// caller omitted an optional parameter) and sets a Python error on failure.
template <class T, class = void>
struct ArgSlot;

template <class T>
struct ArgSlot<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    T v{};
    QX_INLINE bool load(PyObject* o, const Param& p) {
        if (!o) return parse_default(p.default_text, v);
        if (!convert(o, v)) {
            add_argument_note(p.name.c_str());
            return false;
        }
        return true;
    }
    QX_INLINE T get() { return v; }
};

template <>
struct ArgSlot<std::string> {
    std::string v;
    bool load(PyObject* o, const Param& p) {
        if (!o) return parse_default(p.default_text, v);
        if (!convert(o, v)) {
            add_argument_note(p.name.c_str());
            return false;
        }
        return true;
    }
    const std::string& get() { return v; }
};

// A str read in place as UTF-8 (valid while the argument lives, that is for the call).
template <>
struct ArgSlot<std::string_view> {
    std::string_view v;
    bool load(PyObject* o, const Param& p) {
        if (o && !convert(o, v)) {
            add_argument_note(p.name.c_str());
            return false;
        }
        return true;
    }
    std::string_view get() { return v; }
};

template <class T>
struct ArgSlot<std::optional<T>> {
    std::optional<T> v;
    ArgSlot<T> inner;
    bool load(PyObject* o, const Param& p) {
        if (!o || o == Py_None) return true;  // None means absent
        if (!inner.load(o, p)) return false;
        v = inner.get();
        return true;
    }
    std::optional<T> get() { return v; }
};

template <>
struct ArgSlot<Candle> {
    Candle v{};
    bool load(PyObject* o, const Param&) { return extract_candle(o, v); }
    const Candle& get() { return v; }
};

template <>
struct ArgSlot<std::span<const double>> {
    SeriesArg series;
    bool load(PyObject* o, const Param& p) { return series.extract(o, p.name.c_str()); }
    std::span<const double> get() { return series.span(); }
    std::size_t length() const { return series.span().size(); }
    void release() { series.release(); }
};

template <>
struct ArgSlot<std::span<const std::int64_t>> {
    std::vector<std::int64_t> v;
    bool load(PyObject* o, const Param& p) { return extract_timestamps(o, p.name.c_str(), v); }
    std::span<const std::int64_t> get() { return v; }
    std::size_t length() const { return v.size(); }
};

// Order-book snapshots of a batch.
template <>
struct ArgSlot<BookSnapshots> {
    BookSnapshots v;
    bool load(PyObject* o, const Param& p) { return extract_snapshots(o, p.name.c_str(), v); }
    const BookSnapshots& get() { return v; }
    std::size_t length() const { return v.size(); }
};

// A sequence of numbers, always copied (the order-book ladders of an update,
// the trade columns of a batch).
template <>
struct ArgSlot<std::vector<double>> {
    std::vector<double> v;
    bool load(PyObject* o, const Param& p) { return extract_float_sequence(o, p.name.c_str(), v); }
    const std::vector<double>& get() { return v; }
    std::size_t length() const { return v.size(); }
};

// A column of bools (Python bools or numpy bool scalars).
template <>
struct ArgSlot<std::vector<bool>> {
    std::vector<bool> v;
    bool load(PyObject* o, const Param& p) { return extract_bool_sequence(o, p.name.c_str(), v); }
    const std::vector<bool>& get() { return v; }
    std::size_t length() const { return v.size(); }
};

// Flags, one per member or row: each item a bool or a numpy bool.
template <>
struct ArgSlot<std::span<const Flag>> {
    std::vector<Flag> v;
    bool load(PyObject* o, const Param& p) { return extract_flags(o, p.name.c_str(), v); }
    std::span<const Flag> get() { return v; }
    std::size_t length() const { return v.size(); }
};

// Nested per-tick sequences (cross-sections): one inner sequence per tick. The
// length is the tick count, so a batch's equal-length check compares ticks.
template <class T>
struct ArgSlot<TickRuns<T>> {
    TickRuns<T> v;
    bool load(PyObject* o, const Param& p) { return extract_tick_runs(o, p.name.c_str(), v); }
    const TickRuns<T>& get() { return v; }
    std::size_t length() const { return v.ticks(); }
};

// Raw Python object, for the rare method that interprets its argument itself.
template <>
struct ArgSlot<PyObject*> {
    PyObject* v = nullptr;
    bool load(PyObject* o, const Param&) {
        v = o ? o : Py_None;
        return true;
    }
    PyObject* get() { return v; }
};

template <class T>
concept SeriesSlot = requires(T t) { t.length(); };

// ---------------------------------------------------------------- results

template <class T>
struct ToPy;

template <>
struct ToPy<double> {
    static QX_INLINE PyObject* make(double v) { return PyFloat_FromDouble(v); }
};
template <>
struct ToPy<bool> {
    static PyObject* make(bool v) { return PyBool_FromLong(v); }
};
template <>
struct ToPy<std::uint64_t> {
    static PyObject* make(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
};
template <>
struct ToPy<std::int64_t> {
    static PyObject* make(std::int64_t v) { return PyLong_FromLongLong(v); }
};
template <>
struct ToPy<std::uint32_t> {
    static PyObject* make(std::uint32_t v) { return PyLong_FromUnsignedLong(v); }
};
template <>
struct ToPy<std::int32_t> {
    static PyObject* make(std::int32_t v) { return PyLong_FromLong(v); }
};
template <>
struct ToPy<std::int8_t> {
    static PyObject* make(std::int8_t v) { return PyLong_FromLong(v); }
};
template <>
struct ToPy<std::string> {
    static PyObject* make(const std::string& v) {
        return PyUnicode_FromStringAndSize(v.data(), static_cast<Py_ssize_t>(v.size()));
    }
};
template <>
struct ToPy<const char*> {
    static PyObject* make(const char* v) { return PyUnicode_FromString(v); }
};
template <class T>
struct ToPy<std::optional<T>> {
    static QX_INLINE PyObject* make(const std::optional<T>& v) {
        if (!v) return Py_NewRef(Py_None);
        return ToPy<T>::make(*v);
    }
};
// A tuple of doubles (multi-output steps).
PyObject* doubles_to_tuple(const double* v, std::size_t n);
template <std::size_t N>
struct ToPy<std::array<double, N>> {
    static PyObject* make(const std::array<double, N>& v) { return doubles_to_tuple(v.data(), N); }
};
template <class T, std::size_t N>
    requires(!std::is_same_v<T, double>)
struct ToPy<std::array<T, N>> {
    static PyObject* make(const std::array<T, N>& v) {
        PyObject* t = PyTuple_New(N);
        if (!t) return nullptr;
        for (std::size_t i = 0; i < N; ++i) {
            PyObject* item = ToPy<T>::make(v[i]);
            if (!item) {
                Py_DECREF(t);
                return nullptr;
            }
            PyTuple_SetItem(t, static_cast<Py_ssize_t>(i), item);
        }
        return t;
    }
};
template <class... T>
struct ToPy<std::tuple<T...>> {
    static PyObject* make(const std::tuple<T...>& v) {
        PyObject* t = PyTuple_New(sizeof...(T));
        if (!t) return nullptr;
        bool ok = true;
        Py_ssize_t i = 0;
        std::apply(
            [&](const auto&... item) {
                ((ok = ok && [&] {
                      PyObject* o = ToPy<std::decay_t<decltype(item)>>::make(item);
                      if (!o) return false;
                      PyTuple_SetItem(t, i++, o);
                      return true;
                  }()),
                 ...);
            },
            v);
        if (!ok) {
            Py_DECREF(t);
            return nullptr;
        }
        return t;
    }
};
// A list of records (the bars a builder's step completes): a list of tuples.
// The list is dropped with the items made so far on every failure, a native
// copy that throws while an item is made included.
template <class T>
struct ToPy<std::vector<T>> {
    static PyObject* make(const std::vector<T>& v) {
        Owned list{PyList_New(static_cast<Py_ssize_t>(v.size()))};
        if (!list) return nullptr;
        for (std::size_t i = 0; i < v.size(); ++i) {
            PyObject* item = ToPy<T>::make(v[i]);
            if (!item) return nullptr;
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
        }
        return list.release();
    }
};

// A run-time-width row: an array('d') of the view, after the H leading
// values in a tuple when there are any.
PyObject* vec_to_array(std::span<const double> values);
template <std::size_t H>
struct ToPy<WideRow<H>> {
    static PyObject* make(const WideRow<H>& v) {
        PyObject* arr = vec_to_array(v.tail);
        if (!arr || H == 0) return arr;
        PyObject* t = PyTuple_New(H + 1);
        if (!t) {
            Py_DECREF(arr);
            return nullptr;
        }
        for (std::size_t i = 0; i < H; ++i) {
            PyObject* item = PyFloat_FromDouble(v.head[i]);
            if (!item) {
                Py_DECREF(arr);
                Py_DECREF(t);
                return nullptr;
            }
            PyTuple_SetItem(t, static_cast<Py_ssize_t>(i), item);
        }
        PyTuple_SetItem(t, static_cast<Py_ssize_t>(H), arr);
        return t;
    }
};

// A table a step returns whole: a Matrix.
template <>
struct ToPy<Table> {
    static PyObject* make(const Table& t) {
        MatrixCells cells(t.cells.begin(), t.cells.end());
        return new_matrix(std::move(cells), t.rows(), t.cols);
    }
};
// A new reference made by the method itself.
template <>
struct ToPy<PyObject*> {
    static PyObject* make(PyObject* v) { return v; }
};

// Converts a native result. A result object that cannot be created raises
// MemoryError when an allocation failed (the interpreter's own error), and the
// internal error otherwise (a pending interpreter error reported as unraisable first).
template <class R>
QX_INLINE PyObject* result_to_py(R&& r) {
    PyObject* o = ToPy<std::decay_t<R>>::make(r);
    if (!o && !std::is_same_v<std::decay_t<R>, PyObject*>) [[unlikely]]
        return result_creation_failed();
    return o;
}

// What a Staged call does once its outcome is settled (Checkpoint): nothing
// for the others.
struct KeepNothing {
    QX_INLINE void operator()() const {}
};

// Maps a native outcome to the Python result or exception. `keep` runs when
// the outcome is settled: after a native failure, or once the result object
// exists; never when the result object could not be made.
template <class R, class Keep = KeepNothing>
QX_INLINE PyObject* finish_result(R&& r, Keep keep = Keep{}) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, Status>) {
        keep();
        if (r.failed()) return raise_status(r);
        return Py_NewRef(Py_None);
    } else if constexpr (requires { r.ok(); r.error(); r.value(); }) {
        if (!r.ok()) {
            keep();
            return raise_error(r.error());
        }
        PyObject* o = result_to_py(std::move(r).value());
        if (o) keep();
        return o;
    } else if constexpr (requires { r.ok(); r.failure(); r.value(); }) {
        if (!r.ok()) {
            keep();
            return raise_failure(r.failure());
        }
        PyObject* o = result_to_py(std::move(r).value());
        if (o) keep();
        return o;
    } else {
        PyObject* o = result_to_py(std::forward<R>(r));
        if (o) keep();
        return o;
    }
}

// What a state gives to be put back after a Staged call without a copy of
// itself: an undo record of what the coming `steps` steps can change, taken
// before them in time and room bounded by their number, never by the size of
// the state.
//     Undo stage(std::size_t steps) const;   // before the steps; may throw bad_alloc
//     void unstage(Undo&&) noexcept;         // after them, puts the record back
template <class S>
concept StagedByUndo = requires(S& s, const S& c, std::size_t steps, typename S::Undo&& u) {
    requires std::is_same_v<decltype(c.stage(steps)), typename S::Undo>;
    { s.unstage(std::move(u)) } noexcept;
};

// The state of an object as it was before a Staged call: put back when the
// checkpoint goes unless the call's outcome was settled first, so a failed
// allocation anywhere (in the native call, building the result) leaves the
// object as it was. A state of fixed size (trivially copyable) is copied
// whole; a state holding storage that grows with it gives an undo record
// instead (StagedByUndo), so that a call costs the same at any size of state.
// The object keeps its own storage (reserved room included); only the record
// is made and dropped.
template <class S>
class Checkpoint {
    static_assert(StagedByUndo<S> || std::is_trivially_copyable_v<S>,
                  "a staged state is trivially copyable or gives an undo record (stage/unstage)");

public:
    // `steps`: how many steps the call may run (the rows of a batch).
    explicit Checkpoint(S& live, std::size_t steps = 1) : live_(live), saved_(take(live, steps)) {}
    ~Checkpoint() {
        if (settled_) return;
        if constexpr (StagedByUndo<S>)
            live_.unstage(std::move(saved_));
        else
            live_ = saved_;
    }
    void settle() { settled_ = true; }
    Checkpoint(const Checkpoint&) = delete;
    Checkpoint& operator=(const Checkpoint&) = delete;

private:
    template <class T>
    struct record {
        using type = T;
    };
    template <StagedByUndo T>
    struct record<T> {
        using type = typename T::Undo;
    };
    using Record = typename record<S>::type;

    static Record take(const S& live, [[maybe_unused]] std::size_t steps) {
        if constexpr (StagedByUndo<S>)
            return live.stage(steps);
        else
            return live;
    }

    S& live_;
    Record saved_;
    bool settled_ = false;
};

// A Staged call of `call(state)`: settled as finish_result says (a native
// failure or a result object made), put back otherwise.
template <class S, class Call>
PyObject* staged_call(S& state, Call&& call) {
    Checkpoint<S> checkpoint(state);
    auto settle = [&] { checkpoint.settle(); };
    if constexpr (std::is_void_v<decltype(call(state))>) {
        call(state);
        settle();
        return Py_NewRef(Py_None);
    } else {
        return finish_result(call(state), settle);
    }
}

// ---------------------------------------------------------------- function traits

template <class F>
struct fn_traits;
template <class R, class S, class... A>
struct fn_traits<R (*)(S&, A...)> {
    using ret = R;
    using state = std::remove_const_t<S>;
    using args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct fn_traits<R (C::*)(A...)> {
    using ret = R;
    using state = C;
    using args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct fn_traits<R (C::*)(A...) const> {
    using ret = R;
    using state = C;
    using args = std::tuple<A...>;
};
template <class R, class C>
struct fn_traits<R C::*> {  // data member: a getter
    using ret = R;
    using state = C;
    using args = std::tuple<>;
};

// Parameters of a plain function (constructors).
template <class R, class... A>
std::tuple<A...> plain_args_of(R (*)(A...));

template <class T>
using slot_t = ArgSlot<std::remove_cvref_t<T>>;

template <class Tuple>
struct slots_of;
template <class... A>
struct slots_of<std::tuple<A...>> {
    using type = std::tuple<slot_t<A>...>;
};

// The last native parameter of a batch is its output.
template <class Tuple>
struct last_param {
    using type = void;
};
template <class... A>
    requires(sizeof...(A) > 0)
struct last_param<std::tuple<A...>> {
    using type = std::remove_cvref_t<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>;
};

template <class Tuple>
struct drop_last;
template <class... A>
struct drop_last<std::tuple<A...>> {
    template <std::size_t... I>
    static auto f(std::index_sequence<I...>) -> std::tuple<std::tuple_element_t<I, std::tuple<A...>>...>;
    using type = decltype(f(std::make_index_sequence<sizeof...(A) - 1>{}));
};

// The first parameter after the state (for default text signatures).
template <class F>
using first_arg_t = std::remove_cvref_t<std::tuple_element_t<0, typename fn_traits<F>::args>>;

// ---------------------------------------------------------------- per-class data

template <std::size_t N>
struct FixedString {
    char s[N]{};
    constexpr FixedString(const char (&str)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = str[i];
    }
    constexpr const char* c_str() const { return s; }
};

// Per (class, member) record filled when the type object is built.
template <FixedString Cls, FixedString Member>
struct MemberData {
    static inline MethodRecord rec;
};

template <FixedString Cls>
struct ClassData {
    static inline PyObject* type = nullptr;
    static inline Signature ctor_sig;
};

// ---------------------------------------------------------------- call bodies

template <class Slots, std::size_t... I>
QX_INLINE bool load_all(Slots& slots, PyObject** objs, const Signature& sig, std::index_sequence<I...>) {
    return (std::get<I>(slots).load(objs[I], sig.params[I]) && ...);
}

// Releases the series of a call in reverse order on every path.
template <class Slots>
struct SlotReleaser {
    Slots& slots;
    QX_INLINE ~SlotReleaser() {
        constexpr std::size_t n = std::tuple_size_v<Slots>;
        release(std::make_index_sequence<n>{});
    }
    template <std::size_t... I>
    QX_INLINE void release(std::index_sequence<I...>) {
        constexpr std::size_t n = sizeof...(I);
        auto rel = [&](auto idx) {
            auto& s = std::get<decltype(idx)::value>(slots);
            if constexpr (requires { s.release(); }) s.release();
        };
        (rel(std::integral_constant<std::size_t, n - 1 - I>{}), ...);
    }
};

template <class Slots, std::size_t... I>
bool slots_length(Slots& slots, const char* mismatch_msg, std::size_t& n, std::index_sequence<I...>) {
    std::size_t lengths[sizeof...(I) + 1];
    std::size_t count = 0;
    auto visit = [&](auto& s) {
        if constexpr (SeriesSlot<std::remove_cvref_t<decltype(s)>>) lengths[count++] = s.length();
    };
    (visit(std::get<I>(slots)), ...);
    return equal_lengths(lengths, count, mismatch_msg, n);
}

template <class Slots>
inline constexpr bool SeriesSlotsIn = false;
template <class... T>
inline constexpr bool SeriesSlotsIn<std::tuple<T...>> = (SeriesSlot<T> || ...);

// Room a state takes before the first of n rows runs, when its steps grow
// storage of the state (S::reserve_rows: the levels NakedPoc keeps), so that a
// failed allocation applies no row.
template <class S>
QX_INLINE void reserve_rows(S& s, std::size_t n) {
    if constexpr (requires { s.reserve_rows(n); }) s.reserve_rows(n);
}

// Allocates the output, runs `call(out)` (void or Status) and returns the result.
// `cols`: the width of a run-time-width output (WideRows). Everything the call
// returns exists before its first row runs.
template <class Out, class Call>
PyObject* run_batch(std::size_t n, Call&& call, std::size_t cols = 0) {
    BatchOutput<Out> out;
    if constexpr (std::is_same_v<Out, WideRows>) out.cols = cols;
    if (!out.allocate(n)) return nullptr;
    if constexpr (std::is_void_v<decltype(call(out.view()))>) {
        call(out.view());
    } else {
        Status st = call(out.view());
        if (st.failed()) return raise_status(st);
    }
    return out.finish();
}

// A method with positional/keyword arguments (update, batch, batch_fast, ...).
template <FixedString Cls, FixedString Member, auto F, Borrow B, Lock L = Lock::Held>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    using Tr = fn_traits<decltype(F)>;
    using S = typename Tr::state;
    using Args = typename Tr::args;
    using Last = typename last_param<Args>::type;
    constexpr bool is_batch = std::is_same_v<Last, std::span<double>> || is_rows<Last>::value;
    using InArgs = std::conditional_t<is_batch, typename drop_last<Args>::type, Args>;
    using Slots = typename slots_of<InArgs>::type;
    constexpr std::size_t K = std::tuple_size_v<InArgs>;
    const MethodRecord& rec = MemberData<Cls, Member>::rec;

    PyObject* objs[K + 1];
    if (!take_arguments(rec.sig, args, nargs, kwnames, objs, K)) return nullptr;
    Object<S>* obj = as_object<S>(self);
    BorrowGuard guard(obj->borrow, B);
    if (!guard.ok()) return nullptr;
    try {
        Slots slots;
        SlotReleaser<Slots> releaser{slots};
        if (!load_all(slots, objs, rec.sig, std::make_index_sequence<K>{})) return nullptr;
        auto call_on = [&](S& state, auto&... extra) -> decltype(auto) {
            return std::apply([&](auto&... s) -> decltype(auto) { return std::invoke(F, state, s.get()..., extra...); },
                              slots);
        };
        auto call = [&](auto&... extra) -> decltype(auto) { return call_on(obj->state, extra...); };
        if constexpr (!is_batch) {
            if constexpr (SeriesSlotsIn<Slots>) {
                // columns with a result other than one output row each (a list
                // of tables): their lengths are compared all the same
                std::size_t n = 0;
                if (rec.equal_length && !slots_length(slots, rec.equal_length, n, std::make_index_sequence<K>{}))
                    return nullptr;
            }
        }
        if constexpr (B == Borrow::Staged) {
            static_assert(!is_batch && L == Lock::Held, "a staged call is a plain method run holding the lock");
            return staged_call(obj->state, [&](S& state) -> decltype(auto) { return call_on(state); });
        } else if constexpr (L == Lock::Released) {
            static_assert(!is_batch, "a batch runs with the interpreter lock held");
            if constexpr (std::is_void_v<typename Tr::ret>) {
                without_lock([&] { call(); });
                guard.release();
                return Py_NewRef(Py_None);
            } else {
                auto r = without_lock([&] { return call(); });
                guard.release();
                return finish_result(std::move(r));
            }
        } else if constexpr (!is_batch) {
            if constexpr (std::is_void_v<typename Tr::ret>) {
                call();
                return Py_NewRef(Py_None);
            } else {
                return finish_result(call());
            }
        } else {
            std::size_t n = 0;
            if (!slots_length(slots, rec.equal_length, n, std::make_index_sequence<K>{})) return nullptr;
            return run_batch<Last>(n, [&](Last out) {
                reserve_rows(obj->state, n);
                return call(out);
            });
        }
    } catch (...) {
        return map_current_exception();
    }
}

// The column batch of a candle class: the row loop of candle_columns.hpp over
// the class's own step. A timestamped set's last column is read by the
// timestamp reader, after the float columns.
template <FixedString Cls, FixedString Member, Columns C, auto Step>
PyObject* candle_batch_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    using Tr = fn_traits<decltype(Step)>;
    using S = typename Tr::state;
    using Out = typename output_of<typename Tr::ret>::type;
    constexpr std::size_t K = ColumnSet<C>::K;
    constexpr std::size_t A = K + (column_set_timestamped<C>() ? 1 : 0);
    const MethodRecord& rec = MemberData<Cls, Member>::rec;

    PyObject* objs[A];
    if (!take_arguments(rec.sig, args, nargs, kwnames, objs, A)) return nullptr;
    Object<S>* obj = as_object<S>(self);
    BorrowGuard guard(obj->borrow, Borrow::Exclusive);
    if (!guard.ok()) return nullptr;
    try {
        SeriesArg cols[K];
        ColumnSpans<C> spans;
        std::size_t lengths[A];
        for (std::size_t k = 0; k < K; ++k) {
            if (!cols[k].extract(objs[k], rec.sig.params[k].name.c_str())) return nullptr;
            spans[k] = cols[k].span();
            lengths[k] = spans[k].size();
        }
        TimestampArg stamps;
        if constexpr (column_set_timestamped<C>()) {
            if (!stamps.extract(objs[K], rec.sig.params[K].name.c_str())) return nullptr;
            lengths[K] = stamps.span().size();
        }
        std::size_t n = 0;
        if (!equal_lengths(lengths, A, rec.equal_length, n)) return nullptr;
        std::size_t width = 0;
        if constexpr (std::is_same_v<Out, WideRows>) width = obj->state.row_width();
        return run_batch<Out>(
            n,
            [&](Out out) {
                reserve_rows(obj->state, n);
                return candle_column_batch<C>(obj->state, spans, out,
                                              [](S& s, const Candle& c) { return Step(s, c); }, stamps.span());
            },
            width);
    } catch (...) {
        return map_current_exception();
    }
}

// ---------------------------------------------------------------- bar builders

// Compares the lengths of a column set stage by stage (core/candle_columns.hpp
// length_stages); false with the failing stage's ValueError set.
template <Columns C>
bool staged_equal_lengths(const std::size_t* lengths, std::size_t& n) {
    for (const LengthStage& st : length_stages<C>())
        if (!equal_lengths(lengths, st.columns, st.equal_length, n)) return false;
    return true;
}

// update of a builder: one float per column of C (converted in order, each
// failure naming its argument), the row candle's checks, then one step; the
// completed bars as a list of tuples.
template <FixedString Cls, Columns C, auto Step>
PyObject* builder_update_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    using T = BuilderStep<decltype(Step)>;
    using S = typename T::state;
    constexpr std::size_t K = ColumnSet<C>::K;
    const MethodRecord& rec = MemberData<Cls, "update">::rec;

    PyObject* objs[K];
    if (!take_arguments(rec.sig, args, nargs, kwnames, objs, K)) return nullptr;
    Object<S>* obj = as_object<S>(self);
    BorrowGuard guard(obj->borrow, Borrow::Exclusive);
    if (!guard.ok()) return nullptr;
    try {
        double v[K];
        for (std::size_t k = 0; k < K; ++k) {
            if (!convert(objs[k], v[k])) {
                add_argument_note(rec.sig.params[k].name.c_str());
                return nullptr;
            }
        }
        const Candle c = ColumnSet<C>::row(v);
        if (candle_fails(c)) [[unlikely]]
            return raise_core_error(
                CoreError::invalid_candle(candle_problem(c.open, c.high, c.low, c.close, c.volume)));
        // The step's change is kept once the list of bars exists: a
        // MemoryError on the way leaves the object as it was.
        Checkpoint<S> checkpoint(obj->state);
        Bars<typename T::bar> bars;
        Status st = run_builder_step<Step>(obj->state, c, bars);
        if (st.failed()) {
            checkpoint.settle();  // a failing step changed nothing
            return raise_status(st);
        }
        PyObject* list = result_to_py(bars);
        if (list) checkpoint.settle();
        return list;
    } catch (...) {
        return map_current_exception();
    }
}

// batch of a builder: the columns of C, their lengths in the set's stages,
// then the row loop of core/bar_builder.hpp; a Matrix of one row per bar.
template <FixedString Cls, Columns C, auto Step>
PyObject* builder_batch_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    using T = BuilderStep<decltype(Step)>;
    using S = typename T::state;
    constexpr std::size_t K = ColumnSet<C>::K;
    const MethodRecord& rec = MemberData<Cls, "batch">::rec;

    PyObject* objs[K];
    if (!take_arguments(rec.sig, args, nargs, kwnames, objs, K)) return nullptr;
    Object<S>* obj = as_object<S>(self);
    BorrowGuard guard(obj->borrow, Borrow::Exclusive);
    if (!guard.ok()) return nullptr;
    try {
        SeriesArg cols[K];
        ColumnSpans<C> spans;
        std::size_t lengths[K];
        for (std::size_t k = 0; k < K; ++k) {
            if (!cols[k].extract(objs[k], rec.sig.params[k].name.c_str())) return nullptr;
            spans[k] = cols[k].span();
            lengths[k] = spans[k].size();
        }
        std::size_t n = 0;
        if (!staged_equal_lengths<C>(lengths, n)) return nullptr;
        // The rows' change is kept once the Matrix exists (a MemoryError
        // leaves the object as it was) or at an invalid row (the rows before
        // it stay applied and the call's bars are dropped).
        Checkpoint<S> checkpoint(obj->state, n);
        MatrixCells cells;
        Status st = builder_column_batch<C, Step>(obj->state, spans, cells);
        if (st.failed()) {
            checkpoint.settle();
            return raise_status(st);
        }
        const std::size_t rows = cells.size() / T::width;
        PyObject* m = new_matrix(std::move(cells), rows, T::width);
        if (m) checkpoint.settle();
        return m;
    } catch (...) {
        return map_current_exception();
    }
}

// A method without arguments (reset, is_ready, warmup_period, ...).
template <auto F, Borrow B, Lock L = Lock::Held>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
    using Tr = fn_traits<decltype(F)>;
    using S = typename Tr::state;
    Object<S>* obj = as_object<S>(self);
    BorrowGuard guard(obj->borrow, B);
    if (!guard.ok()) return nullptr;
    try {
        if constexpr (B == Borrow::Staged) {
            static_assert(L == Lock::Held, "a staged call runs holding the lock");
            return staged_call(obj->state, [](S& state) -> decltype(auto) { return std::invoke(F, state); });
        } else if constexpr (L == Lock::Released) {
            if constexpr (std::is_void_v<typename Tr::ret>) {
                without_lock([&] { std::invoke(F, obj->state); });
                guard.release();
                return Py_NewRef(Py_None);
            } else {
                auto r = without_lock([&] { return std::invoke(F, obj->state); });
                guard.release();
                return finish_result(std::move(r));
            }
        } else if constexpr (std::is_void_v<typename Tr::ret>) {
            std::invoke(F, obj->state);
            return Py_NewRef(Py_None);
        } else {
            return finish_result(std::invoke(F, obj->state));
        }
    } catch (...) {
        return map_current_exception();
    }
}

// `name`: a constant text, read under a shared borrow like every reader.
PyObject* constant_text(std::intptr_t& borrow, const char* text);
template <FixedString Text, class S>
PyObject* constant_text_entry(PyObject* self, PyObject*) noexcept {
    return constant_text(as_object<S>(self)->borrow, Text.c_str());
}

template <auto F>
PyObject* getter_entry(PyObject* self, void*) noexcept {
    using S = typename fn_traits<decltype(F)>::state;
    Object<S>* obj = as_object<S>(self);
    BorrowGuard guard(obj->borrow, Borrow::Shared);
    if (!guard.ok()) return nullptr;
    try {
        return finish_result(std::invoke(F, obj->state));
    } catch (...) {
        return map_current_exception();
    }
}

template <auto F>
PyObject* repr_entry(PyObject* self) noexcept {
    using S = typename fn_traits<decltype(F)>::state;
    Object<S>* obj = as_object<S>(self);
    BorrowGuard guard(obj->borrow, Borrow::Shared);
    if (!guard.ok()) return nullptr;
    try {
        return result_to_py(std::string(std::invoke(F, obj->state)));
    } catch (...) {
        return map_current_exception();
    }
}

// "Name(p1=v1, p2=v2)": names from the constructor's text signature, values
// from the state (member pointers or functions of const S&), in that order.
class ReprText {
public:
    explicit ReprText(const char* cls);
    void field(const std::string& name, double v);
    void field(const std::string& name, std::uint64_t v);
    void field(const std::string& name, std::int64_t v);
    void field(const std::string& name, bool v);
    PyObject* finish();

private:
    std::string s_;
    bool first_ = true;
};

template <class T>
QX_INLINE void repr_field(ReprText& r, const std::string& name, const T& v) {
    if constexpr (std::is_same_v<T, bool>)
        r.field(name, v);
    else if constexpr (std::is_floating_point_v<T>)
        r.field(name, static_cast<double>(v));
    else if constexpr (std::is_signed_v<T>)
        r.field(name, static_cast<std::int64_t>(v));
    else
        r.field(name, static_cast<std::uint64_t>(v));
}

template <FixedString Cls, class S, auto... M>
PyObject* repr_params_entry(PyObject* self) noexcept {
    Object<S>* obj = as_object<S>(self);
    BorrowGuard guard(obj->borrow, Borrow::Shared);
    if (!guard.ok()) return nullptr;
    try {
        const Signature& sig = ClassData<Cls>::ctor_sig;
        ReprText r(Cls.c_str());
        std::size_t i = 0;
        (repr_field(r, sig.params.at(i++).name, std::invoke(M, obj->state)), ...);
        return r.finish();
    } catch (...) {
        return map_current_exception();
    }
}

// Allocates an instance of `type` holding `state` (moved in).
PyObject* alloc_instance(PyTypeObject* type);
template <class S>
PyObject* instance_from_state(PyTypeObject* type, S&& state) {
    PyObject* self = alloc_instance(type);
    if (!self) return nullptr;
    Object<S>* obj = as_object<S>(self);
    new (&obj->state) S(std::move(state));
    obj->borrow = 0;
    return self;
}

template <FixedString Cls, auto F>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    using Args = decltype(plain_args_of(F));
    using Slots = typename slots_of<Args>::type;
    constexpr std::size_t K = std::tuple_size_v<Args>;
    const Signature& sig = ClassData<Cls>::ctor_sig;
    try {
        PyObject* objs[K + 1];
        if (!match_arguments_tuple(sig, args, kwargs, objs)) return nullptr;
        Slots slots;
        if (!load_all(slots, objs, sig, std::make_index_sequence<K>{})) return nullptr;
        auto res = std::apply([](auto&... s) { return F(s.get()...); }, slots);
        if (!res.ok()) return raise_error(res.error());
        return instance_from_state(type, std::move(res).value());
    } catch (...) {
        return map_current_exception();
    }
}

// A static method that builds an instance without arguments (`classic`).
template <FixedString Cls, auto F>
PyObject* static_factory_entry(PyObject*, PyObject*) noexcept {
    try {
        auto res = F();
        if (!res.ok()) return raise_error(res.error());
        return instance_from_state(reinterpret_cast<PyTypeObject*>(ClassData<Cls>::type), std::move(res).value());
    } catch (...) {
        return map_current_exception();
    }
}

void free_instance(PyObject* self);
template <class S>
void dealloc_entry(PyObject* self) noexcept {
    as_object<S>(self)->state.~S();
    free_instance(self);
}

// ---------------------------------------------------------------- class builder

template <class F>
QX_INLINE PyCFunction as_cfunction(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f));
}

// Collected slots, methods and getters of one type object; build() makes the
// spec and the type. Strings are kept for the life of the process.
class TypeBuilder {
public:
    TypeBuilder(const char* name, const std::string& doc);
    void add_method(const char* name, PyCFunction fn, int flags, const std::string& doc);
    void add_getter(const char* name, getter fn, const char* doc = nullptr);
    void add_slot(int slot, void* fn);
    void set_basicsize(std::size_t n) { basicsize_ = n; }
    PyObject* build();  // new reference to the type, or nullptr with an error set
    const char* name() const { return name_; }
    const char* keep(const std::string& s);
    bool has_method(const char* name) const;
    bool has_slot(int slot) const;

private:
    const char* name_;
    std::string qualname_;
    std::string doc_;
    std::size_t basicsize_ = 0;
    std::vector<PyMethodDef> methods_;
    std::vector<PyGetSetDef> getters_;
    std::vector<PyType_Slot> slots_;
};

// The run-once part of a class description, compiled once: docstrings, text
// signatures and the parsed method records.
class ClassBuilder {
public:
    ClassBuilder(const char* cls, const char* signature, const char* doc, std::size_t basicsize, void* dealloc,
                 Signature& ctor_sig);
    // A method with arguments. `signature` nullptr: `default_signature`.
    void method(const char* member, PyCFunction fn, const char* signature, const char* default_signature,
                const char* doc, const char* equal_length, MethodRecord& rec);
    // batch_fast without a kernel of its own: batch's signature and texts.
    void batch_fast_like_batch(PyCFunction fn, MethodRecord& rec);
    void noargs(const char* name, PyCFunction fn, const char* doc);
    void static_noargs(const char* name, PyCFunction fn);
    void getter(const char* attr, ::getter fn, const char* doc) { tb_.add_getter(attr, fn, doc); }
    void slot(int s, void* fn) { tb_.add_slot(s, fn); }
    bool has_method(const char* name) const { return tb_.has_method(name); }
    PyObject* build(PyObject*& type_cache);
    const char* cls() const { return cls_; }

private:
    const char* cls_;
    TypeBuilder tb_;
    std::string batch_params_;  // the parameter list of batch, for batch_fast
    std::string batch_doc_;
    const char* batch_equal_length_ = nullptr;
};

// What a class promises, and so which methods build() supplies:
// - Indicator: the streaming contract; `reset`, `is_ready`, `warmup_period`
//   from the state and `name` (the class name) unless given, all required.
// - Builder: a bar builder; `reset` from the state and `name`, required;
//   never `is_ready` or `warmup_period`.
// - Plain: only the methods the description gives.
enum class Contract { Indicator, Builder, Plain };

// The declarative description of a class. `Cls` is the Python class name; S
// the native state held by the object; K the contract it honours.
template <FixedString Cls, class S, Contract K = Contract::Indicator>
class ClassDef {
public:
    // `signature` is the constructor's text signature, e.g. "SMA(period)".
    explicit ClassDef(const char* signature, const char* doc = "")
        : b_(Cls.c_str(), signature, doc, sizeof(Object<S>), reinterpret_cast<void*>(&dealloc_entry<S>),
             ClassData<Cls>::ctor_sig) {}

    // Result<S> F(args...): validates, then allocates.
    template <auto F>
    ClassDef& constructor() {
        b_.slot(Py_tp_new, reinterpret_cast<void*>(&new_entry<Cls, F>));
        return *this;
    }

    // A method with arguments; `signature` like "update($self, value)". A batch
    // method's last native parameter is its output (std::span<double> or
    // Rows<N>); `equal_length` is the ValueError text for columns of
    // different lengths.
    // Lock::Released: the native call runs without the interpreter lock (a
    // wait on the network); it must not touch Python objects.
    template <FixedString Member, auto F, Borrow B = Borrow::Exclusive, Lock L = Lock::Held>
    ClassDef& method(const char* signature, const char* doc = "", const char* equal_length = nullptr) {
        b_.method(Member.c_str(), as_cfunction(&method_entry<Cls, Member, F, B, L>), signature, nullptr, doc,
                  equal_length, MemberData<Cls, Member>::rec);
        return *this;
    }

    // update(value) for a float step, update(candle) for a candle step.
    template <auto F>
    ClassDef& update(const char* signature = nullptr, const char* doc = "") {
        using A = first_arg_t<decltype(F)>;
        const char* dflt = std::is_same_v<A, Candle> ? "update($self, candle)" : "update($self, value)";
        b_.method("update", as_cfunction(&method_entry<Cls, "update", F, Borrow::Exclusive>), signature, dflt, doc,
                  nullptr, MemberData<Cls, "update">::rec);
        return *this;
    }
    template <auto F>
    ClassDef& batch(const char* signature = nullptr, const char* doc = "", const char* equal_length = nullptr) {
        b_.method("batch", as_cfunction(&method_entry<Cls, "batch", F, Borrow::Exclusive>), signature,
                  "batch($self, prices)", doc, equal_length, MemberData<Cls, "batch">::rec);
        fast_like_batch_ = as_cfunction(&method_entry<Cls, "batch_fast", F, Borrow::Exclusive>);
        return *this;
    }
    // The column batch of a candle class: batch($self, <columns>) over `Step`,
    // the same step update(candle) runs. Matrix output when the step gives a tuple.
    // `equal_length`, when given, is the class's own text for columns of
    // different lengths in place of the column set's.
    template <Columns C, auto Step>
    ClassDef& candle_batch(const char* doc = "", const char* equal_length = nullptr) {
        const std::string sig = std::string("batch($self, ") + ColumnSet<C>::params + ")";
        b_.method("batch", as_cfunction(&candle_batch_entry<Cls, "batch", C, Step>), sig.c_str(), nullptr, doc,
                  equal_length ? equal_length : ColumnSet<C>::equal_length, MemberData<Cls, "batch">::rec);
        fast_like_batch_ = as_cfunction(&candle_batch_entry<Cls, "batch_fast", C, Step>);
        return *this;
    }
    // candle_batch over the block route of core/candle_column_route.hpp: the
    // same rows, checks and texts, for steps cheap enough that the row loop's
    // bookkeeping shows.
    template <Columns C, auto Step>
    ClassDef& candle_batch_local(const char* doc = "") {
        return candle_batch_route<C, column_batch_of<C, Step>()>(doc);
    }
    // candle_batch over a class's own exact route: Status F(S&, <one span per
    // column of C>, out), with the column set's signature and equal-length text.
    template <Columns C, auto F>
    ClassDef& candle_batch_route(const char* doc = "") {
        const std::string sig = std::string("batch($self, ") + ColumnSet<C>::params + ")";
        b_.method("batch", as_cfunction(&method_entry<Cls, "batch", F, Borrow::Exclusive>), sig.c_str(), nullptr, doc,
                  ColumnSet<C>::equal_length, MemberData<Cls, "batch">::rec);
        fast_like_batch_ = as_cfunction(&method_entry<Cls, "batch_fast", F, Borrow::Exclusive>);
        return *this;
    }
    // A bar builder's update and batch over the column set C (one float per
    // column in update, one series per column in batch) and its step
    // (core/bar_builder.hpp): update returns a list of bar tuples, batch a
    // Matrix of one row per bar. The length texts come from C, stage by stage.
    template <Columns C, auto Step>
    ClassDef& builder_update(const char* doc = "") {
        const std::string sig = std::string("update($self, ") + ColumnSet<C>::params + ")";
        b_.method("update", as_cfunction(&builder_update_entry<Cls, C, Step>), sig.c_str(), nullptr, doc, nullptr,
                  MemberData<Cls, "update">::rec);
        return *this;
    }
    template <Columns C, auto Step>
    ClassDef& builder_batch(const char* doc = "") {
        const std::string sig = std::string("batch($self, ") + ColumnSet<C>::params + ")";
        b_.method("batch", as_cfunction(&builder_batch_entry<Cls, C, Step>), sig.c_str(), nullptr, doc,
                  ColumnSet<C>::equal_length, MemberData<Cls, "batch">::rec);
        return *this;
    }

    // batch_fast with a kernel of its own.
    template <auto F>
    ClassDef& batch_fast(const char* signature = nullptr, const char* doc = "", const char* equal_length = nullptr) {
        b_.method("batch_fast", as_cfunction(&method_entry<Cls, "batch_fast", F, Borrow::Exclusive>), signature,
                  "batch_fast($self, prices)", doc, equal_length, MemberData<Cls, "batch_fast">::rec);
        return *this;
    }
    // batch_fast that gives exactly what batch gives (declared after batch).
    ClassDef& batch_fast() {
        if (!fast_like_batch_) internal_error("batch_fast() needs batch first");
        b_.batch_fast_like_batch(fast_like_batch_, MemberData<Cls, "batch_fast">::rec);
        return *this;
    }

    // A method without arguments; `name` is also its text signature head.
    template <auto F, Borrow B = Borrow::Shared, Lock L = Lock::Held>
    ClassDef& noargs(const char* name, const char* doc = "") {
        b_.noargs(name, as_cfunction(&noargs_entry<F, B, L>), doc);
        return *this;
    }

    template <auto F>
    ClassDef& reset() {
        return noargs<F, Borrow::Exclusive>("reset");
    }
    template <auto F>
    ClassDef& is_ready() {
        return noargs<F>("is_ready");
    }
    template <auto F>
    ClassDef& warmup_period() {
        return noargs<F>("warmup_period");
    }
    // `name` when it is not the class name.
    template <FixedString Text>
    ClassDef& name() {
        b_.noargs("name", as_cfunction(&constant_text_entry<Text, S>), "");
        return *this;
    }

    // A read-only attribute: F is a member pointer or a function of const S&.
    template <auto F>
    ClassDef& getter(const char* attr, const char* doc = nullptr) {
        b_.getter(attr, &getter_entry<F>, doc);
        return *this;
    }

    // The usual repr: "Cls(p=v, ...)", names from the constructor's signature.
    template <auto... M>
    ClassDef& repr_params() {
        b_.slot(Py_tp_repr, reinterpret_cast<void*>(&repr_params_entry<Cls, S, M...>));
        return *this;
    }
    // A repr of its own: std::string F(const S&).
    template <auto F>
    ClassDef& repr() {
        b_.slot(Py_tp_repr, reinterpret_cast<void*>(&repr_entry<F>));
        return *this;
    }

    // Result<S> F(): a static method building an instance (`classic`).
    template <auto F>
    ClassDef& static_factory(const char* name) {
        b_.static_noargs(name, as_cfunction(&static_factory_entry<Cls, F>));
        return *this;
    }

    PyObject* build() {
        if constexpr (K != Contract::Plain) {
            if constexpr (requires(S& s) { s.reset(); }) {
                if (!b_.has_method("reset")) reset<&S::reset>();
            }
            if (!b_.has_method("reset")) internal_error("a class description lacks reset");
        }
        if constexpr (K == Contract::Indicator) {
            if constexpr (requires(const S& s) { s.is_ready(); }) {
                if (!b_.has_method("is_ready")) is_ready<&S::is_ready>();
            }
            if constexpr (requires(const S& s) { s.warmup_period(); }) {
                if (!b_.has_method("warmup_period")) warmup_period<&S::warmup_period>();
            }
            if (!b_.has_method("is_ready") || !b_.has_method("warmup_period"))
                internal_error("a class description lacks is_ready or warmup_period");
        } else if constexpr (K == Contract::Builder) {
            if (b_.has_method("is_ready") || b_.has_method("warmup_period"))
                internal_error("a bar builder has no is_ready or warmup_period");
        }
        if constexpr (K != Contract::Plain) {
            if (!b_.has_method("name")) name<Cls>();
        }
        return b_.build(ClassData<Cls>::type);
    }

private:
    ClassBuilder b_;
    PyCFunction fast_like_batch_ = nullptr;
};

// ---------------------------------------------------------------- registration

using TypeFactory = PyObject* (*)();

// Adds a class to the catalogue of classes the module can register; the module
// registers them in catalogue order (catalogue.cpp).
struct Registrar {
    Registrar(const char* name, TypeFactory factory);
};

}  // namespace qx::py

// Defines the factory of one class and registers it:
//   QX_CLASS(SMA) { return ClassDef<"SMA", SmaState>("SMA(period)")....build(); }
#define QX_CLASS(NAME)                                                                 \
    static PyObject* qx_make_type_##NAME();                                            \
    static const ::qx::py::Registrar qx_registrar_##NAME(#NAME, &qx_make_type_##NAME); \
    static PyObject* qx_make_type_##NAME()
