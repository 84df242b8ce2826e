#pragma once
// Reader of Python literals, for settings and stored parameters written as
// Python text ("['a', 1]", "{'k': (1, 2.5)}", "b'..'"). It builds values only:
// names other than True/False/None, calls, operators (except a sign on a
// number), sets, comprehensions and f-strings are refused, nothing is run.

#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::core {

// Lists, tuples ("(1,)", "()", and a bare "1, 2"), dicts, ints (sign,
// underscores, 0x/0o/0b), floats ("1e-3", ".5", "1."), strings in either
// quote style, triple-quoted, with prefixes r/b/u and escapes, adjacent
// strings joined, True/False/None, comments and newlines. A ValueError-kind
// error names the line, column and what was found.
Value parse_py_literal(std::string_view text);

}  // namespace vennelcore::core

namespace vennelcore {
using core::parse_py_literal;
}  // namespace vennelcore
