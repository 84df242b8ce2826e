#pragma once
// Natural order of names, as natsort's `natsorted` gives it with its default
// options: a name is first decomposed (Unicode NFD), then split into runs of
// text and numbers, always beginning with a text run (empty when the name
// begins with a number). A number is a run of decimal digits of any script,
// read as one unsigned integer, or a single other digit character (such as
// a superscript two). Names compare run by run, text by code point and
// numbers by value; a name whose runs all equal the first runs of a longer
// name comes first. So "t2" < "t10" and "10" < "a".
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::core {

// True when `a` comes strictly before `b`. Names whose keys are equal ("a1"
// and "a01") compare equal.
bool natural_less(std::string_view a, std::string_view b);

// Sorts stably: names with equal keys keep their order.
void natural_sort(std::vector<std::string>& names);

// The distinct names (first occurrence kept) in natural order.
std::vector<std::string> natural_unique(const std::vector<std::string>& names);

}  // namespace vennelcore::core
