#pragma once
// The type check of dynamically typed arguments: it passes when the value is
// of one of the allowed kinds (None admits the empty value) and otherwise
// raises a TypeError naming the argument, the kinds allowed and the value.
// A truth value is not an integer here: True is refused where an integer is
// asked for.
#include <initializer_list>
#include <string_view>

#include "vennelcore/core/value.h"

namespace lumex::utils {

enum class ArgKind { None, Bool, Int, Float, Str, List, Dict };

void assert_is_type(const vennelcore::core::Value& value, std::string_view name,
                    std::initializer_list<ArgKind> allowed);

}  // namespace lumex::utils
