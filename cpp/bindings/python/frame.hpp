// The method-call frame shared by every class: argument matching against the
// text signature, the borrow flag, argument conversion, the native call,
// result conversion and error mapping. A class description (see
// classes/*.cpp) states only what is particular to its class.
#pragma once
#include "bindings/python/pyapi.hpp"

#include <array>
#include <atomic>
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
#include "core/candle.hpp"
#include "core/core_error.hpp"

namespace qx::py {

// ---------------------------------------------------------------- objects

// Interpreter header, the native state, then the borrow flag
// (0 free, n > 0 shared borrows, -1 one exclusive borrow).
template <class S>
struct Object {
    PyObject ob_base;
    S state;
    std::atomic<std::intptr_t> borrow;
};

template <class S>
inline Object<S>* as_object(PyObject* self) {
    return reinterpret_cast<Object<S>*>(self);
}

enum class Borrow { Shared, Exclusive };

// Takes the borrow or sets RuntimeError; releases it on every path.
class BorrowGuard {
public:
    BorrowGuard(std::atomic<std::intptr_t>& flag, Borrow kind) : flag_(flag), kind_(kind) {
        if (kind == Borrow::Exclusive) {
            std::intptr_t expected = 0;
            ok_ = flag.compare_exchange_strong(expected, -1, std::memory_order_acquire);
            if (!ok_) PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
        } else {
            std::intptr_t cur = flag.load(std::memory_order_relaxed);
            while (true) {
                if (cur == -1) {
                    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
                    ok_ = false;
                    break;
                }
                if (flag.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire)) {
                    ok_ = true;
                    break;
                }
            }
        }
    }
    ~BorrowGuard() {
        if (!ok_) return;
        if (kind_ == Borrow::Exclusive)
            flag_.store(0, std::memory_order_release);
        else
            flag_.fetch_sub(1, std::memory_order_release);
    }
    bool ok() const { return ok_; }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;

private:
    std::atomic<std::intptr_t>& flag_;
    Borrow kind_;
    bool ok_ = false;
};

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

// ---------------------------------------------------------------- argument slots

// Multi-output batch results: N doubles per row, returned as a Matrix.
template <std::size_t N>
struct MatrixOut {
    std::span<double> data;  // rows * N, row-major
    static constexpr std::size_t cols = N;
};

template <class T>
struct is_matrix_out : std::false_type {};
template <std::size_t N>
struct is_matrix_out<MatrixOut<N>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// One converted argument. `load` converts the matched object (nullptr when the
// caller omitted an optional parameter) and sets a Python error on failure.
template <class T, class = void>
struct ArgSlot;

template <class T>
struct ArgSlot<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    T v{};
    bool load(PyObject* o, const Param& p) {
        if (!o) return parse_default(p.default_text, v);
        if (!convert(o, v)) {
            add_argument_note(p.name.c_str());
            return false;
        }
        return true;
    }
    T get() { return v; }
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
struct ArgSlot<std::span<const BookSnapshot>> {
    std::vector<BookSnapshot> v;
    bool load(PyObject* o, const Param& p) { return extract_snapshots(o, p.name.c_str(), v); }
    std::span<const BookSnapshot> get() { return v; }
    std::size_t length() const { return v.size(); }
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
    static PyObject* make(double v) { return PyFloat_FromDouble(v); }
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
    static PyObject* make(const std::optional<T>& v) {
        if (!v) return Py_NewRef(Py_None);
        return ToPy<T>::make(*v);
    }
};
template <class T, std::size_t N>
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
// A new reference made by the method itself.
template <>
struct ToPy<PyObject*> {
    static PyObject* make(PyObject* v) { return v; }
};

// Converts a native result; a result object that cannot be created is an
// internal error (a pending interpreter error is reported as unraisable first).
template <class R>
PyObject* result_to_py(R&& r) {
    PyObject* o = ToPy<std::decay_t<R>>::make(r);
    if (!o && !std::is_same_v<std::decay_t<R>, PyObject*>) return result_creation_failed();
    return o;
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

// Whether the last native parameter is the output of a batch.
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

// ---------------------------------------------------------------- per-class data

template <std::size_t N>
struct FixedString {
    char s[N]{};
    constexpr FixedString(const char (&str)[N]) {
        for (std::size_t i = 0; i < N; ++i) s[i] = str[i];
    }
    constexpr const char* c_str() const { return s; }
};

// Per (class, member) storage filled when the type object is built.
template <FixedString Cls, FixedString Member>
struct MemberData {
    static inline Signature sig;
    static inline const char* equal_length_message = nullptr;
};

template <FixedString Cls>
struct ClassData {
    static inline PyObject* type = nullptr;
    static inline Signature ctor_sig;
};

// Runs `body` and maps every failure to a Python exception; never lets a C++
// exception cross into the interpreter.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const InternalError& e) {
        return raise_internal(e.what());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        return raise_internal(e.what());
    } catch (...) {
        return raise_internal(nullptr);
    }
}

inline PyObject* raise_status(const Status& st) {
    raise_failure(st.failure());
    return nullptr;
}

// ---------------------------------------------------------------- call bodies

template <auto F, class Slots, std::size_t... I>
decltype(auto) invoke_with(typename fn_traits<decltype(F)>::state& st, Slots& slots, std::index_sequence<I...>) {
    return std::invoke(F, st, std::get<I>(slots).get()...);
}

template <class Slots, std::size_t... I>
bool load_all(Slots& slots, PyObject** objs, const Signature& sig, std::index_sequence<I...>) {
    return (std::get<I>(slots).load(objs[I], sig.params[I]) && ...);
}

template <class Slots, std::size_t... I>
void release_reverse(Slots& slots, std::index_sequence<I...>) {
    constexpr std::size_t n = sizeof...(I);
    auto rel = [&](auto idx) {
        auto& s = std::get<decltype(idx)::value>(slots);
        if constexpr (requires { s.release(); }) s.release();
    };
    (rel(std::integral_constant<std::size_t, n - 1 - I>{}), ...);
}

// Common length of the series arguments; false with ValueError when they differ.
template <class Slots, std::size_t... I>
bool series_length(Slots& slots, const char* mismatch_msg, std::size_t& n, std::index_sequence<I...>) {
    bool have = false, equal = true;
    auto visit = [&](auto& s) {
        if constexpr (SeriesSlot<std::remove_cvref_t<decltype(s)>>) {
            const std::size_t len = s.length();
            if (!have) {
                n = len;
                have = true;
            } else if (len != n) {
                equal = false;
            }
        }
    };
    (visit(std::get<I>(slots)), ...);
    if (!equal) {
        if (!mismatch_msg) internal_error("every column must be equally long");
        PyErr_SetString(PyExc_ValueError, mismatch_msg);
        return false;
    }
    return true;
}

template <class R>
PyObject* finish_result(R&& r) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, Status>) {
        if (r.failed()) return raise_status(r);
        return Py_NewRef(Py_None);
    } else if constexpr (requires { r.ok(); r.error(); r.value(); }) {
        if (!r.ok()) {
            raise_core_error(r.error());
            return nullptr;
        }
        return result_to_py(std::move(r).value());
    } else {
        return result_to_py(std::forward<R>(r));
    }
}

// A method with positional/keyword arguments (update, batch, batch_fast, ...).
template <FixedString Cls, FixedString Member, auto F, Borrow B>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded([&]() -> PyObject* {
        using Tr = fn_traits<decltype(F)>;
        using S = typename Tr::state;
        using Args = typename Tr::args;
        using Last = typename last_param<Args>::type;
        constexpr bool is_batch = std::is_same_v<Last, std::span<double>> || is_matrix_out<Last>::value;
        using InArgs = std::conditional_t<is_batch, typename drop_last<Args>::type, Args>;
        using Slots = typename slots_of<InArgs>::type;
        constexpr std::size_t K = std::tuple_size_v<InArgs>;
        const Signature& sig = MemberData<Cls, Member>::sig;

        std::array<PyObject*, K + 1> objs{};
        if (!(kwnames == nullptr && static_cast<std::size_t>(nargs) == K)) {
            if (!match_arguments(sig, args, nargs, kwnames, objs.data())) return nullptr;
        } else {
            for (std::size_t i = 0; i < K; ++i) objs[i] = args[i];
        }
        Object<S>* obj = as_object<S>(self);
        BorrowGuard guard(obj->borrow, B);
        if (!guard.ok()) return nullptr;

        Slots slots;
        struct Releaser {
            Slots& s;
            ~Releaser() { release_reverse(s, std::make_index_sequence<K>{}); }
        } releaser{slots};
        if (!load_all(slots, objs.data(), sig, std::make_index_sequence<K>{})) return nullptr;

        if constexpr (!is_batch) {
            if constexpr (std::is_void_v<typename Tr::ret>) {
                invoke_with<F>(obj->state, slots, std::make_index_sequence<K>{});
                return Py_NewRef(Py_None);
            } else {
                return finish_result(invoke_with<F>(obj->state, slots, std::make_index_sequence<K>{}));
            }
        } else {
            std::size_t n = 0;
            if (!series_length(slots, MemberData<Cls, Member>::equal_length_message, n,
                               std::make_index_sequence<K>{}))
                return nullptr;
            auto call = [&](auto out) {
                return std::apply(
                    [&](auto&... s) { return std::invoke(F, obj->state, s.get()..., out); }, slots);
            };
            if constexpr (std::is_same_v<Last, std::span<double>>) {
                OutputArray out;
                if (!out.allocate(n)) return nullptr;
                if constexpr (std::is_void_v<typename Tr::ret>) {
                    call(out.span());
                } else {
                    auto st = call(out.span());
                    if (st.failed()) return raise_status(st);
                }
                return out.finish();
            } else {
                constexpr std::size_t C = Last::cols;
                std::vector<double> data(checked_rows(n, C));
                if constexpr (std::is_void_v<typename Tr::ret>) {
                    call(Last{std::span<double>(data)});
                } else {
                    auto st = call(Last{std::span<double>(data)});
                    if (st.failed()) return raise_status(st);
                }
                return new_matrix(std::move(data), n, C);
            }
        }
    });
}

// A method without arguments (reset, name, is_ready, warmup_period, ...).
template <auto F, Borrow B>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
    return guarded([&]() -> PyObject* {
        using Tr = fn_traits<decltype(F)>;
        using S = typename Tr::state;
        Object<S>* obj = as_object<S>(self);
        BorrowGuard guard(obj->borrow, B);
        if (!guard.ok()) return nullptr;
        if constexpr (std::is_void_v<typename Tr::ret>) {
            std::invoke(F, obj->state);
            return Py_NewRef(Py_None);
        } else {
            return finish_result(std::invoke(F, obj->state));
        }
    });
}

// A method returning a constant text (name).
template <FixedString Text, class S>
PyObject* constant_text_entry(PyObject* self, PyObject*) noexcept {
    return guarded([&]() -> PyObject* {
        Object<S>* obj = as_object<S>(self);
        BorrowGuard guard(obj->borrow, Borrow::Shared);
        if (!guard.ok()) return nullptr;
        return result_to_py(Text.c_str());
    });
}

template <auto F>
PyObject* getter_entry(PyObject* self, void*) noexcept {
    return guarded([&]() -> PyObject* {
        using Tr = fn_traits<decltype(F)>;
        using S = typename Tr::state;
        Object<S>* obj = as_object<S>(self);
        BorrowGuard guard(obj->borrow, Borrow::Shared);
        if (!guard.ok()) return nullptr;
        return finish_result(std::invoke(F, obj->state));
    });
}

template <auto F>
PyObject* repr_entry(PyObject* self) noexcept {
    return guarded([&]() -> PyObject* {
        using Tr = fn_traits<decltype(F)>;
        using S = typename Tr::state;
        Object<S>* obj = as_object<S>(self);
        BorrowGuard guard(obj->borrow, Borrow::Shared);
        if (!guard.ok()) return nullptr;
        return result_to_py(std::string(std::invoke(F, obj->state)));
    });
}

// Allocates an instance of `type` holding `state` (moved in).
template <class S>
PyObject* instance_from_state(PyTypeObject* type, S&& state) {
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    PyObject* self = alloc(type, 0);
    if (!self) return nullptr;
    Object<S>* obj = as_object<S>(self);
    new (&obj->state) S(std::move(state));
    new (&obj->borrow) std::atomic<std::intptr_t>(0);
    return self;
}

template <FixedString Cls, auto F>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guarded([&]() -> PyObject* {
        using Args = decltype(plain_args_of(F));
        using Slots = typename slots_of<Args>::type;
        constexpr std::size_t K = std::tuple_size_v<Args>;
        const Signature& sig = ClassData<Cls>::ctor_sig;
        std::array<PyObject*, K + 1> objs{};
        if (!match_arguments_tuple(sig, args, kwargs, objs.data())) return nullptr;
        Slots slots;
        if (!load_all(slots, objs.data(), sig, std::make_index_sequence<K>{})) return nullptr;
        auto res = std::apply([](auto&... s) { return F(s.get()...); }, slots);
        if (!res.ok()) return raise_core_error(res.error());
        return instance_from_state(type, std::move(res).value());
    });
}

// A static method that builds an instance without arguments (`classic`).
template <FixedString Cls, auto F>
PyObject* static_factory_entry(PyObject*, PyObject*) noexcept {
    return guarded([&]() -> PyObject* {
        auto res = F();
        if (!res.ok()) return raise_core_error(res.error());
        return instance_from_state(reinterpret_cast<PyTypeObject*>(ClassData<Cls>::type), std::move(res).value());
    });
}

template <class S>
void dealloc_entry(PyObject* self) noexcept {
    PyTypeObject* tp = Py_TYPE(self);
    as_object<S>(self)->state.~S();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
    free_fn(self);
    Py_DECREF(tp);
}

// ---------------------------------------------------------------- class builder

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

private:
    const char* name_;
    std::string qualname_;
    std::string doc_;
    std::size_t basicsize_ = 0;
    std::vector<PyMethodDef> methods_;
    std::vector<PyGetSetDef> getters_;
    std::vector<PyType_Slot> slots_;
};

// The declarative description of an indicator class. `Cls` is the Python class
// name; S the native state held by the object.
template <FixedString Cls, class S>
class ClassDef {
public:
    // `signature` is the constructor's text signature, e.g. "SMA(period)".
    explicit ClassDef(const char* signature, const char* doc = "")
        : tb_(Cls.c_str(), std::string(signature) + "\n--\n\n" + doc) {
        ClassData<Cls>::ctor_sig = parse_signature(std::string(Cls.c_str()) + ".__new__()", signature);
        tb_.set_basicsize(sizeof(Object<S>));
        tb_.add_slot(Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_entry<S>));
    }

    // Result<S> F(args...): validates, then allocates.
    template <auto F>
    ClassDef& constructor() {
        tb_.add_slot(Py_tp_new, reinterpret_cast<void*>(&new_entry<Cls, F>));
        return *this;
    }

    // A method with arguments; `signature` like "update($self, value)". A batch
    // method's last native parameter is its output (std::span<double> or
    // MatrixOut<N>); `equal_length` is the ValueError text for columns of
    // different lengths.
    template <FixedString Member, auto F, Borrow B = Borrow::Exclusive>
    ClassDef& method(const char* signature, const char* doc = "", const char* equal_length = nullptr) {
        MemberData<Cls, Member>::sig =
            parse_signature(std::string(Cls.c_str()) + "." + Member.c_str() + "()", signature);
        MemberData<Cls, Member>::equal_length_message = equal_length;
        tb_.add_method(Member.c_str(),
                       reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(
                           &method_entry<Cls, Member, F, B>)),
                       METH_FASTCALL | METH_KEYWORDS, std::string(signature) + "\n--\n\n" + doc);
        return *this;
    }

    template <auto F>
    ClassDef& update(const char* signature = "update($self, value)", const char* doc = "") {
        return method<"update", F>(signature, doc);
    }
    template <auto F>
    ClassDef& batch(const char* signature = "batch($self, prices)", const char* doc = "",
                    const char* equal_length = nullptr) {
        return method<"batch", F>(signature, doc, equal_length);
    }
    template <auto F>
    ClassDef& batch_fast(const char* signature = "batch_fast($self, prices)", const char* doc = "",
                         const char* equal_length = nullptr) {
        return method<"batch_fast", F>(signature, doc, equal_length);
    }

    // A method without arguments; `name` is also its text signature head.
    template <auto F, Borrow B = Borrow::Shared>
    ClassDef& noargs(const char* name, const char* doc = "") {
        tb_.add_method(name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&noargs_entry<F, B>)),
                       METH_NOARGS, std::string(name) + "($self)\n--\n\n" + doc);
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
    template <FixedString Text>
    ClassDef& name() {
        tb_.add_method("name",
                       reinterpret_cast<PyCFunction>(
                           reinterpret_cast<void (*)(void)>(&constant_text_entry<Text, S>)),
                       METH_NOARGS, "name($self)\n--\n\n");
        return *this;
    }

    // A read-only attribute: F is a member pointer or a function of const S&.
    template <auto F>
    ClassDef& getter(const char* attr, const char* doc = nullptr) {
        tb_.add_getter(attr, &getter_entry<F>, doc);
        return *this;
    }

    // std::string F(const S&)
    template <auto F>
    ClassDef& repr() {
        tb_.add_slot(Py_tp_repr, reinterpret_cast<void*>(&repr_entry<F>));
        return *this;
    }

    // Result<S> F(): a static method building an instance (`classic`).
    template <auto F>
    ClassDef& static_factory(const char* name) {
        tb_.add_method(name,
                       reinterpret_cast<PyCFunction>(
                           reinterpret_cast<void (*)(void)>(&static_factory_entry<Cls, F>)),
                       METH_NOARGS | METH_STATIC, std::string(name) + "()\n--\n\n");
        return *this;
    }

    PyObject* build() {
        PyObject* t = tb_.build();
        if (t && !ClassData<Cls>::type) ClassData<Cls>::type = Py_NewRef(t);
        return t;
    }

private:
    TypeBuilder tb_;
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
#define QX_CLASS(NAME)                                                              \
    static PyObject* qx_make_type_##NAME();                                         \
    static const ::qx::py::Registrar qx_registrar_##NAME(#NAME, &qx_make_type_##NAME); \
    static PyObject* qx_make_type_##NAME()
