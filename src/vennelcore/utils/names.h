#pragma once
// Name conversions.
//
// Class-level properties (`is_enabled`, `pretty_name` of transformers and
// genes) need no helper here: they are static member functions, and where a
// caller holds an instance it reaches them through a virtual that forwards to
// the static one, so reading on a derived class or its instance evaluates the
// derived class's function at every call.

#include <string>
#include <string_view>

namespace vennelcore::utils {

// A lower-case underscore name from a CamelCase one: "getROCCurveData" ->
// "get_roc_curve_data", "XGBoostModel" -> "xg_boost_model". An underscore goes
// before every capital that starts a capitalised word (after any character
// but a line break), and between a lower-case letter or digit and a capital;
// then the whole text is lower-cased, letters outside ASCII included.
std::string camel_to_snake(std::string_view name);

}  // namespace vennelcore::utils
