#pragma once
// Small shared vocabulary of the parameter policy and the availability
// rules: knobs that may be missing, frame shapes, Python's min/max on
// values that keep their number kind, and settings read as maps.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::models {

// A knob (accuracy, time tolerance, interpretability): an integer or no value.
using Knob = std::optional<std::int64_t>;
// (rows, columns) of a frame, or no value when the frame is missing.
using Shape = std::optional<utils::DataShape>;

// The knob's value for a comparison `op` ("<=", ">=", ...); a missing knob
// fails as the comparison with no value would (TypeError).
std::int64_t knob(const Knob& k, std::string_view op);

// rows x columns, saturated at the int64 range rather than wrapping.
std::int64_t cells(const utils::DataShape& shape);

// Python's min(a, b) and max(a, b): the first unless the second is strictly
// smaller (larger), so the kind of the winner is kept.
Value py_min(const Value& a, const Value& b);
Value py_max(const Value& a, const Value& b);

// A setting, read afresh.
Value setting(std::string_view key);
// The deepest tree a parameter draw may give a model of the map `params`:
// max_max_depth, and no more than max_max_depth_multiclass when its
// "num_classes" is above 2 (each round of such a fit grows a tree per class).
Value max_depth_bound(const Value& params);
// A setting that holds a map; text in literal form is parsed. AssertionError
// (without a message, as a dict merge would) when it is no map. Its values
// are taken as they stand.
Value dict_setting(std::string_view key);

// 2 ** depth as an integer (truncated for a fractional or huge power).
std::int64_t pow2(const Value& depth);

// Python's int() of a number: the fraction cut off; OverflowError for a
// number that is not finite.
Value py_int(const Value& v);
// Python's 2 ** v: an int for a non-negative int below 63, a float otherwise.
Value py_pow2(const Value& v);

}  // namespace vennelcore::models
