#pragma once
// Fixed texts of the models module, one literal each, so that a search for a
// message finds it here.

namespace vennelcore::models::messages {

// Default parameters of a family the policy does not know (%s: family, class count).
inline constexpr const char* kUnsupportedBooster = "Unsupported booster: %s for num_classes: %s";
// The GPU count of a family outside the seven (%s: family, the seven).
inline constexpr const char* kBoosterNotAllowed = "booster=%s not in allowed_boosters=%s";

// Report lines of the allowed-model list.
inline constexpr const char* kDisablingXgboost =
    "Disabling XGBoost Models due to data size (set by xgboost_threshold_data_size_large)";
inline constexpr const char* kDisablingRulefit =
    "Disabling Rulefit Models due to data size (set by rulefit_threshold_data_size_large)";

// Debug lines of the tree-shape mutation.
inline constexpr const char* kPerturbDepth = "MUTATE: perturb_xgb_depth: %s[%s -> %s]";
inline constexpr const char* kPerturbGrowPolicy =
    "MUTATE: perturb_xgb: switched grow_policy %s -> %s max_depth=%d max_leaves=%d";
inline constexpr const char* kPerturbBoostingType =
    "MUTATE: perturb_xgb: switched boosting_type %s -> %s max_depth=%d max_leaves=%d";
inline constexpr const char* kPerturbTakeOver = "MUTATE: perturb_xgb: %s[%s -> %s]";

// Comparisons with a knob or a number that was not given.
inline constexpr const char* kNoneCompare = "'%s' not supported between instances of 'NoneType' and 'int'";
inline constexpr const char* kNotSubscriptable = "'NoneType' object is not subscriptable";
inline constexpr const char* kFloatDivisionByZero = "float division by zero";
inline constexpr const char* kNoneNoGet = "'NoneType' object has no attribute 'get'";
inline constexpr const char* kCandidatesNotList = "candidates of %s must be a list, not %s";
inline constexpr const char* kVariableParamNotMap = "variable_param must be a dict, not %s";
inline constexpr const char* kSettingNotMap = "setting %s must be a dict";

}  // namespace vennelcore::models::messages
