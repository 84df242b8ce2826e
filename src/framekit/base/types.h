#pragma once
// Storage and logical types of framekit columns, their text names and the
// missing-value (NA) convention of each storage type.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace framekit {

// Storage types: how a column's values are laid out in memory.
//   bool8   int8_t, 0 / 1, NA = INT8_MIN
//   int8..int64  NA = the type's minimum
//   float32, float64  NA = NaN (any NaN reads as NA)
//   str32, str64  offsets (uint32_t / uint64_t, nrows + 1 of them, first 0)
//                 into a UTF-8 byte buffer; row i spans
//                 [offsets[i] & ~NA_BIT, offsets[i + 1] & ~NA_BIT) and is NA
//                 when offsets[i + 1] has its top bit set; "" is a value.
//   time64  int64_t milliseconds since the Unix epoch, NA = INT64_MIN
enum class SType : uint8_t { bool8, int8, int16, int32, int64, float32, float64, str32, str64, time64 };

// Logical types: what a column means.
enum class LType : uint8_t { bool_, int_, real, str, time, obj };

inline constexpr int kNumSTypes = 10;

constexpr LType ltype_of(SType s) {
    switch (s) {
        case SType::bool8: return LType::bool_;
        case SType::int8:
        case SType::int16:
        case SType::int32:
        case SType::int64: return LType::int_;
        case SType::float32:
        case SType::float64: return LType::real;
        case SType::str32:
        case SType::str64: return LType::str;
        case SType::time64: return LType::time;
    }
    return LType::obj;
}

// Bytes per element of the main buffer (offsets for strings).
constexpr size_t elem_size(SType s) {
    switch (s) {
        case SType::bool8:
        case SType::int8: return 1;
        case SType::int16: return 2;
        case SType::int32:
        case SType::float32:
        case SType::str32: return 4;
        case SType::int64:
        case SType::float64:
        case SType::str64:
        case SType::time64: return 8;
    }
    return 0;
}

constexpr bool is_string(SType s) { return s == SType::str32 || s == SType::str64; }
constexpr bool is_integer(SType s) { return ltype_of(s) == LType::int_; }
constexpr bool is_float(SType s) { return s == SType::float32 || s == SType::float64; }
constexpr bool is_numeric(SType s) { return s == SType::bool8 || is_integer(s) || is_float(s); }

// Text names, as the frame library prints them: "stype.int32", "ltype.int".
std::string_view stype_name(SType s);   // "int32"
std::string_view ltype_name(LType l);   // "int"
std::string_view stype_repr(SType s);   // "stype.int32"
std::string_view ltype_repr(LType l);   // "ltype.int"
// NumPy dtype name of a column of this storage type: "bool", "int32",
// "float64", "object" for strings, "datetime64[ms]" for time.
std::string_view numpy_dtype_name(SType s);
// Parses "int32", "stype.int32", "str", "float" ... ; throws std::invalid_argument.
SType stype_from_name(std::string_view name);

// NA sentinels, by C++ element type.
template <class T>
constexpr T na_value() {
    if constexpr (std::is_floating_point_v<T>)
        return std::numeric_limits<T>::quiet_NaN();
    else
        return std::numeric_limits<T>::min();
}

template <class T>
constexpr bool is_na(T v) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return v == std::numeric_limits<T>::min();
}

template <class Off>
inline constexpr Off kStrNaBit = Off(1) << (sizeof(Off) * 8 - 1);

}  // namespace framekit
