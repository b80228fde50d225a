// Module-level functions: the counterpart of ClassDef for a plain function of
// the module. Argument matching, conversion with argument notes, the lock
// policy and error mapping are the same call core the methods use; the
// function is registered in catalogue order like a class.
//
//   QX_FUNCTION(fetch_binance_klines) {
//       return FunctionDef<"fetch_binance_klines">("fetch_binance_klines(symbol, interval, ...)", doc)
//           .call<&fetch_klines, Lock::Released>()
//           .build();
//   }
#pragma once
#include "bindings/python/frame.hpp"

namespace qx::py {

template <FixedString Name>
struct FunctionData {
    static inline Signature sig;
};

// The entry of a module function over `Outcome<T> F(args...)` (or any result
// the methods return): match, convert in signature order, call, convert.
template <FixedString Name, auto F, Lock L>
PyObject* function_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    using Args = decltype(plain_args_of(F));
    using Slots = typename slots_of<Args>::type;
    constexpr std::size_t K = std::tuple_size_v<Args>;
    const Signature& sig = FunctionData<Name>::sig;
    PyObject* objs[K + 1];
    if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
    try {
        Slots slots;
        SlotReleaser<Slots> releaser{slots};
        if (!load_all(slots, objs, sig, std::make_index_sequence<K>{})) return nullptr;
        auto call = [&]() -> decltype(auto) { return std::apply([](auto&... s) { return F(s.get()...); }, slots); };
        if constexpr (L == Lock::Released)
            return finish_result(without_lock(call));
        else
            return finish_result(call());
    } catch (...) {
        return map_current_exception();
    }
}

// The builtin function object: name, "signature\n--\n\n" + doc, module
// "quorix._quorix"; the definition lives as long as the process.
PyObject* build_function(const char* name, PyCFunction fn, const char* signature, const char* doc);

template <FixedString Name>
class FunctionDef {
public:
    // `signature` like "fetch_binance_klines(symbol, interval, limit, start_ms=None)".
    explicit FunctionDef(const char* signature, const char* doc = "") : signature_(signature), doc_(doc) {
        FunctionData<Name>::sig = parse_signature(std::string(Name.c_str()) + "()", signature);
    }
    template <auto F, Lock L = Lock::Held>
    FunctionDef& call() {
        fn_ = as_cfunction(&function_entry<Name, F, L>);
        return *this;
    }
    PyObject* build() {
        if (!fn_) internal_error("a function description lacks its call");
        return build_function(Name.c_str(), fn_, signature_, doc_);
    }

private:
    const char* signature_;
    const char* doc_;
    PyCFunction fn_ = nullptr;
};

}  // namespace qx::py

// Defines the factory of one module function and registers it under its name.
#define QX_FUNCTION(NAME) QX_CLASS(NAME)
