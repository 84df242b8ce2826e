/*
 * Draws example values from the sample levels of schema columns and shapes them for generated
 * code. `make_data_samples` is the common source: `make_scoring_samples` turns its values into
 * Python literals beside an identifier and a Thrift type, while `make_sample_rows` turns the drawn
 * columns into rows. All draws advance the caller's generator, so the order of calls, of columns
 * and of draws within a column is part of the result. Only `make_scoring_samples` seeds it, so
 * rows that should be repeatable are made after that call.
 */
#include "vennelcore/scoring/scoring_samples.h"

#include <array>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/scoring/identifiers.h"
#include "vennelcore/scoring/messages.h"

namespace vennelcore::scoring {

namespace {

struct FieldTypeRow {
  std::string_view name;
  std::string_view thrift;  // empty: no Thrift type holds the values
};

// FieldType members in declaration order, numbered from 1.
constexpr std::array<FieldTypeRow, 13> kFieldTypes = {{
    {.name = "I8", .thrift = "i8"},
    {.name = "I16", .thrift = "i16"},
    {.name = "I32", .thrift = "i32"},
    {.name = "I64", .thrift = "i64"},
    {.name = "U8", .thrift = "i16"},
    {.name = "U16", .thrift = "i32"},
    {.name = "U32", .thrift = "i64"},
    {.name = "U64", .thrift = ""},
    {.name = "F16", .thrift = "double"},
    {.name = "F32", .thrift = "double"},
    {.name = "F64", .thrift = "double"},
    {.name = "BOOL", .thrift = "bool"},
    {.name = "STRING", .thrift = "string"},
}};

// Code n sits at index n - 1: 1 is "I8", 13 is "STRING". The range is checked first, so 0, which
// the schema reader stores for a code that is no integer, is refused here.
const FieldTypeRow& field_type(std::int64_t typecode) {
  if (typecode < 1 || typecode > static_cast<std::int64_t>(kFieldTypes.size()))
    throw ValueError(core::pyformat(kUnknownTypecode, Value(typecode)));
  return kFieldTypes[static_cast<std::size_t>(typecode - 1)];
}

// Selects the cast of a column in dict rows: to int32, to float32, or none.
enum class Kind { Integer, Floating, Mixed };

// Judges the drawn values, not the column's levels or typecode. With levels 1 and 2.5, a column
// whose draws are all 1 is Integer, and a single 2.5 makes it Floating. One value that is neither
// int nor double makes it Mixed.
Kind column_kind(const std::vector<Value>& values) {
  bool all_int = true;
  bool all_number = true;
  for (const Value& v : values) {
    if (!v.is_int()) all_int = false;
    if (!v.is_int() && !v.is_double()) all_number = false;
  }
  if (all_int) return Kind::Integer;
  return all_number ? Kind::Floating : Kind::Mixed;
}

// Widening back keeps the float32 rounding: 0.1 comes out as about 0.10000000149.
Value as_float32(const Value& v) {
  const double d = v.is_int() ? static_cast<double>(v.as_int()) : v.as_double();
  float f = static_cast<float>(d);
  if (std::isnan(f)) f = 0.0F;
  if (std::isinf(f)) f = f > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
  return Value(static_cast<double>(f));
}

// Goes through unsigned types to keep just the low 32 bits: 4294967301 (2^32 + 5) becomes 5, and
// 2147483648 becomes -2147483648.
Value as_int32(const Value& v) {
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.as_int()));
  return Value(static_cast<std::int64_t>(static_cast<std::int32_t>(low)));
}

}  // namespace

std::string field_type_name(std::int64_t typecode) {
  return std::string(field_type(typecode).name);
}

std::string field_type_to_thrift_type(std::int64_t typecode) {
  const FieldTypeRow& t = field_type(typecode);
  if (t.thrift.empty()) throw ValueError(core::pyformat(kNoThriftType, Value(std::string(t.name))));
  return std::string(t.thrift);
}

std::int64_t make_integer_sample(std::int64_t l, std::int64_t u, core::PyRandom& rng) {
  return rng.randint(l, u);
}

// Finite bounds can also take the fallback: for -1e308 and 1e308 the difference overflows to
// infinity. The fallback uses a second draw, which shifts every later value of the generator.
double make_float_sample(double l, double u, core::PyRandom& rng) {
  const double v = l + rng.random() * (u - l);
  return std::isfinite(v) ? v : rng.random();
}

// The result refers into `levels`, so it is valid only as long as that vector is.
const Value& make_categorical_sample(const std::vector<Value>& levels, core::PyRandom& rng) {
  const std::int64_t n = static_cast<std::int64_t>(levels.size());
  return levels[static_cast<std::size_t>(rng.randint(0, n - 1))];
}

std::vector<Value> make_data_samples(int count, const SchemaColumn& c, core::PyRandom& rng) {
  // Both checks run over all levels before the first draw, so a refused column leaves `rng` as it
  // was. NaN is looked for first and is the one reported when both occur.
  for (const Value& v : c.sample_levels)
    if (v.is_double() && std::isnan(v.as_double())) throw AssertionError(std::string(kSampleNan));
  for (const Value& v : c.sample_levels)
    if (v.is_null()) throw AssertionError(std::string(kSampleNone));
  std::vector<Value> out;
  for (int i = 0; i < count; ++i) out.push_back(make_categorical_sample(c.sample_levels, rng));
  return out;
}

Sampling make_scoring_samples(int count, const std::vector<SchemaColumn>& columns, core::PyRandom& rng,
                              std::int64_t seed) {
  // A new namespace per call: names are kept apart from the reserved words and from each other
  // within this sampling, not across samplings.
  Namespace ns(package_reserved_words(), [](std::string_view s) { return to_camel_case(s); });
  rng.seed(seed);
  Sampling out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The type is resolved before this column's draws, so a column without a Thrift type ends the
    // whole sampling here.
    ScoringSample s{.column = columns[i],
                    .member_name = ns.get(columns[i].name, "column " + std::to_string(i + 1)),
                    .member_type = field_type_to_thrift_type(columns[i].typecode),
                    .samples = {}};
    for (const Value& v : make_data_samples(count, columns[i], rng)) s.samples.push_back(core::py_repr(v));
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Value> make_sample_rows(int count, const std::vector<SchemaColumn>& columns, core::PyRandom& rng,
                                    bool is_list) {
  // Without this, `count` empty rows would come back.
  if (columns.empty()) return {};
  // `drawn[k][j]` is column k, row j. Both row shapes are built from these same draws, so from one
  // generator state `is_list` changes the form and the casts but not the picks.
  std::vector<std::vector<Value>> drawn;
  for (const SchemaColumn& c : columns) drawn.push_back(make_data_samples(count, c, rng));
  std::vector<Value> rows;
  if (is_list) {
    for (int j = 0; j < count; ++j) {
      Value::List row;
      for (const auto& col : drawn) row.push_back(col[static_cast<std::size_t>(j)]);
      rows.push_back(Value::list(std::move(row)));
    }
    return rows;
  }
  // One kind for a whole column, so a column mixing 1 and 2.5 has floats in every row rather than
  // a type that changes between rows.
  std::vector<Kind> kinds;
  for (const auto& col : drawn) kinds.push_back(column_kind(col));
  for (int j = 0; j < count; ++j) {
    ValueMap row;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const Value& v = drawn[k][static_cast<std::size_t>(j)];
      row.set(Value(columns[k].name), kinds[k] == Kind::Integer    ? as_int32(v)
                                      : kinds[k] == Kind::Floating ? as_float32(v)
                                                                   : v);
    }
    rows.push_back(Value::dict(std::move(row)));
  }
  return rows;
}

}  // namespace vennelcore::scoring
