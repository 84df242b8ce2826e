/*
 * Reports the XGBoost version and the names of the classifier arguments. The version is asked of
 * the loaded library at run time, while the names are a constant table that does not follow a
 * change of library.
 */
#include "vennelcore/models/xgboost/library_info.h"

#include <xgboost/c_api.h>

namespace vennelcore::models {

namespace {

// After the first two entries the names are in alphabetical order.
constexpr std::string_view kClassifierArgs[] = {
    "objective",
    "use_label_encoder",
    "base_score",
    "booster",
    "callbacks",
    "colsample_bylevel",
    "colsample_bynode",
    "colsample_bytree",
    "early_stopping_rounds",
    "enable_categorical",
    "eval_metric",
    "feature_types",
    "gamma",
    "gpu_id",
    "grow_policy",
    "importance_type",
    "interaction_constraints",
    "learning_rate",
    "max_bin",
    "max_cat_threshold",
    "max_cat_to_onehot",
    "max_delta_step",
    "max_depth",
    "max_leaves",
    "min_child_weight",
    "missing",
    "monotone_constraints",
    "n_estimators",
    "n_jobs",
    "num_parallel_tree",
    "predictor",
    "random_state",
    "reg_alpha",
    "reg_lambda",
    "sampling_method",
    "scale_pos_weight",
    "subsample",
    "tree_method",
    "validate_parameters",
    "verbosity",
};

}  // namespace

std::string xgboost_version() {
  int major = 0, minor = 0, patch = 0;
  XGBoostVersion(&major, &minor, &patch);
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The span points at the static table, so it stays valid for the whole run and nothing is copied.
std::span<const std::string_view> xgb_classifier_arg_names() {
  return kClassifierArgs;
}

}  // namespace vennelcore::models
