/*
 * Translates between column types, value kinds, type designators, storage types and protobuf enum
 * values, and tests or converts single parameter values. A column type leads to its kind through
 * `pytype`, and the kind then selects the test in `is_instance` or the conversion in `convert`.
 * `convert` passes numbers and texts on to `to_int` and `to_float`, whose error texts follow
 * Python's. The functions keep no state between calls.
 */
#include "vennelcore/vexo/base/types.h"

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

std::string_view typestr(VexoType t) {
  // The switch names all the enumerators and has no default, so a compiler can warn when a new one
  // is left out. The return after it is reached only by a value outside the enum.
  switch (t) {
    case VexoType::BOOL: return "bool";
    case VexoType::INT32: return "int32";
    case VexoType::INT64: return "int64";
    case VexoType::FLOAT32: return "float32";
    case VexoType::FLOAT64: return "float64";
    case VexoType::STR: return "str";
    case VexoType::DATETIME64: return "datetime64";
  }
  return "?";
}

// Must list the same types as the `numeric_types` array in the header; a new numeric type has to
// be added to both.
bool is_numeric(VexoType t) {
  return t == VexoType::BOOL || t == VexoType::INT32 || t == VexoType::INT64 || t == VexoType::FLOAT32 ||
         t == VexoType::FLOAT64;
}

PyType pytype(VexoType t) {
  switch (t) {
    case VexoType::BOOL: return PyType::Bool;
    case VexoType::INT32:
    // Both integer widths share one kind, so a test against the kind says nothing about whether a
    // value fits in 32 bits.
    case VexoType::INT64: return PyType::Int;
    case VexoType::FLOAT32:
    case VexoType::FLOAT64: return PyType::Float;
    case VexoType::STR: return PyType::Str;
    case VexoType::DATETIME64: return PyType::Datetime;
  }
  return PyType::Str;
}

std::string_view pytype_text(PyType k) {
  switch (k) {
    case PyType::Bool: return "<class 'numpy.bool_'>";
    case PyType::Int: return "<class 'int'>";
    case PyType::Float: return "<class 'float'>";
    case PyType::Str: return "<class 'str'>";
    case PyType::Datetime: return "<class 'numpy.datetime64'>";
  }
  return "?";
}

bool is_instance(const Value& v, PyType k) {
  switch (k) {
    case PyType::Bool: return v.is_bool();
    case PyType::Int: return v.is_integral();
    case PyType::Float: return v.is_double();
    case PyType::Str: return v.is_string();
    // No value passes as a datetime, and `convert` refuses that kind too.
    case PyType::Datetime: return false;
  }
  return false;
}

namespace {

// Being marked noreturn lets `to_int` and `to_float` end in this call without a return after it.
[[noreturn]] void cannot_convert(const Value& v, std::string_view kind) {
  throw TypeError(pyformat("%s() argument must be a string or a real number, not '%s'", std::string(kind),
                           v.type_name()));
}

Value to_int(const Value& v) {
  if (v.is_integral()) return Value(v.as_int());
  if (v.is_double()) {
    double d = v.as_double();
    // NaN needs a test of its own: both range comparisons below are false for it, so it would slip
    // through to the cast, which is undefined for such a value.
    if (std::isnan(d)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(d)) throw OverflowError("cannot convert float infinity to integer");
    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    double t = std::trunc(d);
    // The bounds are -2^63 and 2^63, both exact as doubles. The lower one fits in int64 and is let
    // in; the upper one is one past the largest int64 and is shut out.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
      throw OverflowError("Python int too large to convert to C long");
    return Value(static_cast<std::int64_t>(t));
  }
  if (v.is_string()) {
    const std::string& s = v.as_string();
    std::size_t b = s.find_first_not_of(" \t\n\r\f\v"), e = s.find_last_not_of(" \t\n\r\f\v");
    // A text that is empty or all blanks has no first character to find, which gives an empty body
    // and then the ValueError below. " -42 " becomes "-42".
    std::string body = b == std::string::npos ? "" : s.substr(b, e - b + 1);
    std::size_t i = (!body.empty() && (body[0] == '+' || body[0] == '-')) ? 1 : 0;
    // Requires at least one character after the optional sign, so "+" alone fails.
    bool ok = i < body.size();
    // Tests all the characters because `stoll` stops quietly at the first one it cannot use and
    // would read "12abc" as 12.
    for (std::size_t k = i; k < body.size(); ++k) ok = ok && body[k] >= '0' && body[k] <= '9';
    if (!ok) throw ValueError("invalid literal for int() with base 10: " + py_repr(v));
    try {
      // The body is known to be a sign and digits by now, so range is the only failure left:
      // "9223372036854775808" is one too large and ends in the OverflowError.
      return Value(static_cast<std::int64_t>(std::stoll(body)));
    } catch (const std::out_of_range&) {
      throw OverflowError("Python int too large to convert to C long");
    }
  }
  cannot_convert(v, "int");
}

Value to_float(const Value& v) {
  if (v.is_number()) return Value(v.as_double());
  if (v.is_string()) {
    const std::string& s = v.as_string();
    std::size_t b = s.find_first_not_of(" \t\n\r\f\v"), e = s.find_last_not_of(" \t\n\r\f\v");
    std::string body = b == std::string::npos ? "" : s.substr(b, e - b + 1);
    std::size_t used = 0;
    double d = 0;
    try {
      d = std::stod(body, &used);
    } catch (const std::out_of_range&) {
      used = 0;
    } catch (const std::invalid_argument&) {
      used = 0;
    }
    // `stod` accepts a numeric start, so the count it used must cover the whole body: "1.5x" uses
    // 3 of 4 characters and is refused. The empty test is separate because there 0 used equals a
    // size of 0.
    if (body.empty() || used != body.size()) throw ValueError("could not convert string to float: " + py_repr(v));
    return Value(d);
  }
  cannot_convert(v, "float");
}

}  // namespace

Value convert(const Value& v, PyType k) {
  switch (k) {
    case PyType::Bool: return Value(v.truthy());
    case PyType::Int: return to_int(v);
    case PyType::Float: return to_float(v);
    case PyType::Str: return Value(py_str(v));
    // Leaves the switch for the throw below, whatever the value is.
    case PyType::Datetime: break;
  }
  throw TypeError("Could not convert object to NumPy datetime");
}

VexoType typemap(std::string_view d) {
  struct Row {
    std::string_view key;
    VexoType type;
  };
  // Matching is exact, case included. "int8" and "int16" widen to INT32, the narrowest integer
  // column type, while plain "int" is INT64. The keys are all different, so the order of the rows
  // does not matter.
  static constexpr Row kRows[] = {
      {.key = "bool", .type = VexoType::BOOL},          {.key = "bool8", .type = VexoType::BOOL},
      {.key = "int", .type = VexoType::INT64},          {.key = "int8", .type = VexoType::INT32},
      {.key = "int16", .type = VexoType::INT32},        {.key = "int32", .type = VexoType::INT32},
      {.key = "int64", .type = VexoType::INT64},        {.key = "float", .type = VexoType::FLOAT64},
      {.key = "float32", .type = VexoType::FLOAT32},    {.key = "float64", .type = VexoType::FLOAT64},
      {.key = "str", .type = VexoType::STR},            {.key = "object", .type = VexoType::STR},
      {.key = "str32", .type = VexoType::STR},          {.key = "str64", .type = VexoType::STR},
      {.key = "datetime64", .type = VexoType::DATETIME64}, {.key = "time64", .type = VexoType::DATETIME64},
  };
  for (const auto& r : kRows)
    if (r.key == d) return r.type;
  throw KeyError(std::string(d));
}

// Groups the storage types as the text table above does; a change to one mapping belongs in the
// other as well, or a type and its name would give different columns.
VexoType typemap(framekit::SType s) {
  switch (s) {
    case framekit::SType::bool8: return VexoType::BOOL;
    case framekit::SType::int8:
    case framekit::SType::int16:
    case framekit::SType::int32: return VexoType::INT32;
    case framekit::SType::int64: return VexoType::INT64;
    case framekit::SType::float32: return VexoType::FLOAT32;
    case framekit::SType::float64: return VexoType::FLOAT64;
    case framekit::SType::str32:
    case framekit::SType::str64: return VexoType::STR;
    case framekit::SType::time64: return VexoType::DATETIME64;
  }
  throw KeyError::with_key_repr("<stype>");
}

// Maps by name instead of casting, so the order of `VexoType`, which width comparisons depend on,
// need not agree with the protobuf numbering.
int proto_type(VexoType t) {
  switch (t) {
    case VexoType::BOOL: return vexopb::BOOL;
    case VexoType::INT32: return vexopb::INT32;
    case VexoType::INT64: return vexopb::INT64;
    case VexoType::FLOAT32: return vexopb::FLOAT32;
    case VexoType::FLOAT64: return vexopb::FLOAT64;
    case VexoType::STR: return vexopb::STR;
    case VexoType::DATETIME64: return vexopb::DATETIME64;
  }
  return vexopb::VEXO_TYPE_UNSPECIFIED;
}

}  // namespace vennelcore::vexo
