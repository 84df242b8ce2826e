#pragma once
// The TOML text of one value, as the scoring pipeline's text form and its
// vocabulary entries write them:
//   "a\"b"  3  -0.25  1e-05  inf  nan  true  [1, "x"]  { a = 1, "b c" = 2 }
// Texts are basic strings (quotes, backslashes and control characters
// escaped, everything else kept as UTF-8); floats are the shortest text that
// reads back to the same double, with ".0" on whole numbers; lists and tuples
// are arrays, dicts inline tables (keys bare when TOML allows it). TOML has no
// null: None, a missing element of a map's table, is the empty inline table
// "{}" (no table element is a table). Bytes and objects are refused with a
// TypeError naming the value's type. Pure: safe to call from several threads
// at once.
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::core {

std::string tomlrepr(const Value& v);

// A TOML basic string holding `s`.
std::string toml_basic_string(std::string_view s);

}  // namespace vennelcore::core

namespace vennelcore {
using core::tomlrepr;
}  // namespace vennelcore
