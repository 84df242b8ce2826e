#pragma once
// Python's text forms of values. Stored files, cache keys and messages that
// peers read depend on these being exactly what Python 3 prints, so every
// place that turns a Value into text goes through here.

#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::core {

// repr(v): 'a', 1, 1.0, True, None, b'..', ['a', 1], ('done',), {'a': 1}.
std::string py_repr(const Value& v);
// str(v): a string is itself, a float its repr, containers their repr.
std::string py_str(const Value& v);
// repr of a str: quotes chosen as Python does, control characters escaped,
// printable non-ASCII kept as UTF-8.
std::string py_repr_string(std::string_view s);
// repr of bytes: b'..' with \xNN for non-printable bytes.
std::string py_repr_bytes(std::string_view b);
// repr of a float: shortest round-trip digits, '.0' on whole numbers,
// exponent form below 1e-4 and from 1e16 ('1e-05', '1e+16'), inf, -inf, nan.
std::string py_float_repr(double d);
// str of an int.
std::string py_int_repr(std::int64_t i);
// str of a bool: True / False.
inline std::string py_bool_repr(bool b) {
  return b ? "True" : "False";
}

}  // namespace vennelcore::core

namespace vennelcore {
using core::py_equal;
using core::py_float_repr;
using core::py_repr;
using core::py_repr_string;
using core::py_str;
}  // namespace vennelcore
