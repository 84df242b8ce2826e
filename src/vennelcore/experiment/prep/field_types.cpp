/*
 * Translates between three namings of a column's element type: the stored schema number, the dtype
 * name and the frame's storage type. A frame column reaches its schema member in two steps, first
 * storage type to dtype name, then name to member. Numbers and names without a member are refused
 * with an error.
 */
#include "vennelcore/experiment/prep/field_types.h"

#include <array>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

std::string_view field_type_name(FieldType t) {
  // The order must follow the enum values, since the name is found by position.
  static constexpr std::array<std::string_view, 13> kNames = {
      "I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64", "F16", "F32", "F64", "BOOL", "STRING"};
  // Members start at 1, hence the shift. `at` throws for a value outside the enum; 0 wraps to a
  // huge index and is caught too.
  return kNames.at(static_cast<size_t>(static_cast<std::int64_t>(t) - 1));
}

FieldType field_type_from_value(std::int64_t value) {
  if (value < 1 || value > 13)
    throw ValueError(core::pyformat(kNotAFieldType, std::vector<Value>{Value(value)}));
  return static_cast<FieldType>(value);
}

// The transparent `std::less<>` lets a `string_view` be looked up without building a string.
const std::map<std::string, FieldType, std::less<>>& numeric_types() {
  static const std::map<std::string, FieldType, std::less<>> k = {
      {"int8", FieldType::I8},     {"int16", FieldType::I16},   {"int32", FieldType::I32},
      {"int64", FieldType::I64},   {"uint8", FieldType::U8},    {"uint16", FieldType::U16},
      {"uint32", FieldType::U32},  {"uint64", FieldType::U64},  {"float16", FieldType::F16},
      {"float32", FieldType::F32}, {"float64", FieldType::F64},
  };
  return k;
}

std::string_view dtype_name_of(framekit::SType stype) {
  using framekit::SType;
  switch (stype) {
    case SType::bool8:
      return "bool";
    case SType::int8:
      return "int8";
    case SType::int16:
      return "int16";
    case SType::int32:
      return "int32";
    case SType::int64:
      return "int64";
    case SType::float32:
      return "float32";
    case SType::float64:
      return "float64";
    case SType::str32:
    case SType::str64:
      return "object";
    case SType::time64:
      return "datetime64[ns]";
  }
  // Reached only by a storage type the switch does not list.
  return "object";
}

FieldType dtype_to_field_type(std::string_view dtype) {
  const auto& nt = numeric_types();
  if (auto it = nt.find(dtype); it != nt.end()) return it->second;
  // Exact numeric names have already returned, so a name such as "int128" skips the text tests and
  // ends in the error.
  const bool numeric_family =
      dtype.starts_with("float") || dtype.starts_with("int") || dtype.starts_with("uint");
  if (!numeric_family) {
    if (dtype == "bool") return FieldType::BOOL;
    // The prefixes cover NumPy's fixed-width text types, such as "<U12" and "|S5".
    if (dtype == "object" || dtype == "str" || dtype == "bytes" || dtype.starts_with("<U") ||
        dtype.starts_with("|S"))
      return FieldType::STRING;
  }
  throw ValueError(fmt::format(fmt::runtime(kUnknownDtype), dtype));
}

}  // namespace vennelcore::experiment
