// The Python text form of a typed C++ value: a member `repr()` when it has
// one, else the repr of the `Value` it converts to; vectors print as lists.
#pragma once

#include <concepts>
#include <string>
#include <type_traits>
#include <vector>

#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"

namespace vennelcore::core {

namespace detail {
template <class T>
struct is_std_vector : std::false_type {};
template <class T, class A>
struct is_std_vector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class T>
std::string repr_of(const T& x) {
  if constexpr (requires {
                  { x.repr() } -> std::convertible_to<std::string>;
                }) {
    return x.repr();
  } else if constexpr (std::is_same_v<T, char>) {
    return py_repr_string(std::string(1, x));
  } else if constexpr (std::is_constructible_v<Value, const T&>) {
    return py_repr(Value(x));
  } else if constexpr (detail::is_std_vector<T>::value) {
    std::string out = "[";
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (i) out += ", ";
      out += repr_of(x[i]);
    }
    return out + "]";
  } else {
    static_assert(sizeof(T) == 0, "no text form for this type: give it a repr() member");
  }
}

}  // namespace vennelcore::core
