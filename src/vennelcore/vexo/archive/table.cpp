/*
 * Holds one typed column of values and converts it to and from a protobuf array record. append
 * does the checking and narrowing, so encode can copy values without further tests. A null is
 * stored as a placeholder of the column's type with its row kept in null_rows_, which encode does
 * not write. decode_table therefore returns placeholders as ordinary values, and the null rows
 * have to travel separately.
 */
#include "vennelcore/vexo/archive/table.h"

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/vexo/base/na.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

using core::Value;

bool is_int_kind(TableKind k) {
  return k == TableKind::Int32 || k == TableKind::Int64;
}

[[noreturn]] void wrong_type(std::string_view message, const Value& v) {
  throw TypeError(pyformat(message, core::py_repr(v), v.type_name()));
}

VexoType column_type(TableKind k) {
  switch (k) {
    case TableKind::Int32:
      return VexoType::INT32;
    case TableKind::Int64:
      return VexoType::INT64;
    case TableKind::Float32:
      return VexoType::FLOAT32;
    case TableKind::Float64:
      return VexoType::FLOAT64;
    case TableKind::Str:
      return VexoType::STR;
  }
  return VexoType::STR;
}

template <class Array, class T>
std::string encode_array(const std::vector<T>& values) {
  Array a;
  // Space is reserved once, as the number of values is known.
  a.mutable_values()->Reserve(static_cast<int>(values.size()));
  // The cast narrows to the record's element type, for example 64-bit to 32-bit integers. Nothing
  // is lost, because append has already range-checked Int32 values and rounded Float32 ones.
  for (const T& v : values) a.add_values(static_cast<decltype(a.values(0))>(v));
  return a.SerializeAsString();
}

template <class Array>
Array parse_array(std::string_view bytes, TableKind kind, std::string_view name) {
  Array a;
  if (!a.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    throw ValueError(pyformat(kTableUndecodable, std::string(name), std::string(table_record_name(kind))));
  return a;
}

}  // namespace

std::string_view table_record_name(TableKind kind) {
  switch (kind) {
    case TableKind::Int32:
      return "Int32Array";
    case TableKind::Int64:
      return "Int64Array";
    case TableKind::Float32:
      return "Float32Array";
    case TableKind::Float64:
      return "Float64Array";
    case TableKind::Str:
      return "StrArray";
  }
  return "";
}

Table::Table(TableKind kind) : kind_(kind) {}

// A table fills only the vector that matches its kind, so that vector's length is the row count.
std::size_t Table::size() const {
  if (is_int_kind(kind_)) return ints_.size();
  if (kind_ == TableKind::Str) return strings_.size();
  return reals_.size();
}

void Table::append(const Value& v, bool nulls) {
  if (v.is_null()) {
    if (!nulls) {
      wrong_type(kind_ == TableKind::Str ? kTableStrType
                 : is_int_kind(kind_)    ? kTableIntType
                                         : kTableFloatType,
                 v);
    }
    // The row is read before the placeholder is appended, as appending raises size(). A null that
    // follows two values is row 2.
    const std::int64_t row = static_cast<std::int64_t>(size());
    // The placeholder passes the same checks as any value. With `nulls` false, a placeholder that
    // was itself null would throw here instead of recursing again.
    append(get_na(column_type(kind_)), false);
    // Noted last, so a placeholder that is refused leaves no null row behind.
    null_rows_.push_back(row);
    return;
  }
  switch (kind_) {
    case TableKind::Int32:
    case TableKind::Int64: {
      if (!v.is_integral()) wrong_type(kTableIntType, v);
      // A bool that passes the test is stored as 1 or 0.
      const std::int64_t i = v.is_bool() ? (v.as_bool() ? 1 : 0) : v.as_int();
      // Values are held as 64-bit whatever the kind, so the narrower range is enforced here:
      // 2147483647 is accepted for Int32 and 2147483648 is refused.
      if (kind_ == TableKind::Int32 &&
          (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()))
        throw ValueError(pyformat(kTableOutOfRange, i));
      ints_.push_back(i);
      return;
    }
    case TableKind::Float32:
    case TableKind::Float64: {
      if (!v.is_number()) wrong_type(kTableFloatType, v);
      const double d = v.is_double() ? v.as_double()
                       : v.is_bool() ? (v.as_bool() ? 1.0 : 0.0)
                                     : static_cast<double>(v.as_int());
      // Rounding to float now makes the held value equal to the one the record will carry; 0.1
      // becomes about 0.100000001.
      reals_.push_back(kind_ == TableKind::Float32 ? static_cast<double>(static_cast<float>(d)) : d);
      return;
    }
    case TableKind::Str:
      if (!v.is_string()) wrong_type(kTableStrType, v);
      // Steps through the text one UTF-8 sequence at a time. A length of 0 marks bytes that form
      // no sequence, and it must throw, since adding 0 to i would never end the loop. An empty
      // string skips the loop and is accepted.
      for (std::size_t i = 0; i < v.as_string().size();) {
        const std::size_t n = core::utf8_sequence_length(v.as_string(), i);
        if (n == 0) throw ValueError(pyformat(kTableNotUtf8, core::py_repr(v)));
        i += n;
      }
      strings_.push_back(v.as_string());
      return;
  }
}

std::string Table::encode() const {
  switch (kind_) {
    case TableKind::Int32:
      return encode_array<vexopb::Int32Array>(ints_);
    case TableKind::Int64:
      return encode_array<vexopb::Int64Array>(ints_);
    case TableKind::Float32:
      return encode_array<vexopb::Float32Array>(reals_);
    case TableKind::Float64:
      return encode_array<vexopb::Float64Array>(reals_);
    case TableKind::Str: {
      vexopb::StrArray a;
      for (const auto& s : strings_) a.add_values(s);
      return a.SerializeAsString();
    }
  }
  return {};
}

std::vector<Value> decode_table(TableKind kind, std::string_view bytes, std::string_view name) {
  std::vector<Value> out;
  // Works for any array record; the element type picks the Value constructor.
  auto take = [&](const auto& array) {
    for (const auto& v : array.values()) out.emplace_back(v);
  };
  switch (kind) {
    case TableKind::Int32:
      take(parse_array<vexopb::Int32Array>(bytes, kind, name));
      break;
    case TableKind::Int64:
      take(parse_array<vexopb::Int64Array>(bytes, kind, name));
      break;
    case TableKind::Float32: {
      const auto a = parse_array<vexopb::Float32Array>(bytes, kind, name);
      // Floats are widened to double explicitly, so both real kinds decode to double values.
      for (float f : a.values()) out.emplace_back(static_cast<double>(f));
      break;
    }
    case TableKind::Float64:
      take(parse_array<vexopb::Float64Array>(bytes, kind, name));
      break;
    case TableKind::Str:
      take(parse_array<vexopb::StrArray>(bytes, kind, name));
      break;
  }
  return out;
}

}  // namespace vennelcore::vexo
