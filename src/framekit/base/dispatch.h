#pragma once
// Compile-time dispatch on storage types: one generic loop, instantiated per
// element type, instead of a per-row switch or virtual call.
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "framekit/base/types.h"

namespace framekit {

template <class T>
using Tag = std::type_identity<T>;

// Element type of a fixed-width stype's buffer.
template <SType S>
struct ElemOf;
template <> struct ElemOf<SType::bool8> { using type = int8_t; };
template <> struct ElemOf<SType::int8> { using type = int8_t; };
template <> struct ElemOf<SType::int16> { using type = int16_t; };
template <> struct ElemOf<SType::int32> { using type = int32_t; };
template <> struct ElemOf<SType::int64> { using type = int64_t; };
template <> struct ElemOf<SType::float32> { using type = float; };
template <> struct ElemOf<SType::float64> { using type = double; };
template <> struct ElemOf<SType::time64> { using type = int64_t; };
template <> struct ElemOf<SType::str32> { using type = uint32_t; };
template <> struct ElemOf<SType::str64> { using type = uint64_t; };

// Calls f(Tag<T>{}) with the element type of a fixed-width stype; string
// stypes throw std::logic_error (callers handle them first).
template <class F>
decltype(auto) dispatch_fixed(SType s, F&& f) {
    switch (s) {
        case SType::bool8:
        case SType::int8: return f(Tag<int8_t>{});
        case SType::int16: return f(Tag<int16_t>{});
        case SType::int32: return f(Tag<int32_t>{});
        case SType::int64:
        case SType::time64: return f(Tag<int64_t>{});
        case SType::float32: return f(Tag<float>{});
        case SType::float64: return f(Tag<double>{});
        case SType::str32:
        case SType::str64: break;
    }
    throw std::logic_error("dispatch_fixed: string storage type");
}

// Calls f(Tag<Off>{}) with the offset type of a string stype.
template <class F>
decltype(auto) dispatch_str(SType s, F&& f) {
    if (s == SType::str32) return f(Tag<uint32_t>{});
    if (s == SType::str64) return f(Tag<uint64_t>{});
    throw std::logic_error("dispatch_str: not a string storage type");
}

// Calls f(Tag<T>{}) for every stype: element type for fixed-width ones,
// offset type (uint32_t / uint64_t) for strings.
template <class F>
decltype(auto) dispatch_any(SType s, F&& f) {
    if (is_string(s)) return dispatch_str(s, f);
    return dispatch_fixed(s, f);
}

}  // namespace framekit
