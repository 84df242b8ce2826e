/*
 * Stores a column as raw buffers, with one element per row for fixed-width types, or end offsets
 * plus a bytes buffer for strings, and marks missing values inside the data itself. Factories turn
 * scalars, strings, vectors and ranges into such buffers, and the constructors check that the
 * buffers are large enough. Filters and strided slices become lists of row numbers for take(),
 * where a negative number yields NA. Operations return new columns and leave their inputs
 * unchanged. The string builder collects 64-bit offsets and settles the final width in finish();
 * concatenation first agrees on a common storage type and then rebases or casts each input.
 */
#include "framekit/frame/column.h"
#include "framekit/frame/messages.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "framekit/base/dispatch.h"
#include "framekit/base/errors.h"
#include "framekit/base/thread_pool.h"
#include "framekit/text/text_format.h"

namespace framekit {

// --- Scalar -------------------------------------------------------------

double Scalar::as_double() const {
    // Text gives NaN and not an error, so a caller that wants the number in a text must parse it
    // first, as from_scalars does for a real target. Bools, ints and times share i_ and fall to
    // the default case.
    switch (kind_) {
        case Kind::na: return std::numeric_limits<double>::quiet_NaN();
        case Kind::real: return d_;
        case Kind::str: return std::numeric_limits<double>::quiet_NaN();
        default: return static_cast<double>(i_);
    }
}

std::string Scalar::to_string() const {
    switch (kind_) {
        case Kind::na: return "NA";
        case Kind::bool_: return i_ ? "True" : "False";
        case Kind::int_: return std::to_string(i_);
        // A real that holds NaN prints like a missing value, so both forms of "no number" look the
        // same.
        case Kind::real: return std::isnan(d_) ? "NA" : py_float_str(d_);
        case Kind::str: return s_;
        case Kind::time: return format_time_ms(i_);
    }
    return "";
}

// The quotes keep the text 12 apart from the integer 12 in error messages.
std::string Scalar::repr() const {
    if (kind_ == Kind::str) return "'" + s_ + "'";
    return to_string();
}

// Missing values are settled before kinds are compared, so two of them are equal here, unlike NaN
// in plain floating-point comparison. Otherwise the kinds must match: the int 1 equals neither the
// real 1.0 nor the bool True.
bool operator==(const Scalar& a, const Scalar& b) {
    if (a.is_na() || b.is_na()) return a.is_na() && b.is_na();
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Scalar::Kind::real: return a.d_ == b.d_;
        case Scalar::Kind::str: return a.s_ == b.s_;
        default: return a.i_ == b.i_;
    }
}

// --- construction -------------------------------------------------------

Column::Column() : data_(Buffer::allocate(0)) {}

// The buffer may be larger than the rows need; the excess is ignored. Strings are turned away
// because one buffer cannot hold both their offsets and their bytes.
Column::Column(SType stype, size_t nrows, BufferPtr data) : stype_(stype), nrows_(nrows), data_(std::move(data)) {
    if (is_string(stype))
        throw std::invalid_argument("Column: a string column needs an offsets and a bytes buffer");
    if (!data_) throw std::invalid_argument("Column: null data buffer");
    if (data_->size() < nrows * elem_size(stype))
        throw std::invalid_argument("Column: data buffer of " + std::to_string(data_->size()) + " bytes is too small for " +
                                    std::to_string(nrows) + " rows of " + std::string(stype_name(stype)));
}

// Takes nrows + 1 offsets, where entry i + 1 is the end of row i and also carries its NA flag. The
// rows "ab", NA, "c" are stored as 0, 2, 2 with the flag, 3, over the bytes "abc". A reader must
// therefore mask the flag off before using an entry as a position.
Column::Column(SType stype, size_t nrows, BufferPtr offsets, BufferPtr strdata)
    : stype_(stype), nrows_(nrows), data_(std::move(offsets)), strdata_(std::move(strdata)) {
    if (!is_string(stype)) throw std::invalid_argument("Column: offsets and bytes given for a non-string column");
    if (!data_ || !strdata_) throw std::invalid_argument("Column: null string buffer");
    if (data_->size() < (nrows + 1) * elem_size(stype))
        throw std::invalid_argument("Column: offsets buffer too small for " + std::to_string(nrows) + " rows");
    // Offsets that are loaded on first use are checked by their loader.
    if (data_->is_pending()) return;
    dispatch_str(stype, [&](auto tag) {
        using Off = typename decltype(tag)::type;
        // Reads only the first and last offsets, so the cost does not grow with the rows. The
        // offsets between them must ascend, because str() subtracts neighbours to get a length.
        // The last one is masked since the final row may be NA.
        const Off* off = data_->as<Off>();
        Off end = off[nrows] & ~kStrNaBit<Off>;
        if (off[0] != 0) throw std::invalid_argument("Column: string offsets must start at 0");
        if (end > strdata_->size())
            throw std::invalid_argument("Column: string offsets point past the end of the bytes buffer");
    });
}

Column Column::make_na(SType stype, size_t nrows) {
    if (is_string(stype)) {
        return dispatch_str(stype, [&](auto tag) {
            using Off = typename decltype(tag)::type;
            auto off = Buffer::allocate((nrows + 1) * sizeof(Off));
            Off* o = off->mutable_as<Off>();
            o[0] = 0;
            // Each row ends at position 0 with the flag set, so no text is needed and the bytes
            // buffer stays empty.
            std::fill(o + 1, o + nrows + 1, kStrNaBit<Off>);
            return Column(stype, nrows, off, Buffer::allocate(0));
        });
    }
    return dispatch_fixed(stype, [&](auto tag) {
        using T = typename decltype(tag)::type;
        auto buf = Buffer::allocate(nrows * sizeof(T));
        std::fill_n(buf->mutable_as<T>(), nrows, na_value<T>());
        return Column(stype, nrows, buf);
    });
}

namespace {

// A missing value has no type of its own and gets bool8, which concat_columns treats as filler
// when the whole column is NA. INT32_MIN goes to int64, because in int32 that bit pattern is the
// NA marker.
SType natural_stype(const Scalar& v) {
    switch (v.kind()) {
        case Scalar::Kind::na:
        case Scalar::Kind::bool_: return SType::bool8;
        case Scalar::Kind::int_: {
            int64_t x = v.as_int();
            return (x > INT32_MIN && x <= INT32_MAX) ? SType::int32 : SType::int64;
        }
        case Scalar::Kind::real: return SType::float64;
        case Scalar::Kind::str: return SType::str32;
        case Scalar::Kind::time: return SType::time64;
    }
    return SType::bool8;
}

}  // namespace

Column Column::make_const(const Scalar& value, size_t nrows, std::optional<SType> stype) {
    SType st = stype.value_or(natural_stype(value));
    // Handled before from_scalars, so a missing value needs no conversion and fits whichever type
    // was asked for.
    if (value.is_na()) return make_na(st, nrows);
    // Converting a single value first applies the checks of from_scalars once, even when nrows is
    // 0. Asking for 300 as int8 throws here, before the full buffer is allocated.
    Column one = from_scalars({value}, st);
    if (nrows == 1) return one;
    if (is_string(st)) {
        StringColumnBuilder b(nrows, nrows * value.as_string().size());
        for (size_t i = 0; i < nrows; ++i) b.append(value.as_string());
        return std::move(b).finish(st);
    }
    return dispatch_fixed(st, [&](auto tag) {
        using T = typename decltype(tag)::type;
        auto buf = Buffer::allocate(nrows * sizeof(T));
        std::fill_n(buf->mutable_as<T>(), nrows, one.values<T>()[0]);
        return Column(st, nrows, buf);
    });
}

// Works in two steps: without a given type it first scans the values for the narrowest type it
// offers for them all, then it builds the column. With a given type the scan is skipped, so mixes
// that the scan rejects, such as text and ints, can still be converted.
Column Column::from_scalars(const std::vector<Scalar>& values, std::optional<SType> stype) {
    if (!stype) {
        bool any_str = false, any_real = false, any_int = false, any_bool = false, any_time = false, big = false;
        for (const auto& v : values) {
            // A NaN of kind real still counts as a real, so a list of just NaN becomes float64
            // while a list of just NA becomes bool8.
            if (v.is_na() && !v.is_real()) continue;
            switch (v.kind()) {
                case Scalar::Kind::str: any_str = true; break;
                case Scalar::Kind::real: any_real = true; break;
                case Scalar::Kind::int_:
                    any_int = true;
                    // One value outside int32 is enough to make the whole column int64. Asking
                    // natural_stype keeps this limit equal to the one for single values.
                    if (natural_stype(v) == SType::int64) big = true;
                    break;
                case Scalar::Kind::bool_: any_bool = true; break;
                case Scalar::Kind::time: any_time = true; break;
                default: break;
            }
        }
        if (any_str && (any_real || any_int || any_bool || any_time))
            throw TypeError("Cannot build a column from a mix of text and other values");
        if (any_time && (any_real || any_int || any_bool))
            throw TypeError("Cannot build a column from a mix of times and other values");
        // The widest kind present wins: True with 5 gives int32, and 1 with 2.5 gives float64.
        // With nothing but missing values no flag is set and the result is bool8.
        if (any_str) stype = SType::str32;
        else if (any_time) stype = SType::time64;
        else if (any_real) stype = SType::float64;
        else if (any_int) stype = big ? SType::int64 : SType::int32;
        else stype = SType::bool8;
    }
    SType st = *stype;
    size_t n = values.size();
    if (is_string(st)) {
        // Other kinds are written in their to_string form, so the int 5 becomes "5". NA is tested
        // first, or it would be stored as the text "NA".
        StringColumnBuilder b(n);
        for (const auto& v : values) {
            if (v.is_na()) b.append_na();
            else if (v.is_str()) b.append(v.as_string());
            else b.append(v.to_string());
        }
        return std::move(b).finish(st);
    }
    // Build in the value's natural type, then cast, so that range and
    // fraction checks live in one place.
    Column src = [&]() {
        LType lt = ltype_of(st);
        // Both float types are built as doubles; float32 is narrowed by the cast at the end.
        if (lt == LType::real) {
            auto buf = Buffer::allocate(n * sizeof(double));
            double* d = buf->mutable_as<double>();
            for (size_t i = 0; i < n; ++i) {
                const auto& v = values[i];
                if (v.is_str()) {
                    auto p = parse_double(v.as_string());
                    if (!p) throw ValueError("Cannot convert " + v.repr() + " to " + std::string(stype_name(st)));
                    d[i] = *p;
                } else {
                    d[i] = v.as_double();
                }
            }
            return Column(SType::float64, n, buf);
        }
        bool any_real = std::any_of(values.begin(), values.end(), [](const Scalar& v) { return v.is_real(); });
        if (any_real && lt != LType::time) {
            auto buf = Buffer::allocate(n * sizeof(double));
            double* d = buf->mutable_as<double>();
            for (size_t i = 0; i < n; ++i) d[i] = values[i].as_double();
            return Column(SType::float64, n, buf);
        }
        // Ints, bools and times all travel as int64, and the logical type decides how text is
        // parsed. The wide carrier lets the later cast see an oversized value whole and reject it,
        // instead of finding it already cut down.
        auto buf = Buffer::allocate(n * sizeof(int64_t));
        int64_t* d = buf->mutable_as<int64_t>();
        for (size_t i = 0; i < n; ++i) {
            const auto& v = values[i];
            if (v.is_na()) {
                d[i] = na_value<int64_t>();
            } else if (v.is_str()) {
                // Stays empty when the parser rejects the text, which then throws; text that
                // cannot be read never turns into NA here.
                std::optional<int64_t> p;
                if (lt == LType::bool_) {
                    auto b = parse_bool(v.as_string());
                    if (b) p = *b ? 1 : 0;
                } else if (lt == LType::time) {
                    p = parse_time_ms(v.as_string());
                } else {
                    p = parse_int64(v.as_string());
                }
                if (!p) throw ValueError("Cannot convert " + v.repr() + " to " + std::string(stype_name(st)));
                d[i] = *p;
            } else {
                d[i] = v.as_int();
            }
        }
        return Column(lt == LType::time ? SType::time64 : SType::int64, n, buf);
    }();
    // Done here and not by cast(), which maps each nonzero value to true and would let a 2 through
    // as 1.
    if (ltype_of(st) == LType::bool_ && src.stype() == SType::int64) {
        // Ints given for a bool column must be 0 or 1.
        auto buf = Buffer::allocate(n);
        int8_t* d = buf->mutable_as<int8_t>();
        const int64_t* s = src.values<int64_t>();
        for (size_t i = 0; i < n; ++i) {
            if (framekit::is_na(s[i])) d[i] = na_value<int8_t>();
            else if (s[i] == 0 || s[i] == 1) d[i] = static_cast<int8_t>(s[i]);
            else throw ValueError("Cannot convert " + std::to_string(s[i]) + " to bool8");
        }
        return Column(SType::bool8, n, buf);
    }
    // Strict mode makes a value that does not fit an error: 300 for int8 throws. Columns already
    // built in the wanted type, such as int64 or time64, skip the cast.
    return src.stype() == st ? src : src.cast(st, CastMode::strict);
}

Column Column::from_strings(const std::vector<std::string>& values, SType stype) {
    size_t bytes = 0;
    // Summing the lengths first lets the builder reserve the exact number of bytes and avoid
    // regrowth.
    for (const auto& s : values) bytes += s.size();
    StringColumnBuilder b(values.size(), bytes);
    for (const auto& s : values) b.append(s);
    return std::move(b).finish(stype);
}

// An empty optional becomes NA, while an empty string stays a value of length 0.
Column Column::from_strings(const std::vector<std::optional<std::string>>& values, SType stype) {
    StringColumnBuilder b(values.size());
    for (const auto& s : values) {
        if (s) b.append(*s);
        else b.append_na();
    }
    return std::move(b).finish(stype);
}

Column Column::from_strings(std::initializer_list<std::string_view> values, SType stype) {
    StringColumnBuilder b(values.size());
    for (auto s : values) b.append(s);
    return std::move(b).finish(stype);
}

// The check compares element sizes, since several storage types share one C++ type: int8_t values
// can fill an int8 or a bool8 column, and int64_t values an int64 or a time64 one. The caller's
// stype decides the meaning.
template <class T>
Column Column::from_values(SType stype, std::span<const T> values) {
    if (is_string(stype) || elem_size(stype) != sizeof(T))
        throw std::invalid_argument("Column::from_values: element type does not match " + std::string(stype_name(stype)));
    return Column(stype, values.size(), Buffer::copy_of(values.data(), values.size_bytes()));
}

// Picks the plain numeric type for T, so it never gives bool8 or time64; use from_values with an
// explicit stype for those.
template <class T>
Column Column::from_vector(const std::vector<T>& values) {
    SType st;
    if constexpr (std::is_same_v<T, int8_t>) st = SType::int8;
    else if constexpr (std::is_same_v<T, int16_t>) st = SType::int16;
    else if constexpr (std::is_same_v<T, int32_t>) st = SType::int32;
    else if constexpr (std::is_same_v<T, int64_t>) st = SType::int64;
    else if constexpr (std::is_same_v<T, float>) st = SType::float32;
    else st = SType::float64;
    return from_values<T>(st, std::span<const T>(values));
}

// The template bodies live in this source file, so other sources can link only against the element
// types instantiated here. A new element type needs its own lines.
template Column Column::from_values<int8_t>(SType, std::span<const int8_t>);
template Column Column::from_values<int16_t>(SType, std::span<const int16_t>);
template Column Column::from_values<int32_t>(SType, std::span<const int32_t>);
template Column Column::from_values<int64_t>(SType, std::span<const int64_t>);
template Column Column::from_values<float>(SType, std::span<const float>);
template Column Column::from_values<double>(SType, std::span<const double>);
template Column Column::from_vector<int8_t>(const std::vector<int8_t>&);
template Column Column::from_vector<int16_t>(const std::vector<int16_t>&);
template Column Column::from_vector<int32_t>(const std::vector<int32_t>&);
template Column Column::from_vector<int64_t>(const std::vector<int64_t>&);
template Column Column::from_vector<float>(const std::vector<float>&);
template Column Column::from_vector<double>(const std::vector<double>&);

// Yields start, start + step and so on, with `stop` left out. A step that points away from `stop`
// gives an empty column, while a step of zero throws.
Column Column::range(int64_t start, int64_t stop, int64_t step) {
    if (step == 0) throw ValueError("range() step cannot be zero");
    size_t n = 0;
    // Rounds the division up so that a partial last step still counts: 0 to 10 by 3 gives (10 + 2)
    // / 3 = 4 rows, namely 0, 3, 6, 9. The next line mirrors this for negative steps, with 10 down
    // to 0 by -3 giving 10, 7, 4, 1.
    if (step > 0 && stop > start) n = static_cast<size_t>((stop - start + step - 1) / step);
    if (step < 0 && stop < start) n = static_cast<size_t>((start - stop - step - 1) / (-step));
    // The width depends on the last value produced, not on `stop`: counting by 1 from 0 to
    // 2147483648 ends at 2147483647 and still fits int32. An empty range is judged by its start.
    int64_t last = n ? start + static_cast<int64_t>(n - 1) * step : start;
    bool fits32 = std::min(start, last) > INT32_MIN && std::max(start, last) <= INT32_MAX;
    if (fits32) {
        auto buf = Buffer::allocate(n * sizeof(int32_t));
        int32_t* d = buf->mutable_as<int32_t>();
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<int32_t>(start + static_cast<int64_t>(i) * step);
        return Column(SType::int32, n, buf);
    }
    auto buf = Buffer::allocate(n * sizeof(int64_t));
    int64_t* d = buf->mutable_as<int64_t>();
    for (size_t i = 0; i < n; ++i) d[i] = start + static_cast<int64_t>(i) * step;
    return Column(SType::int64, n, buf);
}

// --- access -------------------------------------------------------------

bool Column::is_na(size_t i) const {
    return dispatch_any(stype_, [&](auto tag) -> bool {
        using T = typename decltype(tag)::type;
        // An unsigned element type means string offsets here, so the flag for row i is read from
        // entry i + 1; a fixed-width column compares the element with its type's marker. The index
        // is not checked, so callers keep it below nrows_.
        if constexpr (std::is_unsigned_v<T>) return (data_->as<T>()[i + 1] & kStrNaBit<T>) != 0;
        else return framekit::is_na(data_->as<T>()[i]);
    });
}

// Returns a view into the column's own bytes, so it must not outlive them. NA gives an empty view,
// the same as "", and only is_na() tells the two apart. The index is not checked.
std::string_view Column::str(size_t i) const {
    return dispatch_str(stype_, [&](auto tag) -> std::string_view {
        using Off = typename decltype(tag)::type;
        const Off* off = data_->as<Off>();
        Off e = off[i + 1];
        if (e & kStrNaBit<Off>) return {};
        // The start is the end of the previous row, which may carry that row's NA flag, so it is
        // masked. The end needs no mask, as its flag was just found clear.
        Off s = off[i] & ~kStrNaBit<Off>;
        return {chars() + s, static_cast<size_t>(e - s)};
    });
}

// The checked way to read one row, unlike is_na() and str(). Missing rows leave early, so the
// cases below see real values and no marker is returned as a number.
Scalar Column::get(size_t i) const {
    if (i >= nrows_) throw IndexError("Row " + std::to_string(i) + " is out of range for a column of " + std::to_string(nrows_) + " rows");
    if (is_na(i)) return Scalar();
    switch (ltype()) {
        case LType::bool_: return Scalar(values<int8_t>()[i] != 0);
        case LType::int_:
            return dispatch_fixed(stype_, [&](auto tag) {
                using T = typename decltype(tag)::type;
                return Scalar(static_cast<int64_t>(values<T>()[i]));
            });
        case LType::real:
            return stype_ == SType::float32 ? Scalar(static_cast<double>(values<float>()[i])) : Scalar(values<double>()[i]);
        case LType::str: return Scalar(str(i));
        case LType::time: return Scalar::time_ms(values<int64_t>()[i]);
        case LType::obj: break;
    }
    return Scalar();
}

// Returns a changed copy of the whole column, so setting many rows one at a time costs a full copy
// for each.
Column Column::with_value(size_t i, const Scalar& value) const {
    if (i >= nrows_) throw IndexError("Row " + std::to_string(i) + " is out of range for a column of " + std::to_string(nrows_) + " rows");
    if (is_string(stype_)) {
        // Strings are rebuilt row by row, since a new length moves the offsets of all later rows.
        // The current byte count is only a size to reserve.
        StringColumnBuilder b(nrows_, strdata_->size());
        for (size_t r = 0; r < nrows_; ++r) {
            if (r == i) {
                if (value.is_na()) b.append_na();
                else b.append(value.is_str() ? value.as_string() : value.to_string());
            } else if (is_na(r)) {
                b.append_na();
            } else {
                b.append(str(r));
            }
        }
        // A str64 column keeps its type. For str32 the choice is left to finish(), so a
        // replacement that makes the text too long widens the column instead of throwing.
        return std::move(b).finish(stype_ == SType::str64 ? std::optional(SType::str64) : std::nullopt);
    }
    // A one-row column gives the new value the same conversions and errors as from_scalars, and
    // its bytes are then laid over the row. In an int16 column, row 3 is bytes 6 and 7.
    Column one = value.is_na() ? make_na(stype_, 1) : from_scalars({value}, stype_);
    auto buf = Buffer::copy_of(data_->data(), nrows_ * elem_size(stype_));
    std::memcpy(buf->mutable_data() + i * elem_size(stype_), one.data()->data(), elem_size(stype_));
    return Column(stype_, nrows_, buf);
}

// Scans all rows on each call; the count is not kept, so store it if it is needed in a loop.
size_t Column::count_na() const {
    return dispatch_any(stype_, [&](auto tag) -> size_t {
        using T = typename decltype(tag)::type;
        const T* d = data_->as<T>();
        size_t n = 0;
        if constexpr (std::is_unsigned_v<T>) {
            for (size_t i = 0; i < nrows_; ++i) n += (d[i + 1] & kStrNaBit<T>) != 0;
        } else {
            for (size_t i = 0; i < nrows_; ++i) n += framekit::is_na(d[i]);
        }
        return n;
    });
}

std::vector<Scalar> Column::to_scalars() const {
    std::vector<Scalar> out;
    out.reserve(nrows_);
    for (size_t i = 0; i < nrows_; ++i) out.push_back(get(i));
    return out;
}

// --- row selection ------------------------------------------------------

namespace {

// Two parallel passes over chunks of the output: byte counts per chunk,
// then copies into each chunk's place.
template <class Off, class Idx>
Column take_strings(const Column& c, const Idx* rows, size_t n, SType out_stype) {
    // Expects row numbers already checked against the column by take_impl; here only negative ones
    // are treated specially.
    const Off* off = c.values<Off>();
    const char* chars = c.chars();
    // At least one chunk is kept even for no rows, so the code below still writes the leading zero
    // offset and makes a valid empty column.
    size_t k = std::max<size_t>(1, parallel_chunks(n, 1 << 15));
    std::vector<size_t> bounds(k + 1), bytes_before(k + 1, 0);
    // Splits the rows evenly with no gaps: 10 rows in 3 chunks give the bounds 0, 3, 6, 10.
    for (size_t t = 0; t <= k; ++t) bounds[t] = n * t / k;
    auto row_len = [&](size_t kk) -> size_t {
        if (rows[kk] < 0) return 0;
        size_t r = static_cast<size_t>(rows[kk]);
        Off e = off[r + 1];
        if (e & kStrNaBit<Off>) return 0;
        return static_cast<size_t>((e & ~kStrNaBit<Off>) - (off[r] & ~kStrNaBit<Off>));
    };
    auto count = [&](size_t t) {
        size_t total = 0;
        for (size_t kk = bounds[t]; kk < bounds[t + 1]; ++kk) total += row_len(kk);
        // Each chunk stores its count one place further on, in a slot no other chunk writes.
        bytes_before[t + 1] = total;
    };
    // A single chunk (a lookup's few rows) runs here, with no task set up.
    if (k == 1)
        count(0);
    else
        parallel_tasks(k, count);
    // The running sum turns counts into start positions: chunks of 5, 0 and 7 bytes give 0, 5, 5,
    // 12. Chunk t then copies from bytes_before[t] on without waiting for the others, and the last
    // entry is the total.
    for (size_t t = 0; t < k; ++t) bytes_before[t + 1] += bytes_before[t];
    size_t total = bytes_before[k];
    // The offset width is settled once the total is known and before offsets are written, because
    // a 32-bit offset must stay below its own flag bit. Taking the same long row many times can
    // pass that limit even if the source is str32.
    if (out_stype == SType::str32 && total >= kStrNaBit<uint32_t>) out_stype = SType::str64;
    auto bytes = Buffer::allocate(total);
    char* out = bytes->mutable_as<char>();
    auto build = [&](auto otag) {
        using O = typename decltype(otag)::type;
        auto offs = Buffer::allocate((n + 1) * sizeof(O));
        O* o = offs->mutable_as<O>();
        o[0] = 0;
        auto copy = [&](size_t t) {
            O pos = static_cast<O>(bytes_before[t]);
            for (size_t kk = bounds[t]; kk < bounds[t + 1]; ++kk) {
                bool na = rows[kk] < 0;
                // For a negative row number r is only a placeholder; the test below is skipped and
                // no offset is read.
                size_t r = na ? 0 : static_cast<size_t>(rows[kk]);
                if (!na && (off[r + 1] & kStrNaBit<Off>)) na = true;
                if (na) {
                    // An NA row ends where it began and adds no bytes, so the next row starts at
                    // the same position once the flag is masked off.
                    o[kk + 1] = pos | kStrNaBit<O>;
                    continue;
                }
                Off s = off[r] & ~kStrNaBit<Off>;
                size_t len = static_cast<size_t>((off[r + 1] & ~kStrNaBit<Off>) - s);
                std::memcpy(out + pos, chars + s, len);
                pos = static_cast<O>(pos + len);
                o[kk + 1] = pos;
            }
        };
        if (k == 1)
            copy(0);
        else
            parallel_tasks(k, copy);
        return Column(out_stype, n, offs, bytes);
    };
    if (out_stype == SType::str32) return build(Tag<uint32_t>{});
    return build(Tag<uint64_t>{});
}

// A negative row number asks for NA, and one at or beyond the row count throws. The largest number
// is found before anything is allocated, so the parallel loops need no bounds checks of their own.
template <class Idx>
Column take_impl(const Column& c, std::span<const Idx> rows) {
    size_t nr = c.nrows();
    // Starting at -1 lets an empty list, or one with only negative numbers, pass the range test.
    Idx worst = -1;
    for (Idx r : rows) worst = std::max(worst, r);
    if (worst >= 0 && static_cast<size_t>(worst) >= nr)
        throw IndexError("Row " + std::to_string(worst) + " is out of range for a column of " + std::to_string(nr) + " rows");
    size_t n = rows.size();
    if (is_string(c.stype())) {
        return dispatch_str(c.stype(), [&](auto tag) {
            using Off = typename decltype(tag)::type;
            // Keeps the stype, unless repeated rows need 64-bit offsets.
            return take_strings<Off, Idx>(c, rows.data(), n, c.stype());
        });
    }
    return dispatch_fixed(c.stype(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* src = c.values<T>();
        auto buf = Buffer::allocate(n * sizeof(T));
        T* dst = buf->mutable_as<T>();
        auto fill = [&](size_t b, size_t e) {
            // The NA marker is written for the column's own type, so the result keeps the storage
            // type whatever rows are missing.
            for (size_t k = b; k < e; ++k) dst[k] = rows[k] < 0 ? na_value<T>() : src[rows[k]];
        };
        // One chunk's rows (a lookup's few) are taken here, with no task set up.
        constexpr size_t kChunk = 1 << 16;
        if (n <= kChunk)
            fill(0, n);
        else
            parallel_for(0, n, fill, kChunk);
        return Column(c.stype(), n, buf);
    });
}

}  // namespace

Column Column::take(std::span<const int64_t> rows) const { return take_impl<int64_t>(*this, rows); }
Column Column::take(std::span<const int32_t> rows) const { return take_impl<int32_t>(*this, rows); }

// `count` is the number of rows in the result, not the span covered in the source. Start 8, count
// 3 and step -2 give rows 8, 6 and 4.
Column Column::slice(size_t start, size_t count, int64_t step) const {
    if (step == 0) throw ValueError("Slice step cannot be zero");
    // Must come before `count - 1`, which would wrap around for zero. An empty slice is therefore
    // valid for any start, even one past the end.
    if (count == 0) return take(std::span<const int64_t>());
    // The row numbers move in one direction, so checking the first and the last covers those
    // between.
    int64_t last = static_cast<int64_t>(start) + static_cast<int64_t>(count - 1) * step;
    if (start >= nrows_ || last < 0 || static_cast<size_t>(last) >= nrows_)
        throw IndexError("Slice is out of range for a column of " + std::to_string(nrows_) + " rows");
    // Neighbouring fixed-width rows are copied as one block. Strings take the longer way, because
    // their offsets must begin at 0 again in the new column.
    if (step == 1 && !is_string(stype_)) {
        size_t es = elem_size(stype_);
        return Column(stype_, count, Buffer::copy_of(data_->data() + start * es, count * es));
    }
    std::vector<int64_t> rows(count);
    for (size_t k = 0; k < count; ++k) rows[k] = static_cast<int64_t>(start) + static_cast<int64_t>(k) * step;
    return take(rows);
}

// Keeps the rows where the mask is true, in their order. The mask must match the column row for
// row; it is neither repeated nor cut to length.
Column Column::filter(const Column& mask) const {
    if (mask.stype() != SType::bool8) throw TypeError(messages::row_filter_type(mask.stype()));
    if (mask.nrows() != nrows_)
        throw ValueError("A boolean row filter has " + std::to_string(mask.nrows()) + " rows, but the column has " + std::to_string(nrows_));
    const int8_t* m = mask.values<int8_t>();
    std::vector<int64_t> rows;
    // Comparing with 1 drops NA along with false. A plain test for nonzero would keep NA rows,
    // since the marker is not zero.
    for (size_t i = 0; i < nrows_; ++i)
        if (m[i] == 1) rows.push_back(static_cast<int64_t>(i));
    return take(rows);
}

// Storage types must match too, so an int32 column never equals an int64 one with the same
// numbers. NA equals NA but not an empty string.
bool Column::equals(const Column& other) const {
    if (stype_ != other.stype_ || nrows_ != other.nrows_) return false;
    if (is_string(stype_)) {
        for (size_t i = 0; i < nrows_; ++i) {
            bool a = is_na(i), b = other.is_na(i);
            if (a != b) return false;
            if (!a && str(i) != other.str(i)) return false;
        }
        return true;
    }
    return dispatch_fixed(stype_, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* a = values<T>();
        const T* b = other.values<T>();
        for (size_t i = 0; i < nrows_; ++i) {
            // NA is compared before the values because a NaN is unequal to itself, which would
            // make a float column with missing values differ from its own copy.
            bool na = framekit::is_na(a[i]), nb = framekit::is_na(b[i]);
            if (na != nb) return false;
            if (!na && a[i] != b[i]) return false;
        }
        return true;
    });
}

// --- builders -----------------------------------------------------------

ColumnBuilder::ColumnBuilder(SType stype, size_t nrows) : stype_(stype), nrows_(nrows) {
    if (is_string(stype)) throw std::invalid_argument("ColumnBuilder: use StringColumnBuilder for string columns");
    // The row count is fixed here and the buffer never grows; StringColumnBuilder is the one that
    // appends.
    buf_ = Buffer::allocate(nrows * elem_size(stype));
}

// Callable only on an rvalue, as it moves the buffer out and leaves the builder without one.
Column ColumnBuilder::finish() && { return Column(stype_, nrows_, std::move(buf_)); }

// Both sizes are reservations, not limits. The leading 0 is the start of the first row, so there
// is one more offset than there are rows.
StringColumnBuilder::StringColumnBuilder(size_t expected_rows, size_t expected_bytes) {
    offsets_.reserve(expected_rows + 1);
    offsets_.push_back(0);
    chars_.reserve(expected_bytes);
}

// The bytes go in first, so that the new size of chars_ is the end of this row.
void StringColumnBuilder::append(std::string_view s) {
    chars_.insert(chars_.end(), s.begin(), s.end());
    offsets_.push_back(chars_.size());
}

// Repeats the current end with the flag set, so the row takes no bytes.
void StringColumnBuilder::append_na() { offsets_.push_back(chars_.size() | kStrNaBit<uint64_t>); }

// Without a type, picks str32 when the bytes fit below its flag bit and str64 otherwise. An
// explicit str32 that does not fit throws, while an explicit str64 is kept even for short text.
Column StringColumnBuilder::finish(std::optional<SType> stype) && {
    size_t n = size();
    bool fits32 = chars_.size() < kStrNaBit<uint32_t>;
    SType st = stype.value_or(fits32 ? SType::str32 : SType::str64);
    if (!is_string(st)) throw std::invalid_argument("StringColumnBuilder: not a string storage type");
    if (st == SType::str32 && !fits32) throw ValueError("Too much text for a str32 column: " + std::to_string(chars_.size()) + " bytes");
    auto bytes = Buffer::copy_of(chars_.data(), chars_.size());
    if (st == SType::str64) {
        auto offs = Buffer::copy_of(offsets_.data(), offsets_.size() * sizeof(uint64_t));
        return Column(st, n, offs, bytes);
    }
    auto offs = Buffer::allocate(offsets_.size() * sizeof(uint32_t));
    uint32_t* o = offs->mutable_as<uint32_t>();
    for (size_t i = 0; i < offsets_.size(); ++i) {
        uint64_t v = offsets_[i];
        // The NA flag is a different bit in each width, so it is taken off and set again. A plain
        // narrowing cast would lose it and turn NA into an empty string.
        o[i] = static_cast<uint32_t>(v & ~kStrNaBit<uint64_t>) | ((v & kStrNaBit<uint64_t>) ? kStrNaBit<uint32_t> : 0u);
    }
    return Column(st, n, offs, bytes);
}

// --- concatenation ------------------------------------------------------

std::optional<SType> common_stype(SType a, SType b) {
    // Equal types need no rule, so two str32 columns stay str32 and times combine with times. The
    // branches below see only differing types.
    if (a == b) return a;
    LType la = ltype_of(a), lb = ltype_of(b);
    auto rank = [](SType s) { return static_cast<int>(s); };
    if (la == LType::str || lb == LType::str) {
        // The two differ and both are text, so one of them is str64 and its offsets may need the
        // full width.
        if (la == LType::str && lb == LType::str) return SType::str64;
        return std::nullopt;
    }
    if (la == LType::time || lb == LType::time) return std::nullopt;
    // bool < int8 < ... < int64 < float32 < float64, except that float32 does
    // not hold every int32/int64 exactly.
    SType hi = rank(a) > rank(b) ? a : b;
    SType lo = rank(a) > rank(b) ? b : a;
    // float32 has 24 bits of precision and would turn 16777217 into 16777216; float64 holds each
    // int32. The smaller integer types fit float32 and keep it.
    if (hi == SType::float32 && (lo == SType::int32 || lo == SType::int64)) return SType::float64;
    return hi;
}

namespace {

// Also true for a bool column with no rows, as 0 equals 0, so an empty one does not influence the
// result type either.
bool all_na_bool(const Column& c) { return c.stype() == SType::bool8 && c.count_na() == c.nrows(); }

}  // namespace

// Joins the columns end to end in two steps: first a type that suits them all, then one output
// buffer filled in input order. All-NA bool columns have no say in the type and become NA rows of
// whatever the others agree on, so such a column followed by int32 and int64 gives int64.
Column concat_columns(std::span<const Column> columns) {
    if (columns.empty()) return Column();
    std::optional<SType> st;
    for (const auto& c : columns) {
        if (all_na_bool(c)) continue;
        if (!st) {
            st = c.stype();
            continue;
        }
        auto cs = common_stype(*st, c.stype());
        if (!cs)
            throw TypeError("Cannot bind a column of type " + std::string(stype_name(c.stype())) + " to a column of type " +
                            std::string(stype_name(*st)));
        st = cs;
    }
    // Only filler was found, so the result stays bool8.
    if (!st) st = columns[0].stype();
    size_t total = 0;
    for (const auto& c : columns) total += c.nrows();
    if (is_string(*st)) {
        size_t bytes = 0;
        // Counts whole bytes buffers, which may hold more than the rows use. The sum is thus an
        // upper limit: the copies below fit, and some space at the end may stay unused.
        for (const auto& c : columns)
            if (is_string(c.stype())) bytes += c.strdata()->size();
        // str64 among the inputs gives str64; str32 inputs stay str32 while
        // their bytes fit 32-bit offsets.
        SType out = (*st == SType::str64 || bytes >= kStrNaBit<uint32_t>) ? SType::str64 : SType::str32;
        auto bytebuf = Buffer::allocate(bytes);
        char* dst = bytebuf->mutable_as<char>();
        return dispatch_str(out, [&](auto otag) {
            using O = typename decltype(otag)::type;
            auto offs = Buffer::allocate((total + 1) * sizeof(O));
            O* o = offs->mutable_as<O>();
            o[0] = 0;
            size_t row = 0;
            uint64_t pos = 0;
            for (const auto& c : columns) {
                if (!is_string(c.stype())) {  // all-NA filler
                    // A non-string input can only be filler here, since common_stype rejects text
                    // combined with other types. Its rows repeat the current end with the flag and
                    // add no bytes.
                    for (size_t i = 0; i < c.nrows(); ++i) o[++row] = static_cast<O>(pos) | kStrNaBit<O>;
                    continue;
                }
                dispatch_str(c.stype(), [&](auto itag) {
                    using I = typename decltype(itag)::type;
                    const I* in = c.values<I>();
                    // The masked last offset is the number of bytes in use, so unused space behind
                    // the text is not copied.
                    size_t len = static_cast<size_t>(in[c.nrows()] & ~kStrNaBit<I>);
                    if (len) std::memcpy(dst + pos, c.chars(), len);
                    for (size_t i = 0; i < c.nrows(); ++i) {
                        I e = in[i + 1];
                        // Shifts the input's offsets by the text already written: at position 5,
                        // the ends 2 and 3 become 7 and 8. The flag is masked off before the
                        // addition and set again in the output's width, which may differ from the
                        // input's.
                        O v = static_cast<O>(pos + (e & ~kStrNaBit<I>));
                        if (e & kStrNaBit<I>) v |= kStrNaBit<O>;
                        o[++row] = v;
                    }
                    pos += len;
                });
            }
            return Column(out, total, offs, bytebuf);
        });
    }
    return dispatch_fixed(*st, [&](auto tag) {
        using T = typename decltype(tag)::type;
        auto buf = Buffer::allocate(total * sizeof(T));
        T* dst = buf->mutable_as<T>();
        size_t row = 0;
        for (const auto& c : columns) {
            if (c.stype() == *st) {
                // The same type on both sides means the same NA marker, so raw bytes can be
                // copied.
                std::memcpy(dst + row, c.data()->data(), c.nrows() * sizeof(T));
            } else if (all_na_bool(c)) {
                // Filler is written directly in the target's marker and needs no cast.
                std::fill_n(dst + row, c.nrows(), na_value<T>());
            } else {
                // The cast also translates NA markers between types, which copying or widening the
                // raw elements would not do.
                Column cc = c.cast(*st, CastMode::strict);
                std::memcpy(dst + row, cc.data()->data(), c.nrows() * sizeof(T));
            }
            row += c.nrows();
        }
        return Column(*st, total, buf);
    });
}

}  // namespace framekit
