#pragma once
// Typed builders of the training schema that the scoring pipelines read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

// What a storage type name says about a column. `typecode` is the FieldType
// number: I8=1 ... U64=8, F16=9, F32=10, F64=11, BOOL=12, STRING=13.
struct StorageTypeInfo {
  std::int64_t typecode = 0;
  bool is_numeric = false;
  bool is_integer = false;
};
// "int8" ... "uint64", "float16" ... "float64", "bool", "object"; ValueError-kind otherwise.
StorageTypeInfo storage_type_info(std::string_view dtype);

struct TrainingColumnInputs {
  std::string name;
  std::string raw_name;
  // The column's storage type, not a guess from its first row, so a
  // missing first value cannot give the column a wrong type.
  std::string dtype;
  // Smallest and largest non-missing values; ignored (0) for non-numeric columns.
  Value min;
  Value max;
  bool has_na = false;
  Value sample_levels = Value::list();
  // Only kept for non-numeric columns.
  std::optional<std::string> datetime_format;
};
RecordPtr make_training_column(const TrainingColumnInputs& in);

// `target`: the target column's name, or none.
RecordPtr make_training_schema(Value columns, Value transformed_columns, Value target, bool is_classification,
                               Value labels, Value missing_values);

}  // namespace vennelcore::records
