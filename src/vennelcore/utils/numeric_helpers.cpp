/*
 * Numeric helpers for scores, sorted lookups, missing values and grouping. Softmax and the array
 * form of the nearest search work on a copy of the data as doubles, while grouping sorts positions
 * and copies whole rows, so the element type of x survives. Replacing missing values works on
 * nested lists and builds a new one. None of them changes its input.
 */
#include "vennelcore/utils/numeric_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/splitters/labels.h"

namespace vennelcore::utils {

namespace {

constexpr double kSoftmaxZero = 1e-15;

// T must be the element type of both arrays, and the row numbers must already be checked, as
// nothing here tests them. With width 3, row 2 is copied from elements 6 to 8.
template <class T>
void copy_rows(const framekit::NdArray& a, framekit::NdArray& out, const std::vector<std::int64_t>& rows,
               std::size_t width) {
  const std::span<const T> src = a.values<T>();
  const std::span<T> dst = out.mutable_values<T>();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(rows[i]) * width), width,
                dst.begin() + static_cast<std::ptrdiff_t>(i * width));
  }
}

// Rows `rows` of a flat array or a matrix, in that order.
framekit::NdArray take_rows(const framekit::NdArray& a, const std::vector<std::int64_t>& rows) {
  // A flat array counts as rows of width 1, so one copy loop serves both shapes.
  const std::size_t width = a.ndim() == 2 ? a.cols() : 1;
  const framekit::Shape shape =
      a.ndim() == 2 ? framekit::Shape{rows.size(), width} : framekit::Shape{rows.size()};
  if (a.dtype() == framekit::DType::str) {
    framekit::NdArray::StrVec out;
    for (const std::int64_t r : rows) {
      for (std::size_t j = 0; j < width; ++j) {
        const auto s = a.str_at(static_cast<std::size_t>(r) * width + j);
        // A missing string stays missing instead of turning into an empty one.
        out.push_back(s ? std::optional<std::string>(std::string(*s)) : std::nullopt);
      }
    }
    return a.ndim() == 2 ? framekit::NdArray::from_strings(std::move(out), rows.size(), width)
                         : framekit::NdArray::from_strings(std::move(out));
  }
  framekit::NdArray out = framekit::NdArray::zeros(a.dtype(), shape);
  switch (a.dtype()) {
    case framekit::DType::bool_:
      copy_rows<bool>(a, out, rows, width);
      break;
    case framekit::DType::int8:
      copy_rows<std::int8_t>(a, out, rows, width);
      break;
    case framekit::DType::int16:
      copy_rows<std::int16_t>(a, out, rows, width);
      break;
    case framekit::DType::int32:
      copy_rows<std::int32_t>(a, out, rows, width);
      break;
    case framekit::DType::int64:
      copy_rows<std::int64_t>(a, out, rows, width);
      break;
    case framekit::DType::float32:
      copy_rows<float>(a, out, rows, width);
      break;
    case framekit::DType::float64:
      copy_rows<double>(a, out, rows, width);
      break;
    // Strings have returned above; the case only completes the switch.
    case framekit::DType::str:
      break;
  }
  return out;
}

// The truth of pandas' missing-value test of a value inside a list, which
// becomes an array: it answers for a single value only.
bool array_missing(const Value& v) {
  if (v.is_sequence()) {
    if (v.size() > 1) throw TypeError("The truth value of an array with more than one element is ambiguous.");
    // An empty list is not missing, and nesting is followed: [[None]] is missing because its
    // single innermost value is.
    return v.size() == 1 && array_missing(v.as_sequence().front());
  }
  return v.is_null() || (v.is_double() && std::isnan(v.as_double()));
}

// The same for one element of a row: a tuple is never missing, a list is
// tested as an array.
bool element_missing(const Value& e) {
  return !e.is_tuple() && array_missing(e);
}

}  // namespace

framekit::NdArray softmax(const framekit::NdArray& x) {
  const std::vector<double> v = x.to_doubles();
  double abs_sum = 0.0;
  for (const double d : v) abs_sum += std::abs(d);
  // Catches an empty array as well, so the division below never sees an empty sum. An all-zero
  // array comes back as zeros, not as equal shares. A NaN sum fails the comparison and goes on.
  if (abs_sum < kSoftmaxZero) return x;
  double m = -std::numeric_limits<double>::infinity();
  bool any_nan = false;
  for (const double d : v) {
    if (std::isnan(d)) any_nan = true;
    // std::max keeps m when d is NaN, so the maximum alone would hide a NaN; hence the separate
    // flag.
    m = std::max(m, d);
  }
  std::vector<double> e(v.size());
  // Subtracting the maximum keeps every finite exponent at or below 0, so large scores cannot
  // overflow. For [1, 2] the terms are exp(-1) = 0.368 and 1, their sum is 1.368, and the shares
  // are about 0.269 and 0.731.
  for (std::size_t i = 0; i < v.size(); ++i) e[i] = any_nan ? std::nan("") : std::exp(v[i] - m);
  const framekit::NdArray ea = framekit::NdArray::from_vector(e);
  const double total = framekit::sum(ea);
  for (double& d : e) d /= total;
  framekit::NdArray out = x.ndim() == 2 ? framekit::NdArray::from_vector(e, x.rows(), x.cols())
                                        : framekit::NdArray::from_vector(e);
  return x.dtype() == framekit::DType::float32 ? out.astype(framekit::DType::float32) : out;
}

std::int64_t find_nearest_idx(std::span<const double> sorted_array, double value) {
  // NumPy's order: NaN after every number.
  const auto less = [](double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); };
  const auto idx = static_cast<std::int64_t>(
      std::lower_bound(sorted_array.begin(), sorted_array.end(), value, less) - sorted_array.begin());
  const auto n = static_cast<std::int64_t>(sorted_array.size());
  // idx is the first element not below the value, so only it and its left neighbour can be
  // nearest. In [1, 2, 4], 2.4 gives idx 2 and moves back to 1 (0.4 against 1.6), while 3 is a tie
  // and stays at 2. A value above them all gives idx 3, which must be stepped back before it is
  // used as an index.
  if (idx > 0 && (idx == n || std::fabs(value - sorted_array[static_cast<std::size_t>(idx - 1)]) <
                                  std::fabs(value - sorted_array[static_cast<std::size_t>(idx)]))) {
    return idx - 1;
  }
  return idx;
}

// Converts the whole array on every call, so for repeated lookups the span form on doubles held by
// the caller is cheaper.
std::int64_t find_nearest_idx(const framekit::NdArray& sorted_array, double value) {
  const std::vector<double> v = sorted_array.to_doubles();
  return find_nearest_idx(std::span<const double>(v), value);
}

Value replace_nan(const Value& row_list, const Value& value) {
  if (!row_list.is_sequence()) throw TypeError("'" + row_list.type_name() + "' object is not iterable");
  Value out = Value::list();
  for (const Value& row : row_list.as_sequence()) {
    if (!row.is_sequence()) throw TypeError("'" + row.type_name() + "' object is not iterable");
    Value new_row = Value::list();
    // The tests run in order, so a list element with several values throws part way; the result so
    // far is dropped and the input is untouched.
    for (const Value& e : row.as_sequence()) new_row.append(element_missing(e) ? value : e);
    out.append(std::move(new_row));
  }
  return out;
}

// Sorts positions by label, then cuts where the label changes. For y = [2, 1, 2] and x = [10, 20,
// 30] the positions become [1, 0, 2], the bounds [0, 1, 3] and the groups [20] and [10, 30].
std::vector<framekit::NdArray> group_x_by_y(const framekit::NdArray& x, const framekit::NdArray& y) {
  const std::vector<learnkit::LabelKey> keys = learnkit::label_keys(y);
  std::vector<std::int64_t> ixs(keys.size());
  std::iota(ixs.begin(), ixs.end(), std::int64_t{0});
  // Stability is what keeps the elements of a group in their order in x.
  std::stable_sort(ixs.begin(), ixs.end(), [&](std::int64_t a, std::int64_t b) {
    return learnkit::label_less(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
  });
  for (const std::int64_t i : ixs) {
    // Done before any row is copied, since the copying does not check. Rows of x beyond the length
    // of y are in no group.
    if (static_cast<std::size_t>(i) >= x.rows()) {
      throw IndexError("index " + std::to_string(i) + " is out of bounds for axis 0 with size " +
                       std::to_string(x.rows()));
    }
  }
  // A NaN differs from everything, itself included, so each starts a group.
  auto differs = [&](std::size_t a, std::size_t b) {
    const auto& ka = keys[static_cast<std::size_t>(ixs[a])];
    const auto& kb = keys[static_cast<std::size_t>(ixs[b])];
    // Testing the later label is enough: NaN sorts last, so after a NaN there can only be another
    // NaN.
    if (ka.is_nan()) return true;
    return !learnkit::label_equal(ka, kb);
  };
  std::vector<std::size_t> bounds{0};
  for (std::size_t k = 1; k < ixs.size(); ++k) {
    if (differs(k, k - 1)) bounds.push_back(k);
  }
  // Closes the last group. An empty y gives the bounds [0, 0], and so one empty group rather than
  // none.
  bounds.push_back(ixs.size());
  std::vector<framekit::NdArray> groups;
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    groups.push_back(
        take_rows(x, std::vector<std::int64_t>(ixs.begin() + static_cast<std::ptrdiff_t>(bounds[b]),
                                               ixs.begin() + static_cast<std::ptrdiff_t>(bounds[b + 1]))));
  }
  return groups;
}

}  // namespace vennelcore::utils
