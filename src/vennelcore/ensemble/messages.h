#pragma once
// Fixed texts of the stacked ensemble and its meta learners.
#include <string_view>

namespace vennelcore::ensemble::msg {

// The average meta learner.
inline constexpr std::string_view kAverageNeedsClasses = "AverageModel needs num_classes to predict";

// Fold-model prediction.
inline constexpr std::string_view kNeedsContext = "stacked prediction needs a run-time context";
inline constexpr std::string_view kNeedsRows = "stacked prediction needs rows to predict";
inline constexpr std::string_view kTaskPathsText = "X_path, model_path and preds_path must be text";
inline constexpr std::string_view kTaskThreads = "framekit uses %d threads in make_holdout_preds_subprocess";
inline constexpr std::string_view kTaskLoadTime = "TIMING loading subprocess input data (model) took %.5g secs";
inline constexpr std::string_view kTaskPredictTime = "TIMING subprocess %s predict took %.5g secs";
inline constexpr std::string_view kTaskSaveTime =
    "TIMING saving subprocess output data (preds=%s on model=%s) took %.5g secs";
inline constexpr std::string_view kContribWidth = "expected %d pred_contribs, but got %d";
inline constexpr std::string_view kBinaryColumns = "a two-class prediction of shape %s has no second column";
inline constexpr std::string_view kBlockShape = "a prediction of shape %s does not fit one column";
inline constexpr std::string_view kTargetInRows = "the rows to predict hold the target column %s";
inline constexpr std::string_view kPoolWithoutWorkers = "pool %s has tasks but no workers";
inline constexpr std::string_view kNoFoldModelBytes = "a fold model has no stored bytes";
inline constexpr std::string_view kNoFoldPreds = "no predictions of fold model %s";

}  // namespace vennelcore::ensemble::msg
