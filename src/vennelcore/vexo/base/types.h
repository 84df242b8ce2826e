#pragma once
// The column types of a scoring pipeline and the value kinds behind them.
//
// Members are ordered by width, narrowest first: BOOL < INT32 < INT64 <
// FLOAT32 < FLOAT64 (the ops' "at least the input type" rules compare them);
// STR and DATETIME64 come after and take part in no such rule.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framekit/base/types.h"
#include "vennelcore/core/value.h"

namespace vennelcore::vexo {

enum class VexoType : std::uint8_t { BOOL, INT32, INT64, FLOAT32, FLOAT64, STR, DATETIME64 };

// "bool", "int32", "int64", "float32", "float64", "str", "datetime64".
std::string_view typestr(VexoType t);

// The numeric column types; BOOL counts, STR and DATETIME64 do not.
inline constexpr std::array<VexoType, 5> numeric_types = {VexoType::BOOL, VexoType::INT32, VexoType::INT64,
                                                          VexoType::FLOAT32, VexoType::FLOAT64};
// Membership in numeric_types.
bool is_numeric(VexoType t);
inline bool is_integer_type(VexoType t) {
  return t == VexoType::INT32 || t == VexoType::INT64;
}
inline bool is_float_type(VexoType t) {
  return t == VexoType::FLOAT32 || t == VexoType::FLOAT64;
}

// The kind of a column's values: what a parameter value is tested against
// and converted with.
enum class PyType : std::uint8_t { Bool, Int, Float, Str, Datetime };

// Int for INT32 and INT64, Float for FLOAT32 and FLOAT64, Str for STR, and a
// kind of its own for BOOL and DATETIME64.
PyType pytype(VexoType t);

// The kind's text form as messages print it: "<class 'float'>".
std::string_view pytype_text(PyType k);

// Whether `v` is a value of the kind, as an instance test: a truth value
// passes as an integer, an integer does not pass as a real.
bool is_instance(const Value& v, PyType k);

// `v` converted to the kind, as the kind's constructor converts it: int()
// truncates reals and parses texts, float() widens integers and parses texts,
// str() gives the plain text. A value the kind cannot take raises
// ValueError or TypeError.
Value convert(const Value& v, PyType k);

// The column type of a type designator: the type texts above, "int" (INT64),
// "float" (FLOAT64), "object" (STR) and the storage types' names ("bool8",
// "int8" .. "int64", "float32", "float64", "str32", "str64", "time64").
// KeyError naming the designator when there is none.
VexoType typemap(std::string_view designator);
VexoType typemap(framekit::SType stype);
// A VexoType maps to itself.
inline VexoType typemap(VexoType t) {
  return t;
}

// The protobuf enum value of a column type (vexopb::VexoType).
int proto_type(VexoType t);

}  // namespace vennelcore::vexo
