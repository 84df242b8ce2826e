#pragma once
// Fewer input features for a fit whose earlier attempts were lost to a dead
// worker: from the memory estimate and the retry count, a share of the
// training columns is given up and added to the drop list the callers carry
// from attempt to attempt, and every listed column leaves the training and
// validation frames.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::models {

// The largest feature count that fits in memory for a fit of these shapes
// and parameters. The memory estimate of the XGBoost family installs it; by
// default every training column fits.
using NfeaturesMaxFn = std::function<std::int64_t(const utils::DataShape& train_shape,
                                                  const std::optional<utils::DataShape>& valid_shape,
                                                  const Value& model_params)>;
// nullptr restores the default.
void set_nfeatures_max_estimator(NfeaturesMaxFn fn);

// Changes `X` and `valid_X` in place and extends `output_features_to_drop_more`
// with the newly chosen names; returns the distinct listed names that were
// training columns (the caller's list itself when the model's
// `reduce_features_if_should` is off or the setting `reduce_by_genes` is on).
std::vector<std::string> reduce_features_X(const MainModel& model, framekit::Frame& X,
                                           std::optional<framekit::Frame>& valid_X, const Value& model_params,
                                           std::int64_t reduce_count,
                                           std::vector<std::string>& output_features_to_drop_more,
                                           const logging::LoggerArg& logger);
// The same with the model's switch given as a flag.
std::vector<std::string> reduce_features_X(bool reduce_features_if_should, framekit::Frame& X,
                                           std::optional<framekit::Frame>& valid_X, const Value& model_params,
                                           std::int64_t reduce_count,
                                           std::vector<std::string>& output_features_to_drop_more,
                                           const logging::LoggerArg& logger);

// Installs the training helpers into the hooks of the XGBoost model (its
// library fit's feature reduction). Every program that fits models calls
// it once at start-up, after `register_xgboost_model`.
void install_training_hooks();

}  // namespace vennelcore::models
