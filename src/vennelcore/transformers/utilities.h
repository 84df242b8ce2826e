#pragma once
// Small helpers the transformers share: the drop-list name rule and three
// value utilities of the transformer module.
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

// Each name without its leading gene id: split at every "_", drop the first
// piece, join the rest with "_" again. A name without "_" becomes "".
std::vector<std::string> strip_geneid(const std::vector<std::string>& features);

// `y` with every element below `min_val` raised to it. NaN stays NaN; there
// is no upper bound.
std::vector<double> left_clip(const std::vector<double>& y, double min_val);

// A list gives a tuple of its elements; a tuple is returned as it is; any
// other value (text included) a one-element tuple of it.
core::Value get_tuple(const core::Value& x);

// True for values that can be iterated and are not text: lists, tuples,
// dicts, bytes.
bool iterable_not_string(const core::Value& x);

// The names held by a list value; `what` names the argument in the
// AssertionError for anything else (a tuple, text, a non-text element).
std::vector<std::string> list_of_strings(const core::Value& v, std::string_view what);

}  // namespace vennelcore::transformers
