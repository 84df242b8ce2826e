/*
 * Builds the records that describe a training schema, one per column and one for the whole. A
 * column's storage type name is looked up in a fixed table, and the flags found there decide which
 * of the caller's inputs reach the record. Both builders end in Record::make, which checks the
 * argument count against the kind's fields.
 */
#include "vennelcore/records/schema_records.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::records {

namespace {

struct DtypeEntry {
  std::string_view dtype;
  StorageTypeInfo info;
};

// FieldType members in declaration order, numbered from 1. Booleans are not
// counted as numeric, as the array library's type tests have it.
constexpr std::array<DtypeEntry, 13> kDtypes = {{
    {"int8", {1, true, true}},
    {"int16", {2, true, true}},
    {"int32", {3, true, true}},
    {"int64", {4, true, true}},
    {"uint8", {5, true, true}},
    {"uint16", {6, true, true}},
    {"uint32", {7, true, true}},
    {"uint64", {8, true, true}},
    {"float16", {9, true, false}},
    {"float32", {10, true, false}},
    {"float64", {11, true, false}},
    {"bool", {12, false, false}},
    {"object", {13, false, false}},
}};

}  // namespace

// Matches the name exactly and case-sensitively, so "Int8" or an empty name ends in the
// ValueError.
StorageTypeInfo storage_type_info(std::string_view dtype) {
  for (const DtypeEntry& e : kDtypes) {
    if (e.dtype == dtype) return e.info;
  }
  throw ValueError(fmt::format("unknown storage type for a training column: '{}'", dtype));
}

RecordPtr make_training_column(const TrainingColumnInputs& in) {
  const StorageTypeInfo info = storage_type_info(in.dtype);
  Value datetime_format;
  // An empty format counts as none. "bool" and "object" keep a non-empty one; "float32" drops it.
  if (!info.is_numeric && in.datetime_format && !in.datetime_format->empty())
    datetime_format = *in.datetime_format;
  // Values are matched to fields by position alone, so this order must follow the catalogue's. For
  // "int16" the typecode is 2 and min and max pass through; for "object" it is 13 and both become
  // 0.
  return Record::make(
      "TrainingColumn",
      {Value(in.name), Value(in.dtype), Value(info.typecode), Value(info.is_numeric), Value(info.is_integer),
       info.is_numeric ? in.min : Value(0), info.is_numeric ? in.max : Value(0), Value(in.has_na),
       in.sample_levels, std::move(datetime_format), Value(in.raw_name)});
}

RecordPtr make_training_schema(Value columns, Value transformed_columns, Value target, bool is_classification,
                               Value labels, Value missing_values) {
  // Also positional: swapping two arguments would fill the wrong fields, mostly without an error.
  return Record::make("ModelTrainingSchema",
                      {std::move(columns), std::move(transformed_columns), std::move(target),
                       Value(is_classification), std::move(labels), std::move(missing_values)});
}

}  // namespace vennelcore::records
