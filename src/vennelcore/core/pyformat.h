#pragma once
// Python's printf-style `%` operator on strings, for the messages, keys and
// file contents the system builds with it:
//   pyformat("%s took %5.2f s (%r)", name, secs, key)
// Conversions s r a d i u f F e E g G x X o c %, flags "-+ 0#", width,
// precision, and "%(name)s" with a dict argument. Errors are Python's.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::core {

// `format % rhs` exactly as Python evaluates it: a tuple gives the arguments,
// a dict serves "%(name)s" keys, anything else is the one argument.
std::string pyformat(std::string_view format, const Value& rhs);

// `format % tuple(args)`.
std::string pyformat(std::string_view format, const std::vector<Value>& args);

namespace detail {
template <class... Args>
struct IsSingleValueArg : std::false_type {};
template <class A>
struct IsSingleValueArg<A> : std::bool_constant<std::is_same_v<std::remove_cvref_t<A>, Value> ||
                                                std::is_same_v<std::remove_cvref_t<A>, std::vector<Value>>> {
};
}  // namespace detail

// `format % (a, b, ...)`: each argument is one value, whatever its kind (a
// single Value or vector of Values goes to the overloads above).
template <class... Args>
requires(!detail::IsSingleValueArg<Args...>::value) std::string
    pyformat(std::string_view format, Args&&... args) {
  return pyformat(format, std::vector<Value>{Value(std::forward<Args>(args))...});
}

}  // namespace vennelcore::core

namespace vennelcore {
using core::pyformat;
}  // namespace vennelcore
