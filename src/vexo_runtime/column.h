#pragma once
// The runtime's columns. A column holds the values of one type in a plain
// vector; missing values follow one model throughout the runtime:
//  - BOOL, INT32, INT64 and DATETIME64: the type's least value;
//  - FLOAT32 and FLOAT64: NaN;
//  - STR: a null flag beside the text ("" is a value).
// DATETIME64 values are nanoseconds since 1970-01-01T00:00:00; a cast
// between a DATETIME64 column and a number reads the number as milliseconds.
//
// A numeric column may be sparse: it holds only the rows whose value may
// differ from the column's fill value (0 for the term counts of a text), and
// every other row holds the fill. The term counts and the element-wise steps
// over them (casts between numbers, scaling, the math functions, constant
// arithmetic, replacements: each maps the fill as it maps a value) stay
// sparse, as do row norms and matrix products of zero-filled columns, so
// that a vocabulary of many terms costs memory and time by the terms a
// batch's texts hold, not by rows x terms. Kernels that do not say they read
// sparse columns (kernel.h) are given the dense form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexo_runtime {

enum class VType : std::uint8_t { BOOL, INT32, INT64, FLOAT32, FLOAT64, STR, DATETIME64 };

// "bool", "int32", ... as the pipeline's column types are written.
std::string_view type_name(VType t);
constexpr bool is_float(VType t) { return t == VType::FLOAT32 || t == VType::FLOAT64; }
constexpr bool is_integer(VType t) { return t == VType::INT32 || t == VType::INT64; }
constexpr bool is_numeric(VType t) { return t == VType::BOOL || is_integer(t) || is_float(t); }

template <class T>
constexpr T na_of() {
  if constexpr (std::is_floating_point_v<T>)
    return std::numeric_limits<T>::quiet_NaN();
  else
    return std::numeric_limits<T>::min();
}

template <class T>
constexpr bool is_na_value(T v) {
  if constexpr (std::is_floating_point_v<T>)
    return std::isnan(v);
  else
    return v == std::numeric_limits<T>::min();
}

struct Column {
  VType type = VType::FLOAT64;
  std::vector<std::int8_t> b;    // BOOL
  std::vector<std::int32_t> i32; // INT32
  std::vector<std::int64_t> i64; // INT64, DATETIME64
  std::vector<float> f32;        // FLOAT32
  std::vector<double> f64;       // FLOAT64
  std::vector<std::string> s;    // STR
  std::vector<std::uint8_t> s_na;
  // Sparse form: `nz` lists the rows stored, in ascending order, and the
  // typed vector holds their values, one per entry; every other row holds
  // `fill` (as the column's type holds it: NaN for a missing value); `rows`
  // is the column's length.
  bool sparse = false;
  std::vector<std::uint32_t> nz;
  std::size_t rows = 0;
  double fill = 0.0;

  static Column make(VType type, std::size_t n);
  // A sparse column of a numeric type whose every row holds `fill`, stored
  // as the type holds it.
  static Column make_sparse(VType type, std::size_t n, double fill = 0.0);
  // Whether the rows a sparse column does not store are zeros (of either
  // sign: a product of zeros with negative weights gives -0).
  bool zero_fill() const { return fill == 0.0; }
  // The column's length (in rows, sparse or not).
  std::size_t size() const;
  // The number of values the typed vector holds.
  std::size_t stored() const;
  // Room for `n` entries of a sparse column.
  void reserve_sparse(std::size_t n);
  // Appends a value to a sparse column: `row` must follow the last one held.
  void push_sparse(std::uint32_t row, double v);
  // Appends element i of `from`, a dense column of this column's type, as
  // it is held.
  void push_sparse_from(std::uint32_t row, const Column& from, std::size_t i);
  // The same values in dense form.
  Column dense() const;
  // Rows [begin, end) as a column of their own, in this column's form.
  Column slice(std::size_t begin, std::size_t end) const;
  // The rows of `next` after this column's (both dense, of one type).
  void append(const Column& next);
  bool is_na(std::size_t i) const;
  // The value as a double: NaN when missing; texts are not numbers (NaN).
  double get_double(std::size_t i) const;
  // Stores a double in a dense column: NaN becomes the missing value; integer types take the
  // value truncated toward zero, and a value outside their range is missing.
  void set_double(std::size_t i, double v);
  void set_na(std::size_t i);
};

using ColumnPtr = std::shared_ptr<const Column>;

// Calls f with a pointer to the values of a numeric or date column (int8_t*,
// int32_t*, int64_t*, float*, double*).
template <class C, class F>
decltype(auto) visit_numeric(C& c, F&& f) {
  switch (c.type) {
    case VType::BOOL: return f(c.b.data());
    case VType::INT32: return f(c.i32.data());
    case VType::INT64:
    case VType::DATETIME64: return f(c.i64.data());
    case VType::FLOAT32: return f(c.f32.data());
    case VType::FLOAT64:
    case VType::STR: break;
  }
  return f(c.f64.data());
}

// A double as a value of T: NaN to T's missing value, integer targets
// truncated, out of range to missing.
template <class T>
inline T from_double(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else {
    if (std::isnan(v)) return na_of<T>();
    const double t = std::trunc(v);
    // The least value is the missing value, so it is out of range too.
    if (!(t > static_cast<double>(std::numeric_limits<T>::min()) &&
          t < -static_cast<double>(std::numeric_limits<T>::min())))
      return na_of<T>();
    return static_cast<T>(t);
  }
}

template <class T>
inline double to_double(T v) {
  if constexpr (std::is_floating_point_v<T>)
    return static_cast<double>(v);
  else
    return is_na_value(v) ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v);
}

}  // namespace vexo_runtime
