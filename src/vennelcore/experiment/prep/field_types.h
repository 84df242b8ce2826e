#pragma once
// The field types of the training schema: the storage type that the
// scoring packages declare for each input column. Stored schemas keep the
// member's value (1 to 13) in `typecode`, so the values are part of the
// stored format.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "framekit/base/types.h"

namespace vennelcore::experiment {

enum class FieldType : std::int64_t {
  I8 = 1,
  I16 = 2,
  I32 = 3,
  I64 = 4,
  U8 = 5,
  U16 = 6,
  U32 = 7,
  U64 = 8,
  F16 = 9,
  F32 = 10,
  F64 = 11,
  BOOL = 12,
  STRING = 13,
};

// "I8" ... "STRING".
std::string_view field_type_name(FieldType t);
// The member of a stored value; ValueError "%r is not a valid FieldType" outside 1 to 13.
FieldType field_type_from_value(std::int64_t value);

// Element-type name to member, for the eleven numeric names ("int8" ... "float64").
const std::map<std::string, FieldType, std::less<>>& numeric_types();

// The element-type name of a column of the given storage type: "bool",
// "int8" ... "int64", "float32", "float64", "object" for text and
// "datetime64[ns]" for time.
std::string_view dtype_name_of(framekit::SType stype);

// The member of an element type: numeric names through `numeric_types`,
// "bool" is BOOL, "object" / "str" / "bytes" are STRING; ValueError
// "Unknown dtype: {}" for anything else (date-times included).
FieldType dtype_to_field_type(std::string_view dtype);

}  // namespace vennelcore::experiment
