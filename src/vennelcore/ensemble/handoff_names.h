#pragma once
// The prefixes of the files the stacked ensemble hands to its workers. Each
// file is named by its prefix and a fresh UUID, lies directly in the
// working directory of the caller's context, and is removed by the call
// that created it.
#include <string_view>

namespace vennelcore::ensemble::handoff {

// Prediction: the rows, one file per fold model, one per task's output, and
// a fold model read back for its feature order.
inline constexpr std::string_view kPredictDataPrefix = "tX_path_";
inline constexpr std::string_view kFoldModelPrefix = "smodel_";
inline constexpr std::string_view kFoldPredsPrefix = "cvpreds_";
inline constexpr std::string_view kStitchModelPrefix = "smodel_";

// The meta learner's fit in a worker.
inline constexpr std::string_view kMetaModelPrefix = "stackedmodel_";
inline constexpr std::string_view kMetaXPrefix = "stackedX_";
inline constexpr std::string_view kMetaYPrefix = "stackedy_";
inline constexpr std::string_view kMetaWPrefix = "stackedw_";
// "stacked_ensemble_%s.fitted", %s the worker's clock in seconds.
inline constexpr std::string_view kMetaFittedName = "stacked_ensemble_%s.fitted";

// The meta learner's holdout predictions, written by the fit.
inline constexpr std::string_view kHoldoutPredsPrefix = "holdp_";

}  // namespace vennelcore::ensemble::handoff
