#pragma once
// A column: one storage type, a row count and immutable shared buffers.
// Copying a Column copies two shared pointers; the buffers are never written
// once shared, and every "modifying" call builds new buffers (copy on write).
#include <cstddef>
#include <cstdint>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/base/buffer.h"
#include "framekit/base/types.h"

namespace framekit {

// One cell value, typed by logical type. Scalar() is NA.
class Scalar {
public:
    enum class Kind : uint8_t { na, bool_, int_, real, str, time };

    Scalar() = default;
    Scalar(bool b) : kind_(Kind::bool_), i_(b ? 1 : 0) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Scalar(T v) : kind_(Kind::int_), i_(static_cast<int64_t>(v)) {}
    template <std::floating_point T>
    Scalar(T v) : kind_(Kind::real), d_(static_cast<double>(v)) {}
    Scalar(std::string s) : kind_(Kind::str), s_(std::move(s)) {}
    Scalar(std::string_view s) : kind_(Kind::str), s_(s) {}
    Scalar(const char* s) : kind_(Kind::str), s_(s) {}

    static Scalar na() { return Scalar(); }
    // Milliseconds since the Unix epoch.
    static Scalar time_ms(int64_t ms) {
        Scalar r;
        r.kind_ = Kind::time;
        r.i_ = ms;
        return r;
    }

    Kind kind() const { return kind_; }
    // A real NaN is NA as well, so that values read from float columns and
    // values built by hand compare alike.
    bool is_na() const { return kind_ == Kind::na || (kind_ == Kind::real && std::isnan(d_)); }
    bool is_bool() const { return kind_ == Kind::bool_; }
    bool is_int() const { return kind_ == Kind::int_; }
    bool is_real() const { return kind_ == Kind::real; }
    bool is_str() const { return kind_ == Kind::str; }
    bool is_time() const { return kind_ == Kind::time; }
    bool is_numeric() const { return kind_ == Kind::bool_ || kind_ == Kind::int_ || kind_ == Kind::real; }

    bool as_bool() const { return i_ != 0; }
    // bool, int and time give their integer; real is truncated.
    int64_t as_int() const { return kind_ == Kind::real ? static_cast<int64_t>(d_) : i_; }
    // bool, int and time converted; real as is; NA is NaN.
    double as_double() const;
    const std::string& as_string() const { return s_; }

    // Text form for messages and debug output: "NA", "True"/"False",
    // integers in decimal, reals in the shortest round-trip form, strings
    // as they are.
    std::string to_string() const;
    // Like to_string, but strings in single quotes (for error messages).
    std::string repr() const;

    // Same kind and value; NA equals NA (a NaN real counts as NA).
    friend bool operator==(const Scalar& a, const Scalar& b);

private:
    Kind kind_ = Kind::na;
    int64_t i_ = 0;
    double d_ = 0.0;
    std::string s_;
};

// How cast treats a value that the target type cannot hold.
//   strict  text that does not parse, a value out of the target's range, an
//           infinite real cast to an integer type: ValueError naming the
//           value and its row.
//   coerce  those values become NA.
// In both modes NA stays NA, reals cast to integers are truncated toward
// zero (as frame libraries do; "3.0" as text reads as 3, "3.5" is refused
// by strict), numbers cast to bool are "not zero", and numbers cast to text
// take Python's str() form.
enum class CastMode : uint8_t { strict, coerce };

class Column {
public:
    // A column of 0 rows of type bool8.
    Column();
    // Fixed-width column over `data`, which must hold nrows elements of the
    // stype's size (bool8: int8 0/1/NA). Throws std::invalid_argument for a
    // string stype or a buffer of the wrong size.
    Column(SType stype, size_t nrows, BufferPtr data);
    // String column over `offsets` (nrows + 1 entries of uint32 for str32,
    // uint64 for str64, the first 0) and `strdata` (UTF-8 bytes).
    Column(SType stype, size_t nrows, BufferPtr offsets, BufferPtr strdata);

    // Builders for tests and small tables.
    static Column make_na(SType stype, size_t nrows);
    // nrows copies of `value`; the stype is taken from the value (bool8,
    // int32 when it fits else int64, float64, str32, time64) unless given.
    static Column make_const(const Scalar& value, size_t nrows, std::optional<SType> stype = std::nullopt);
    // Infers the stype as the frame library does for a list: all bool →
    // bool8; ints (bools allowed) → int32 when every value fits, else int64;
    // any real (ints allowed) → float64; strings → str32; times → time64;
    // only NAs → bool8. Mixing text with other kinds throws TypeError.
    // With `stype` given, the values are cast to it (CastMode::strict).
    static Column from_scalars(const std::vector<Scalar>& values, std::optional<SType> stype = std::nullopt);
    static Column from_strings(const std::vector<std::string>& values, SType stype = SType::str32);
    static Column from_strings(const std::vector<std::optional<std::string>>& values, SType stype = SType::str32);
    // from_strings({"a", "b"}) in tests and small tables.
    static Column from_strings(std::initializer_list<std::string_view> values, SType stype = SType::str32);
    // A copy of values, whose element type must match the stype (int8_t for
    // bool8 and int8, int64_t for int64 and time64, ...).
    template <class T>
    static Column from_values(SType stype, std::span<const T> values);
    template <class T>
    static Column from_vector(const std::vector<T>& values);  // int8..int64, float, double
    // start, start + step, ... below stop (above for a negative step), as
    // int32 when every value fits, else int64.
    static Column range(int64_t start, int64_t stop, int64_t step = 1);

    SType stype() const { return stype_; }
    LType ltype() const { return ltype_of(stype_); }
    size_t nrows() const { return nrows_; }

    // Main buffer: the elements, or the offsets of a string column.
    const BufferPtr& data() const { return data_; }
    // Bytes of a string column; null for other columns.
    const BufferPtr& strdata() const { return strdata_; }

    // Typed view of the main buffer; T must have the stype's element size.
    template <class T>
    const T* values() const { return data_->as<T>(); }
    template <class T>
    std::span<const T> span() const { return {data_->as<T>(), nrows_}; }
    const char* chars() const { return strdata_ ? reinterpret_cast<const char*>(strdata_->data()) : nullptr; }

    bool is_na(size_t i) const;
    // Text of row i of a string column ("" when NA).
    std::string_view str(size_t i) const;
    Scalar get(size_t i) const;
    // A new column with row i set to value (cast to this stype; a real that
    // does not fit an integer column throws ValueError).
    Column with_value(size_t i, const Scalar& value) const;

    size_t count_na() const;
    // The whole column as scalars (NA as Scalar()).
    std::vector<Scalar> to_scalars() const;

    // Rows [start, start + count) stepping by `step` (step != 0; a negative
    // step walks backwards from start). Out-of-range rows throw IndexError.
    Column slice(size_t start, size_t count, int64_t step = 1) const;
    // Rows at the given positions, in that order; a negative position gives
    // an NA row (used by joins). Positions >= nrows throw IndexError.
    Column take(std::span<const int64_t> rows) const;
    Column take(std::span<const int32_t> rows) const;
    // Rows where `mask` (a bool8 column of the same length) is true; NA
    // counts as false.
    Column filter(const Column& mask) const;

    Column cast(SType to, CastMode mode = CastMode::strict) const;

    // Same stype, length, NA positions and values (float NaNs equal).
    bool equals(const Column& other) const;

    // Reductions skipping NA; NA when nothing is left, except sum, which is
    // 0 then (as in group-by). min/max keep the column's logical type; sum of
    // bool/int is int, of real is real; mean and sd are real; sd is the
    // sample standard deviation (n - 1).
    Scalar min() const;
    Scalar max() const;
    Scalar sum() const;
    Scalar mean() const;
    Scalar sd() const;
    // Distinct non-NA values.
    size_t nunique() const;

private:
    SType stype_ = SType::bool8;
    size_t nrows_ = 0;
    BufferPtr data_;
    BufferPtr strdata_;
};

// Writable fixed-width column of a known length, for readers: fill data<T>()
// then finish(). The memory is uninitialised until written.
class ColumnBuilder {
public:
    ColumnBuilder(SType stype, size_t nrows);
    template <class T>
    T* data() { return buf_->mutable_as<T>(); }
    SType stype() const { return stype_; }
    size_t nrows() const { return nrows_; }
    Column finish() &&;

private:
    SType stype_;
    size_t nrows_;
    std::shared_ptr<Buffer> buf_;
};

// Appends strings row by row. finish() gives str32 unless the bytes need
// 64-bit offsets (or str64 is asked for); asking for str32 with too many
// bytes throws ValueError.
class StringColumnBuilder {
public:
    explicit StringColumnBuilder(size_t expected_rows = 0, size_t expected_bytes = 0);
    void append(std::string_view s);
    void append_na();
    size_t size() const { return offsets_.size() - 1; }
    size_t bytes() const { return chars_.size(); }
    Column finish(std::optional<SType> stype = std::nullopt) &&;

private:
    std::vector<uint64_t> offsets_;  // NA bit of str64 on NA rows
    std::vector<char> chars_;
};

// Columns one after another. Columns of one logical type are promoted to the
// widest stype among them (bool → int → real, int widths, str32 → str64);
// columns of only NA (bool8 all NA) take the others' type. Other mixes
// throw TypeError.
Column concat_columns(std::span<const Column> columns);
// The stype that holds the values of both (the rule of concat_columns);
// nullopt when there is none.
std::optional<SType> common_stype(SType a, SType b);

}  // namespace framekit
