#pragma once
// NdArray: the numeric array of framekit. One or two dimensions (a flat vector
// of n and a column vector n x 1 are different shapes), one element type with
// NumPy's dtype names, contiguous row-major storage in a 64-byte aligned
// Buffer so it can be handed to Eigen, XGBoost or torch without a copy.
// Strings (dtype "object") hold optional text, absent being the missing value.
//
// The free functions below follow NumPy's rules (first maximum in argmax,
// NaN counted as the maximum, half-even rounding, linear percentile,
// pairwise summation) because predictions and scores are compared against
// figures produced that way.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/base/buffer.h"

namespace framekit {

class Frame;
class Column;

enum class DType : uint8_t { bool_, int8, int16, int32, int64, float32, float64, str };

// "bool", "int8" ... "int64", "float32", "float64", "object".
std::string_view dtype_name(DType d);
// Accepts the names above and "str" (for "object"); throws std::invalid_argument.
DType dtype_from_name(std::string_view name);
size_t dtype_size(DType d);  // bytes per element; 0 for str
constexpr bool dtype_is_float(DType d) { return d == DType::float32 || d == DType::float64; }
constexpr bool dtype_is_integer(DType d) {
    return d == DType::int8 || d == DType::int16 || d == DType::int32 || d == DType::int64;
}

template <class T>
constexpr DType dtype_of();
template <> constexpr DType dtype_of<bool>() { return DType::bool_; }
template <> constexpr DType dtype_of<int8_t>() { return DType::int8; }
template <> constexpr DType dtype_of<int16_t>() { return DType::int16; }
template <> constexpr DType dtype_of<int32_t>() { return DType::int32; }
template <> constexpr DType dtype_of<int64_t>() { return DType::int64; }
template <> constexpr DType dtype_of<float>() { return DType::float32; }
template <> constexpr DType dtype_of<double>() { return DType::float64; }

using Shape = std::vector<size_t>;

class NdArray {
public:
    using StrVec = std::vector<std::optional<std::string>>;

    // A flat float64 array of length 0.
    NdArray();

    // Zero-filled (false / 0 / 0.0 / absent text) array of the given shape.
    static NdArray zeros(DType dtype, Shape shape);
    static NdArray full(DType dtype, Shape shape, double value);
    template <class T>
    static NdArray from_vector(const std::vector<T>& values);  // flat
    template <class T>
    static NdArray from_vector(const std::vector<T>& values, size_t rows, size_t cols);
    static NdArray from_strings(StrVec values);  // flat, dtype object
    static NdArray from_strings(StrVec values, size_t rows, size_t cols);
    // Shares `buffer` (which must hold product(shape) elements of `dtype`).
    static NdArray wrap(DType dtype, Shape shape, BufferPtr buffer);
    // The frame's values as a rows x ncols matrix of float32 or float64
    // (missing values become NaN), through the frame's to_matrix.
    static NdArray from_frame(const Frame& frame, DType dtype = DType::float64);

    DType dtype() const { return dtype_; }
    std::string_view dtype_name() const { return framekit::dtype_name(dtype_); }
    size_t ndim() const { return shape_.size(); }
    const Shape& shape() const { return shape_; }
    size_t size() const { return size_; }
    size_t rows() const { return shape_.empty() ? 0 : shape_[0]; }
    // Columns of a matrix; 1 for a flat array.
    size_t cols() const { return shape_.size() == 2 ? shape_[1] : 1; }
    // "(3,)" or "(3, 1)", as NumPy prints a shape.
    std::string shape_str() const;

    // Typed element access by flat (row-major) position or by (row, column).
    // T must be the array's element type.
    template <class T>
    T at(size_t i) const;
    template <class T>
    T at(size_t i, size_t j) const { return at<T>(flat_index(i, j)); }
    // Any numeric element as a double (bool as 0/1).
    double get(size_t i) const;
    double get(size_t i, size_t j) const { return get(flat_index(i, j)); }
    // Text of a string array; nullopt for an absent value.
    std::optional<std::string_view> str_at(size_t i) const;
    std::optional<std::string_view> str_at(size_t i, size_t j) const { return str_at(flat_index(i, j)); }

    // Element writes; the storage is copied first when it is shared.
    template <class T>
    void set(size_t i, T value);
    template <class T>
    void set(size_t i, size_t j, T value) { set<T>(flat_index(i, j), value); }
    void set_str(size_t i, std::optional<std::string> value);

    template <class T>
    std::span<const T> values() const;
    template <class T>
    std::span<T> mutable_values();
    const StrVec& strings() const;
    // The underlying storage of a numeric array (nullptr for strings).
    const BufferPtr& buffer() const { return buffer_; }

    // New shape with the same elements; one dimension may be -1 (inferred).
    NdArray reshape(std::vector<long long> shape) const;
    NdArray ravel() const;                 // flat view
    NdArray astype(DType dtype) const;     // C-style casts; NaN to int is an error
    NdArray column(size_t j) const;        // flat copy of one column
    std::vector<double> to_doubles() const;

    size_t flat_index(size_t i, size_t j) const;

private:
    void check_type(DType expected) const;
    void make_unique();

    DType dtype_ = DType::float64;
    Shape shape_{0};
    size_t size_ = 0;
    BufferPtr buffer_;                       // numeric dtypes
    std::shared_ptr<const StrVec> strings_;  // dtype str
};

// A frame with one column per array column (a flat array gives one column),
// named `names` or, when none are given, with the automatic names "C1",
// "C2", ... . NaN in float arrays and absent strings become missing values.
Frame to_frame(const NdArray& a, std::vector<std::string> names = {});
// A column's values as a flat array, as the frame library's to_numpy gives
// them: bool, int and float columns keep their type, except that bool and
// int columns with missing values become float64 with NaN; text becomes
// dtype object (absent for missing); time becomes int64 milliseconds.
NdArray column_to_ndarray(const Column& column);

// Element-wise |a - b| <= atol + rtol * |b|, as numpy.isclose. The shapes must
// match, or one side holds a single element. Returns a bool array.
NdArray isclose(const NdArray& a, const NdArray& b, double rtol = 1e-5, double atol = 1e-8, bool equal_nan = false);
bool allclose(const NdArray& a, const NdArray& b, double rtol = 1e-5, double atol = 1e-8, bool equal_nan = false);

// NaN to `nan`, +inf / -inf to `posinf` / `neginf` (default: the largest /
// lowest finite value of the dtype). Other dtypes come back unchanged.
NdArray nan_to_num(const NdArray& a, double nan = 0.0, std::optional<double> posinf = std::nullopt,
                   std::optional<double> neginf = std::nullopt);

// Flat position of the first maximum; a NaN is the maximum (its first
// occurrence wins). Throws ValueError on an empty array.
size_t argmax(const NdArray& a);
// Per column (axis 0) or per row (axis 1) of a matrix: an int64 array.
NdArray argmax(const NdArray& a, int axis);

// numpy.around: half-to-even at `decimals` places (negative allowed).
NdArray round(const NdArray& a, int decimals = 0);

// Linear-interpolation percentile (q in [0, 100]) of all elements; NaN when
// any element is NaN; throws ValueError for an empty array or q out of range.
double percentile(const NdArray& a, double q);
// The same of values already sorted, none NaN, at least one, q in [0, 100]:
// index (q / 100) * (n - 1), interpolated from the nearer end as NumPy does.
double sorted_percentile(std::span<const double> sorted, double q);
std::vector<double> percentile(const NdArray& a, const std::vector<double>& qs);

// Sum and mean of all elements, and per column (axis 0) or per row (axis 1)
// of a matrix. Per-axis sums of bool and integer arrays are int64, of floats
// keep the float type; per-axis means are float64 except for float32 input.
// Summation is NumPy's: pairwise within contiguous runs, so results match
// NumPy to the last bit for float64 data.
double sum(const NdArray& a);
NdArray sum(const NdArray& a, int axis);
double mean(const NdArray& a);
NdArray mean(const NdArray& a, int axis);

}  // namespace framekit
