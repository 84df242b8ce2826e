/*
 * Implements a row-major array of one or two dimensions, along with its frame conversions and
 * NumPy-style numerics. Numeric elements live in a reference-counted Buffer and strings in a
 * separate shared vector of optional values, so copies, reshapes and wrapped columns share
 * storage. Writers must pass through make_unique, by way of set, set_str or mutable_values, before
 * touching that storage; only arrays freshly built here are filled directly. The runtime dtype
 * becomes a C++ element type in visit_numeric, which the conversions and reductions use to run one
 * templated loop per type.
 */
#include "framekit/matrix/ndarray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "framekit/base/errors.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/to_matrix.h"
#include "framekit/text/text_format.h"

namespace framekit {

namespace {

// Carries a type as an empty value, so a generic lambda can recover it with decltype(tag)::type
// without needing an element.
template <class T>
struct ElemTag {
    using type = T;
};

// Calls f(ElemTag<T>{}) with the C++ element type of a numeric dtype.
template <class F>
decltype(auto) visit_numeric(DType d, F&& f) {
    // Each case instantiates f for its own type, and with decltype(auto) all of those calls must
    // return the same type. That is why lambdas returning a number spell out "-> double" or
    // convert each branch to one common type.
    switch (d) {
        case DType::bool_:
            return f(ElemTag<bool>{});
        case DType::int8:
            return f(ElemTag<int8_t>{});
        case DType::int16:
            return f(ElemTag<int16_t>{});
        case DType::int32:
            return f(ElemTag<int32_t>{});
        case DType::int64:
            return f(ElemTag<int64_t>{});
        case DType::float32:
            return f(ElemTag<float>{});
        case DType::float64:
            return f(ElemTag<double>{});
        case DType::str: break;
    }
    // Strings leave the switch and end up here, so get, to_doubles, argmax, sum and mean reject
    // string arrays without a check of their own.
    throw TypeError("operation not supported for an array of dtype object");
}

// With no dimensions the product is 1, not 0, so a caller that could receive an empty shape has to
// reject it separately, as zeros and wrap do through check_shape.
size_t product(const Shape& s) {
    size_t n = 1;
    for (size_t d : s) n *= d;
    return n;
}

void check_shape(const Shape& s) {
    if (s.empty() || s.size() > 2)
        throw ValueError("NdArray has one or two dimensions, not " + std::to_string(s.size()));
}

// The sizes are signed so that reshape can print a requested -1 as it was given. A single
// dimension gets a trailing comma, as in a Python tuple: {5} gives "(5,)" and {2, 3} gives "(2,
// 3)".
std::string shape_text(const std::vector<long long>& s) {
    std::string r = "(";
    for (size_t i = 0; i < s.size(); ++i) r += (i ? ", " : "") + std::to_string(s[i]);
    return r + (s.size() == 1 ? ",)" : ")");
}

// The value arrives as a double whatever the dtype, so integers go back through int64_t to print
// without a fraction. float32 has its own formatter because widening exposes extra digits: 0.1f as
// a double prints as 0.10000000149011612.
std::string number_text(double v, DType d) {
    if (d == DType::bool_) return v != 0 ? "True" : "False";
    if (dtype_is_integer(d)) return std::to_string(static_cast<int64_t>(v));
    if (d == DType::float32) return py_float32_str(static_cast<float>(v));
    return py_float_str(v);
}

// NumPy's pairwise summation of n contiguous values (blocks of 8 partial
// sums up to 128 values, halving above), accumulating in Acc.
template <class Acc, class T>
Acc pairwise_sum(const T* a, size_t n) {
    if (n < 8) {
        Acc res = 0;
        for (size_t i = 0; i < n; ++i) res += static_cast<Acc>(a[i]);
        return res;
    }
    if (n <= 128) {
        Acc r[8];
        for (int j = 0; j < 8; ++j) r[j] = static_cast<Acc>(a[j]);
        size_t i = 8;
        // The bound is n rounded down to a multiple of 8. With n = 20 the partial sums start from
        // elements 0 to 7, this loop adds 8 to 15, and 16 to 19 are added one by one to the
        // combined result.
        for (; i < n - (n % 8); i += 8)
            for (int j = 0; j < 8; ++j) r[j] += static_cast<Acc>(a[i + j]);
        // The grouping is part of the result: floating-point addition is not associative, so
        // another order could change the last bits.
        Acc res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += static_cast<Acc>(a[i]);
        return res;
    }
    // The split is rounded down to a multiple of 8, so the left part fills whole blocks. For n =
    // 200, half is 100, which becomes 96 on the left and 104 on the right. As n is above 128 here,
    // both parts are non-empty and the recursion ends.
    size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum<Acc>(a, n2) + pairwise_sum<Acc>(a + n2, n - n2);
}

// A reduction that converts its input type runs through NumPy's buffered
// iterator, which hands the inner loop chunks of 8192 elements.
template <class Acc, class T>
Acc numpy_sum(const T* a, size_t n) {
    if constexpr (std::is_same_v<Acc, T>) {
        // Adding to a positive zero turns a total of -0.0 into 0.0 and leaves other sums as they
        // are.
        return Acc(0) + pairwise_sum<Acc>(a, n);
    } else {
        Acc res = 0;
        // Each chunk is summed pairwise on its own and then added to the running total: 20000
        // elements go in as 8192, 8192 and 3616. Moving the chunk boundaries would change the
        // rounding.
        for (size_t i = 0; i < n; i += 8192) res += pairwise_sum<Acc>(a + i, std::min<size_t>(8192, n - i));
        return res;
    }
}

double power_of_ten(int n) {
    static const double p10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    // n must not be negative, since it indexes the table directly; round passes the absolute value
    // of its decimals. From 9 up the loop multiplies 1e9 by ten n - 9 times, so n = 11 takes two
    // steps.
    if (n < 9) return p10[n];
    double r = 1e9;
    while (n-- > 9) r *= 10.;
    return r;
}

}  // namespace

std::string_view dtype_name(DType d) {
    switch (d) {
        case DType::bool_: return "bool";
        case DType::int8: return "int8";
        case DType::int16: return "int16";
        case DType::int32: return "int32";
        case DType::int64: return "int64";
        case DType::float32: return "float32";
        case DType::float64: return "float64";
        case DType::str: return "object";
    }
    return "object";
}

DType dtype_from_name(std::string_view name) {
    // Searching through dtype_name keeps both directions in step, but a dtype left out of this
    // list could not be parsed. Strings answer to "object", the name dtype_name gives them, and
    // also to "str".
    for (DType d : {DType::bool_, DType::int8, DType::int16, DType::int32, DType::int64, DType::float32,
                    DType::float64, DType::str})
        if (dtype_name(d) == name) return d;
    if (name == "str") return DType::str;
    throw std::invalid_argument("data type '" + std::string(name) + "' not understood");
}

// Strings have size 0 because they are not kept in a byte buffer; code that computes byte offsets
// has to deal with them first.
size_t dtype_size(DType d) {
    switch (d) {
        case DType::bool_:
        case DType::int8: return 1;
        case DType::int16: return 2;
        case DType::int32:
        case DType::float32: return 4;
        case DType::int64:
        case DType::float64: return 8;
        case DType::str: return 0;
    }
    return 0;
}

// --- construction ----------------------------------------------------------

NdArray::NdArray() : buffer_(Buffer::allocate(0)) {}

NdArray NdArray::zeros(DType dtype, Shape shape) {
    check_shape(shape);
    NdArray r;
    r.dtype_ = dtype;
    // The element count is taken before the shape is moved from on the next line.
    r.size_ = product(shape);
    r.shape_ = std::move(shape);
    if (dtype == DType::str) {
        r.buffer_ = nullptr;
        // The entries start as empty optionals, so a new string array is filled with missing
        // values rather than empty strings.
        r.strings_ = std::make_shared<const StrVec>(r.size_);
    } else {
        auto b = Buffer::allocate(r.size_ * dtype_size(dtype));
        // The size check keeps memset away from the pointer of an empty buffer, which need not be
        // a valid one.
        if (b->size()) std::memset(b->mutable_data(), 0, b->size());
        r.buffer_ = std::move(b);
    }
    return r;
}

// The value is converted once per call to the element type, so it must be one the dtype can hold;
// a double outside an integer type's range has no defined conversion.
NdArray NdArray::full(DType dtype, Shape shape, double value) {
    NdArray r = zeros(dtype, std::move(shape));
    if (dtype == DType::str) throw TypeError("full() takes a numeric dtype");
    visit_numeric(dtype, [&](auto tag) {
        using T = typename decltype(tag)::type;
        std::fill_n(r.mutable_values<T>().data(), r.size_, static_cast<T>(value));
    });
    return r;
}

template <class T>
NdArray NdArray::from_vector(const std::vector<T>& values) {
    return from_vector(values, values.size(), 0);
}

template <class T>
NdArray NdArray::from_vector(const std::vector<T>& values, size_t rows, size_t cols) {
    // cols == 0 asks for one dimension of `rows` elements, which is how the one-argument overload
    // gets its vector. An n-by-0 matrix therefore has to come from zeros or wrap.
    Shape shape = cols == 0 ? Shape{rows} : Shape{rows, cols};
    if (product(shape) != values.size())
        throw ValueError("cannot reshape array of size " + std::to_string(values.size()) + " into shape " +
                         shape_text({static_cast<long long>(rows), static_cast<long long>(cols)}));
    NdArray r;
    r.dtype_ = dtype_of<T>();
    r.shape_ = std::move(shape);
    r.size_ = values.size();
    auto b = Buffer::allocate(values.size() * sizeof(T));
    if constexpr (std::is_same_v<T, bool>) {
        // std::vector<bool> packs its bits and offers no contiguous bool data to copy from, so its
        // elements are written one at a time.
        for (size_t i = 0; i < values.size(); ++i) b->template mutable_as<bool>()[i] = values[i];
    } else if (!values.empty()) {
        std::memcpy(b->mutable_data(), values.data(), values.size() * sizeof(T));
    }
    r.buffer_ = std::move(b);
    return r;
}

NdArray NdArray::from_strings(StrVec values) {
    // The size is read before the call because function arguments are evaluated in no fixed order,
    // and the move could otherwise empty the vector first.
    size_t n = values.size();
    return from_strings(std::move(values), n, 0);
}

NdArray NdArray::from_strings(StrVec values, size_t rows, size_t cols) {
    Shape shape = cols == 0 ? Shape{rows} : Shape{rows, cols};
    if (product(shape) != values.size())
        throw ValueError("cannot reshape array of size " + std::to_string(values.size()) + " into shape " +
                         shape_text({static_cast<long long>(rows), static_cast<long long>(cols)}));
    NdArray r;
    r.dtype_ = DType::str;
    r.shape_ = std::move(shape);
    r.size_ = values.size();
    // A string array has a null buffer_, so numeric code must go through check_type or
    // visit_numeric before it dereferences the buffer.
    r.buffer_ = nullptr;
    r.strings_ = std::make_shared<const StrVec>(std::move(values));
    return r;
}

// Takes a share of the buffer without copying it. The buffer may be longer than the shape needs
// but not shorter: int32 with shape {2, 3} needs 24 bytes. A null buffer is refused even for zero
// elements, so callers with no data must pass an empty Buffer.
NdArray NdArray::wrap(DType dtype, Shape shape, BufferPtr buffer) {
    check_shape(shape);
    if (dtype == DType::str) throw TypeError("wrap() takes a numeric dtype");
    size_t n = product(shape);
    if (!buffer || buffer->size() < n * dtype_size(dtype))
        throw std::invalid_argument("NdArray::wrap: buffer too small for shape");
    NdArray r;
    r.dtype_ = dtype;
    r.shape_ = std::move(shape);
    r.size_ = n;
    r.buffer_ = std::move(buffer);
    return r;
}

NdArray NdArray::from_frame(const Frame& frame, DType dtype) {
    if (dtype != DType::float32 && dtype != DType::float64)
        throw TypeError("NdArray::from_frame builds float32 or float64 matrices, not " + std::string(framekit::dtype_name(dtype)));
    // to_matrix writes every cell, so the storage is not cleared first.
    const size_t n = frame.nrows() * frame.ncols();
    // The buffer is filled while it is still held as mutable here; wrap then takes it over with
    // one row of the array per frame row.
    auto b = Buffer::allocate(n * dtype_size(dtype));
    if (dtype == DType::float32)
        to_matrix<float>(frame, b->mutable_as<float>());
    else
        to_matrix<double>(frame, b->mutable_as<double>());
    return wrap(dtype, Shape{frame.nrows(), frame.ncols()}, std::move(b));
}

// --- access ----------------------------------------------------------------

std::string NdArray::shape_str() const {
    std::vector<long long> s(shape_.begin(), shape_.end());
    return shape_text(s);
}

// Maps a row and column to a position in row-major storage: in a 3-by-4 array, (1, 2) is 1 * 4 + 2
// = 6.
size_t NdArray::flat_index(size_t i, size_t j) const {
    if (shape_.size() != 2) throw IndexError("too many indices for array: array is 1-dimensional, but 2 were indexed");
    if (i >= shape_[0] || j >= shape_[1])
        throw IndexError("index (" + std::to_string(i) + ", " + std::to_string(j) + ") is out of bounds for shape " +
                         shape_str());
    return i * shape_[1] + j;
}

// The match must be exact, with no conversion between types, because the accessors that follow
// reinterpret the raw bytes: int32 storage read as float32 would yield meaningless numbers.
void NdArray::check_type(DType expected) const {
    if (expected != dtype_)
        throw TypeError("NdArray of dtype " + std::string(dtype_name()) + " accessed as " +
                        std::string(framekit::dtype_name(expected)));
}

template <class T>
T NdArray::at(size_t i) const {
    check_type(dtype_of<T>());
    if (i >= size_) throw IndexError("index " + std::to_string(i) + " is out of bounds for size " + std::to_string(size_));
    return buffer_->as<T>()[i];
}

// Reads any numeric dtype as a double, dispatching on the type at every call. An int64 beyond 2^53
// may be rounded on the way, so exact reads need at<int64_t>.
double NdArray::get(size_t i) const {
    if (i >= size_) throw IndexError("index " + std::to_string(i) + " is out of bounds for size " + std::to_string(size_));
    return visit_numeric(dtype_, [&](auto tag) -> double {
        using T = typename decltype(tag)::type;
        return static_cast<double>(buffer_->as<T>()[i]);
    });
}

// The view points into the string storage, so it holds only until that entry is overwritten or the
// last array sharing the storage goes away. A missing value comes back as nullopt, distinct from
// an empty string.
std::optional<std::string_view> NdArray::str_at(size_t i) const {
    check_type(DType::str);
    if (i >= size_) throw IndexError("index " + std::to_string(i) + " is out of bounds for size " + std::to_string(size_));
    const auto& v = (*strings_)[i];
    if (!v) return std::nullopt;
    return std::string_view(*v);
}

// This is the copy-on-write step. Storage held by anyone else is replaced with a private copy, and
// a buffer that reports is_view() is copied even when this array is its only holder. Only the
// bytes the shape covers are copied, so a longer wrapped buffer is trimmed.
void NdArray::make_unique() {
    if (dtype_ == DType::str) {
        if (strings_.use_count() > 1) strings_ = std::make_shared<const StrVec>(*strings_);
        return;
    }
    if (buffer_.use_count() > 1 || buffer_->is_view()) buffer_ = Buffer::copy_of(buffer_->data(), size_ * dtype_size(dtype_));
}

template <class T>
void NdArray::set(size_t i, T value) {
    check_type(dtype_of<T>());
    if (i >= size_) throw IndexError("index " + std::to_string(i) + " is out of bounds for size " + std::to_string(size_));
    // Detaching comes after the type and bounds checks, so a rejected call copies nothing, and
    // before the const cast, which may write only because no other array sees this buffer any
    // more.
    make_unique();
    std::const_pointer_cast<Buffer>(buffer_)->mutable_as<T>()[i] = value;
}

void NdArray::set_str(size_t i, std::optional<std::string> value) {
    check_type(DType::str);
    if (i >= size_) throw IndexError("index " + std::to_string(i) + " is out of bounds for size " + std::to_string(size_));
    make_unique();
    const_cast<StrVec&>(*strings_)[i] = std::move(value);
}

template <class T>
std::span<const T> NdArray::values() const {
    // The span borrows this array's storage. A later set or mutable_values on the array may swap
    // in a private copy, after which the span no longer shows the array's contents.
    check_type(dtype_of<T>());
    return {buffer_->as<T>(), size_};
}

template <class T>
std::span<T> NdArray::mutable_values() {
    check_type(dtype_of<T>());
    // Detaches once for the whole span, which makes this cheaper than repeated set calls. Copying
    // the array while the span is still being written shares the bytes again, so the copy would
    // see those later writes.
    make_unique();
    return {std::const_pointer_cast<Buffer>(buffer_)->mutable_as<T>(), size_};
}

const NdArray::StrVec& NdArray::strings() const {
    check_type(DType::str);
    return *strings_;
}

// --- shape and type --------------------------------------------------------

NdArray NdArray::reshape(std::vector<long long> shape) const {
    // `known` is the product of the given sizes and `unknown` the position of the single -1 to be
    // worked out. For 12 elements and {3, -1}, known is 3 and the missing size becomes 12 / 3 = 4.
    long long known = 1;
    int unknown = -1;
    for (size_t k = 0; k < shape.size(); ++k) {
        if (shape[k] == -1) {
            if (unknown >= 0) throw ValueError("can only specify one unknown dimension");
            unknown = static_cast<int>(k);
        } else if (shape[k] < 0) {
            throw ValueError("negative dimensions not allowed");
        } else {
            known *= shape[k];
        }
    }
    // A size is derived only when the known part is positive and divides the element count, which
    // also rules out division by zero. Otherwise the -1 stays in place and is rejected below; an
    // empty array therefore cannot have a dimension inferred.
    if (unknown >= 0 && known > 0 && static_cast<size_t>(known) <= size_ && size_ % static_cast<size_t>(known) == 0)
        shape[unknown] = static_cast<long long>(size_ / static_cast<size_t>(known));
    Shape s;
    // SIZE_MAX merely holds the place of an unresolved -1. The test below looks for that -1 before
    // it calls product, so the placeholder is never multiplied.
    for (long long d : shape) s.push_back(d < 0 ? SIZE_MAX : static_cast<size_t>(d));
    if (s.empty() || s.size() > 2 || (unknown >= 0 && shape[unknown] == -1) || product(s) != size_)
        throw ValueError("cannot reshape array of size " + std::to_string(size_) + " into shape " + shape_text(shape));
    // Only the shape changes; the copy shares its elements with this array until one of them is
    // written to.
    NdArray r = *this;
    r.shape_ = std::move(s);
    return r;
}

NdArray NdArray::ravel() const {
    // Elements already lie in row-major order, so flattening needs a new shape and no copying.
    NdArray r = *this;
    r.shape_ = Shape{size_};
    return r;
}

NdArray NdArray::astype(DType to) const {
    // An unchanged dtype returns a copy that shares storage. This test comes first, so a string
    // array can still be "cast" to strings before the next line refuses other targets.
    if (to == dtype_) return *this;
    if (dtype_ == DType::str) throw TypeError("cannot cast an array of dtype object to " + std::string(framekit::dtype_name(to)));
    if (to == DType::str) {
        StrVec out(size_);
        for (size_t i = 0; i < size_; ++i) out[i] = number_text(get(i), dtype_);
        NdArray r = from_strings(std::move(out));
        // from_strings built a one-dimensional array, so the original shape is put back.
        r.shape_ = shape_;
        return r;
    }
    NdArray r = zeros(to, shape_);
    // The nested visits pick the source type and then the target type, so the inner loop is
    // compiled for every pair of numeric types.
    visit_numeric(dtype_, [&](auto from_tag) {
        using F = typename decltype(from_tag)::type;
        const F* src = buffer_->as<F>();
        visit_numeric(to, [&](auto to_tag) {
            using T = typename decltype(to_tag)::type;
            // Writing through the const cast without make_unique works because r was allocated
            // just above and nothing else holds its buffer.
            T* dst = std::const_pointer_cast<Buffer>(r.buffer_)->template mutable_as<T>();
            for (size_t i = 0; i < size_; ++i) {
                // bool counts as an integral type and is excluded by name: NaN and infinity differ
                // from zero and become true, while for the integer types they have no value and
                // raise an error.
                if constexpr (std::is_floating_point_v<F> && std::is_integral_v<T> && !std::is_same_v<T, bool>) {
                    if (!std::isfinite(src[i]))
                        throw ValueError(std::isnan(src[i]) ? "cannot convert float NaN to integer"
                                                            : "cannot convert float infinity to integer");
                }
                if constexpr (std::is_same_v<T, bool>)
                    dst[i] = src[i] != F(0);
                else
                    dst[i] = static_cast<T>(src[i]);
            }
        });
    });
    return r;
}

NdArray NdArray::column(size_t j) const {
    if (shape_.size() != 2) throw ValueError("column() needs a two-dimensional array");
    if (j >= shape_[1]) throw IndexError("column " + std::to_string(j) + " is out of bounds for shape " + shape_str());
    size_t n = shape_[0], m = shape_[1];
    if (dtype_ == DType::str) {
        StrVec out(n);
        for (size_t i = 0; i < n; ++i) out[i] = (*strings_)[i * m + j];
        return from_strings(std::move(out));
    }
    NdArray r = zeros(dtype_, Shape{n});
    size_t es = dtype_size(dtype_);
    std::byte* dst = std::const_pointer_cast<Buffer>(r.buffer_)->mutable_data();
    // Elements are copied as raw bytes, so no type dispatch is needed. For int32 with three
    // columns, row 2 of column 1 starts at byte (2 * 3 + 1) * 4 = 28.
    for (size_t i = 0; i < n; ++i) std::memcpy(dst + i * es, buffer_->data() + (i * m + j) * es, es);
    return r;
}

// Converts as get does, but dispatches on the dtype once for the whole array rather than once per
// element.
std::vector<double> NdArray::to_doubles() const {
    std::vector<double> out(size_);
    visit_numeric(dtype_, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* p = buffer_->as<T>();
        for (size_t i = 0; i < size_; ++i) out[i] = static_cast<double>(p[i]);
    });
    return out;
}

// The member templates are defined in this source file, so other files can link only to the
// element types instantiated here. A new numeric dtype needs a line below as well as a case in
// visit_numeric.
#define FRAMEKIT_NDARRAY_INSTANTIATE(T)                                                      \
    template NdArray NdArray::from_vector<T>(const std::vector<T>&);                         \
    template NdArray NdArray::from_vector<T>(const std::vector<T>&, size_t, size_t);         \
    template T NdArray::at<T>(size_t) const;                                                 \
    template void NdArray::set<T>(size_t, T);                                                \
    template std::span<const T> NdArray::values<T>() const;                                  \
    template std::span<T> NdArray::mutable_values<T>();
FRAMEKIT_NDARRAY_INSTANTIATE(bool)
FRAMEKIT_NDARRAY_INSTANTIATE(int8_t)
FRAMEKIT_NDARRAY_INSTANTIATE(int16_t)
FRAMEKIT_NDARRAY_INSTANTIATE(int32_t)
FRAMEKIT_NDARRAY_INSTANTIATE(int64_t)
FRAMEKIT_NDARRAY_INSTANTIATE(float)
FRAMEKIT_NDARRAY_INSTANTIATE(double)
#undef FRAMEKIT_NDARRAY_INSTANTIATE

// --- frames ----------------------------------------------------------------

namespace {

// Each numeric dtype maps to the column type of the same width and representation, which lets
// to_frame copy bytes without converting them.
SType stype_for(DType d) {
    switch (d) {
        case DType::bool_: return SType::bool8;
        case DType::int8: return SType::int8;
        case DType::int16: return SType::int16;
        case DType::int32: return SType::int32;
        case DType::int64: return SType::int64;
        case DType::float32: return SType::float32;
        case DType::float64: return SType::float64;
        case DType::str: return SType::str32;
    }
    return SType::str32;
}

}  // namespace

Frame to_frame(const NdArray& a, std::vector<std::string> names) {
    const size_t n = a.rows(), m = a.cols();
    if (!names.empty() && names.size() != m)
        throw ValueError("The array has " + std::to_string(m) + " columns, but " + std::to_string(names.size()) +
                         " names were given");
    std::vector<Column> cols;
    cols.reserve(m);
    for (size_t j = 0; j < m; ++j) {
        if (a.dtype() == DType::str) {
            // String columns are built cell by cell, so a missing entry becomes an NA rather than
            // an empty string.
            StringColumnBuilder b(n);
            for (size_t i = 0; i < n; ++i) {
                auto v = a.str_at(i * m + j);
                if (v)
                    b.append(*v);
                else
                    b.append_na();
            }
            cols.push_back(std::move(b).finish());
            continue;
        }
        ColumnBuilder b(stype_for(a.dtype()), n);
        const size_t es = dtype_size(a.dtype());
        std::byte* dst = b.data<std::byte>();
        const std::byte* src = a.buffer()->data();
        // A single column is already contiguous and goes over in one copy. With more columns the
        // cells lie m elements apart and are gathered one by one; with no rows the loop does
        // nothing.
        if (m == 1 && n)
            std::memcpy(dst, src, n * es);
        else
            for (size_t i = 0; i < n; ++i) std::memcpy(dst + i * es, src + (i * m + j) * es, es);
        cols.push_back(std::move(b).finish());
    }
    // Without columns the row count is lost: a 5-by-0 array gives the same empty Frame as a 0-by-0
    // one.
    if (cols.empty()) return Frame();
    return Frame(std::move(cols), std::move(names));
}

// Strings are copied out and missing ones become empty optionals. Numeric columns are wrapped
// where possible, and since the column still holds its buffer, a later write to the array finds it
// shared and copies it first, leaving the column unchanged.
NdArray column_to_ndarray(const Column& c) {
    const size_t n = c.nrows();
    const SType s = c.stype();
    if (is_string(s)) {
        NdArray::StrVec v(n);
        for (size_t i = 0; i < n; ++i)
            if (!c.is_na(i)) v[i] = std::string(c.str(i));
        return NdArray::from_strings(std::move(v));
    }
    // wrap refuses a null buffer, so a column without data is given an allocated buffer of zero
    // bytes.
    auto data_of = [](const Column& col) -> BufferPtr { return col.data() ? col.data() : Buffer::allocate(0); };
    // Times are returned before the missing-value test, so a missing time shows up as whatever
    // int64 the column stores for it.
    if (s == SType::time64) return NdArray::wrap(DType::int64, Shape{n}, data_of(c));
    // Integer and bool arrays have no way to mark a missing value, so a column containing any is
    // cast to float64. The array then holds the cast column's buffer and keeps it alive after the
    // temporary is gone.
    if ((s == SType::bool8 || is_integer(s)) && c.count_na() > 0)
        return NdArray::wrap(DType::float64, Shape{n}, data_of(c.cast(SType::float64)));
    DType d = DType::float64;
    switch (s) {
        case SType::bool8: d = DType::bool_; break;
        case SType::int8: d = DType::int8; break;
        case SType::int16: d = DType::int16; break;
        case SType::int32: d = DType::int32; break;
        case SType::int64: d = DType::int64; break;
        case SType::float32: d = DType::float32; break;
        default: break;
    }
    // Shares the column's buffer: bool8 holds 0/1 bytes, as NumPy's bool.
    return NdArray::wrap(d, Shape{n}, data_of(c));
}

// --- NumPy helpers ---------------------------------------------------------

NdArray isclose(const NdArray& a, const NdArray& b, double rtol, double atol, bool equal_nan) {
    // Only single-element arrays are broadcast; otherwise the shapes must match exactly, so a row
    // is not stretched over a matrix. When both have one element, the result takes a's shape.
    const bool a_one = a.size() == 1, b_one = b.size() == 1;
    if (a.shape() != b.shape() && !a_one && !b_one)
        throw ValueError("operands could not be broadcast together with shapes " + a.shape_str() + " " + b.shape_str());
    const NdArray& shape_of = (a_one && !b_one) ? b : a;
    NdArray r = NdArray::zeros(DType::bool_, shape_of.shape());
    auto out = r.mutable_values<bool>();
    for (size_t i = 0; i < out.size(); ++i) {
        double x = a.get(a_one ? 0 : i), y = b.get(b_one ? 0 : i);
        bool close;
        // NaN and infinity are settled before the tolerance test. With y infinite the tolerance
        // would be infinite too and accept any finite x. The tolerance scales with b alone, so the
        // order of arguments matters: with rtol 0.1 and atol 0, 9 is close to 10 (1 <= 1), but 10
        // is not close to 9 (1 > 0.9).
        if (std::isnan(x) || std::isnan(y))
            close = equal_nan && std::isnan(x) && std::isnan(y);
        else if (std::isinf(x) || std::isinf(y))
            close = x == y;
        else
            close = std::fabs(x - y) <= atol + rtol * std::fabs(y);
        out[i] = close;
    }
    return r;
}

bool allclose(const NdArray& a, const NdArray& b, double rtol, double atol, bool equal_nan) {
    // The comparison is completed for the whole array before the results are scanned. If it has no
    // elements, the answer is true.
    auto c = isclose(a, b, rtol, atol, equal_nan);
    for (bool v : c.values<bool>())
        if (!v) return false;
    return true;
}

NdArray nan_to_num(const NdArray& a, double nan, std::optional<double> posinf, std::optional<double> neginf) {
    // Integers, bools and strings cannot hold NaN or infinity, so the array is returned as it is,
    // sharing its storage.
    if (!dtype_is_float(a.dtype())) return a;
    NdArray r = a;
    // mutable_values, called for the pointer argument, detaches r first, so the input keeps its
    // values. By default the infinities become the largest and lowest finite values of the array's
    // own type, hence the separate limits for float and double.
    auto fix = [&](auto* p, auto hi, auto lo) {
        using T = std::remove_pointer_t<decltype(p)>;
        const T pi = posinf ? static_cast<T>(*posinf) : hi;
        const T ni = neginf ? static_cast<T>(*neginf) : lo;
        for (size_t i = 0; i < r.size(); ++i) {
            if (std::isnan(p[i]))
                p[i] = static_cast<T>(nan);
            else if (std::isinf(p[i]))
                p[i] = p[i] > 0 ? pi : ni;
        }
    };
    if (a.dtype() == DType::float32)
        fix(r.mutable_values<float>().data(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest());
    else
        fix(r.mutable_values<double>().data(), std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest());
    return r;
}

namespace {

// First maximum of n values at stride `step`, a NaN counting as the maximum.
template <class T>
size_t argmax_run(const T* p, size_t n, size_t step) {
    // n must be at least 1, as the first element is read unconditionally; both argmax functions
    // reject empty runs beforehand.
    size_t best = 0;
    T bv = p[0];
    if constexpr (std::is_floating_point_v<T>)
        if (std::isnan(bv)) return 0;
    for (size_t i = 1; i < n; ++i) {
        T v = p[i * step];
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(v)) return i;
        // The strict comparison keeps the earliest of equal maxima: {3, 7, 7} gives 1.
        if (v > bv) {
            bv = v;
            best = i;
        }
    }
    return best;
}

}  // namespace

size_t argmax(const NdArray& a) {
    if (a.size() == 0) throw ValueError("attempt to get argmax of an empty sequence");
    return visit_numeric(a.dtype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        return argmax_run(a.values<T>().data(), a.size(), 1);
    });
}

NdArray argmax(const NdArray& a, int axis) {
    if (a.ndim() == 1) {
        if (axis != 0 && axis != -1) throw ValueError("axis " + std::to_string(axis) + " is out of bounds for array of dimension 1");
        return NdArray::from_vector(std::vector<int64_t>{static_cast<int64_t>(argmax(a))});
    }
    if (axis < 0) axis += 2;
    if (axis != 0 && axis != 1) throw ValueError("axis " + std::to_string(axis) + " is out of bounds for array of dimension 2");
    const size_t n = a.rows(), m = a.cols();
    // `outer` is the number of results and `inner` the number of elements each one searches. Only
    // an empty `inner` is an error; with no results to compute, the output is simply empty.
    const size_t outer = axis == 0 ? m : n, inner = axis == 0 ? n : m;
    if (inner == 0) throw ValueError("attempt to get argmax of an empty sequence");
    std::vector<int64_t> out(outer);
    visit_numeric(a.dtype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* p = a.values<T>().data();
        // In a 3-by-4 array, axis 0 makes four runs, each starting at p + k with 3 elements 4
        // apart. Axis 1 makes three runs, each starting at p + k * 4 with 4 adjacent elements.
        for (size_t k = 0; k < outer; ++k)
            out[k] = static_cast<int64_t>(axis == 0 ? argmax_run(p + k, n, m) : argmax_run(p + k * m, m, 1));
    });
    return NdArray::from_vector(out);
}

NdArray round(const NdArray& a, int decimals) {
    if (a.dtype() == DType::str) throw TypeError("round() takes a numeric array");
    const bool integral = !dtype_is_float(a.dtype());
    // Whole numbers have nothing after the decimal point, so only negative decimals can change
    // them.
    if (integral && decimals >= 0) return a;
    if (integral) {
        // Integers round through float64, then come back to their own type.
        NdArray d = round(a.astype(DType::float64), decimals);
        return d.astype(a.dtype());
    }
    NdArray r = a;
    auto apply = [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if (decimals == 0) {
            // nearbyint follows the current rounding mode, by default to the nearest with ties to
            // even, so 2.5 becomes 2 and 3.5 becomes 4.
            for (size_t i = 0; i < r.size(); ++i) p[i] = std::nearbyint(p[i]);
            return;
        }
        const T f = static_cast<T>(power_of_ten(std::abs(decimals)));
        for (size_t i = 0; i < r.size(); ++i) {
            // Negative decimals divide by a positive power of ten instead of multiplying by a
            // fraction such as 0.01, which binary floating point cannot represent exactly. With
            // decimals = -2, 1250 becomes 12.5, rounds to 12 and comes back as 1200.
            T y = decimals > 0 ? p[i] * f : p[i] / f;
            y = std::nearbyint(y);
            p[i] = decimals > 0 ? y / f : y * f;
        }
    };
    if (a.dtype() == DType::float32)
        apply(r.mutable_values<float>().data());
    else
        apply(r.mutable_values<double>().data());
    return r;
}

std::vector<double> percentile(const NdArray& a, const std::vector<double>& qs) {
    for (double q : qs)
        if (!(q >= 0 && q <= 100)) throw ValueError("Percentiles must be in the range [0, 100]");
    if (a.size() == 0) throw ValueError("percentile of an empty array");
    std::vector<double> v = a.to_doubles();
    std::vector<double> out;
    out.reserve(qs.size());
    // One NaN makes every percentile NaN. It also has to be caught before the sort, because NaN
    // breaks the ordering std::sort requires.
    if (std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); })) {
        out.assign(qs.size(), std::numeric_limits<double>::quiet_NaN());
        return out;
    }
    std::sort(v.begin(), v.end());
    for (double q : qs) out.push_back(sorted_percentile(v, q));
    return out;
}

double sorted_percentile(std::span<const double> v, double q) {
    // v must be sorted ascending and not empty, or the subtraction would wrap around. For {10, 20,
    // 30, 40} and q = 40, the position is 0.4 * 3 = 1.2, so lo is 1, t is 0.2 and the result is 20
    // + 10 * 0.2 = 22.
    const double last = static_cast<double>(v.size() - 1);
    const double vi = (q / 100.0) * last;
    // Returning at the last position keeps v[lo + 1] below within bounds, and also covers a
    // single-element input.
    if (vi >= last) return v.back();
    const size_t lo = static_cast<size_t>(std::floor(vi));
    const double t = vi - static_cast<double>(lo);
    const double x = v[lo], y = v[lo + 1];
    // NumPy interpolates from the nearer end, which keeps the result
    // monotonic in t and exact at both ends.
    const double diff = y - x;
    return t >= 0.5 ? y - diff * (1 - t) : x + diff * t;
}

double percentile(const NdArray& a, double q) { return percentile(a, std::vector<double>{q})[0]; }

double sum(const NdArray& a) {
    return visit_numeric(a.dtype(), [&](auto tag) -> double {
        using T = typename decltype(tag)::type;
        // Floats accumulate in their own type and are widened only at the end, so a float32 sum
        // rounds and overflows as float32.
        const T* p = a.values<T>().data();
        if constexpr (std::is_floating_point_v<T>)
            return static_cast<double>(numpy_sum<T>(p, a.size()));
        else {
            // Wraps around as NumPy's int64 sum does, without signed overflow.
            uint64_t s = 0;
            // Widening to int64_t first extends the sign, so negatives become their value modulo
            // 2^64: -1 + 3 is (2^64 - 1) + 3, which wraps to 2.
            for (size_t i = 0; i < a.size(); ++i) s += static_cast<uint64_t>(static_cast<int64_t>(p[i]));
            return static_cast<double>(static_cast<int64_t>(s));
        }
    });
}

namespace {

// Per-axis sum into Acc: along rows (axis 1) each row is one contiguous run
// (pairwise); down columns (axis 0) NumPy adds row after row.
template <class Acc, class T>
std::vector<Acc> axis_sum(const NdArray& a, int axis) {
    // For the rows {1, 2, 3} and {4, 5, 6}, axis 1 gives {6, 15} and axis 0 gives {5, 7, 9}. The
    // axis must already be 0 or 1; callers pass it through normalise_axis.
    const size_t n = a.rows(), m = a.cols();
    const T* p = a.values<T>().data();
    if (axis == 1) {
        std::vector<Acc> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = numpy_sum<Acc>(p + i * m, m);
        return out;
    }
    std::vector<Acc> out(m, Acc(0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < m; ++j) out[j] += static_cast<Acc>(p[i * m + j]);
    return out;
}

// Negative axes count from the end, so -1 is 1 for a matrix and 0 for a vector; anything outside
// the range throws.
int normalise_axis(const NdArray& a, int axis) {
    int nd = static_cast<int>(a.ndim());
    if (axis < -nd || axis >= nd)
        throw ValueError("axis " + std::to_string(axis) + " is out of bounds for array of dimension " + std::to_string(nd));
    return axis < 0 ? axis + nd : axis;
}

}  // namespace

NdArray sum(const NdArray& a, int axis) {
    axis = normalise_axis(a, axis);
    if (a.ndim() == 1) {
        if (dtype_is_float(a.dtype())) return NdArray::full(a.dtype(), Shape{1}, sum(a));
        return NdArray::full(DType::int64, Shape{1}, sum(a));
    }
    return visit_numeric(a.dtype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_floating_point_v<T>)
            return NdArray::from_vector(axis_sum<T, T>(a, axis));
        else {
            // Unsigned accumulators wrap around as NumPy's int64 sums do.
            auto s = axis_sum<uint64_t, T>(a, axis);
            std::vector<int64_t> out(s.size());
            for (size_t k = 0; k < s.size(); ++k) out[k] = static_cast<int64_t>(s[k]);
            return NdArray::from_vector(out);
        }
    });
}

double mean(const NdArray& a) {
    return visit_numeric(a.dtype(), [&](auto tag) -> double {
        using T = typename decltype(tag)::type;
        const T* p = a.values<T>().data();
        // An empty array has no mean and returns NaN explicitly, after values has already checked
        // the type.
        if (a.size() == 0) return std::numeric_limits<double>::quiet_NaN();
        // float32 is both summed and divided in single precision. Other types accumulate in
        // double: float64 as one pairwise run, the integers in converted chunks through numpy_sum.
        if constexpr (std::is_same_v<T, float>)
            return static_cast<double>(numpy_sum<float>(p, a.size()) / static_cast<float>(a.size()));
        else
            return numpy_sum<double>(p, a.size()) / static_cast<double>(a.size());
    });
}

NdArray mean(const NdArray& a, int axis) {
    axis = normalise_axis(a, axis);
    if (a.ndim() == 1) return NdArray::full(a.dtype() == DType::float32 ? DType::float32 : DType::float64, Shape{1}, mean(a));
    // The number of elements behind each result: summing down axis 0 combines one per row, along
    // axis 1 one per column. If it is zero, each result is 0 / 0, which is NaN.
    const double count = static_cast<double>(axis == 0 ? a.rows() : a.cols());
    return visit_numeric(a.dtype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_same_v<T, float>) {
            auto s = axis_sum<float, float>(a, axis);
            for (auto& x : s) x /= static_cast<float>(count);
            return NdArray::from_vector(s);
        } else {
            auto s = axis_sum<double, T>(a, axis);
            for (auto& x : s) x /= count;
            return NdArray::from_vector(s);
        }
    });
}

}  // namespace framekit
