#pragma once
// What the report says of the XGBoost library in use: its version, and the
// named arguments of the scikit-learn style classifier our estimator takes
// (params.h gives their defaults).
#include <span>
#include <string>
#include <string_view>

namespace vennelcore::models {

// "1.7.4": the version of the loaded library.
std::string xgboost_version();

// The classifier's named arguments: its own two, then the base arguments.
std::span<const std::string_view> xgb_classifier_arg_names();

}  // namespace vennelcore::models
