#pragma once
// Python's repr() of a text, as messages show a value: the quotes Python
// chooses, backslash escapes for the quote, the backslash, tabs and line
// ends, \xNN, \uNNNN or \UNNNNNNNN for any other character that is not
// printable (a NUL byte among them), printable non-ASCII kept as UTF-8, and
// a byte that is not UTF-8 as \udcNN.
#include <string>
#include <string_view>

namespace framekit {

std::string py_repr_str(std::string_view s);

}  // namespace framekit
