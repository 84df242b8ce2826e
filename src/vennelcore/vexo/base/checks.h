#pragma once
// The small helpers the ops' checks are written with.
//
//   check(n == 1);                        // AssertionError with no text
//   check(ok, kInvalidType, {type});      // AssertionError with the filled message
//   Value op = take(params, "op");        // KeyError 'op' when absent
//
// Checks are always on. The value tests follow Python's: a truth value
// counts as an integer, an integer is not a real, a list is not a tuple.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::vexo {

// AssertionError with no text unless `ok`.
void check(bool ok);
// AssertionError with `message` unless `ok`.
void check(bool ok, std::string_view message);
// AssertionError with pyformat(format, args) unless `ok`; the text is built only on failure.
void check(bool ok, std::string_view format, std::initializer_list<Value> args);

// Removes `key` from `params` and returns its value; KeyError naming the key when absent.
Value take(ValueMap& params, std::string_view key);
// Removes `key` when present; none when absent.
Value take_or_none(ValueMap& params, std::string_view key);

// The value under `key` of an op's kept parameters, none when absent.
const Value& param(const ValueMap& params, std::string_view key);

// Python's isinstance(v, int): integers and truth values.
inline bool is_int(const Value& v) {
  return v.is_integral();
}
// A real number (not an integer, not a truth value).
inline bool is_float(const Value& v) {
  return v.is_double();
}
// An integer, a truth value or a real.
inline bool is_number(const Value& v) {
  return v.is_number();
}
// A number that is not a truth value.
inline bool is_plain_number(const Value& v) {
  return v.is_int() || v.is_double();
}

// A value bound for an integer field of a record: an integer, or a real
// with an integral value, within the field's range. TypeError for anything
// else (a fraction, a text), ValueError for a value out of range.
std::int32_t int32_field(const Value& v);
std::int64_t int64_field(const Value& v);
// A number bound for a real field; TypeError for anything else.
double float_field(const Value& v);

}  // namespace vennelcore::vexo
