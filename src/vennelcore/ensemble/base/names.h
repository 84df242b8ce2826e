#pragma once
// The names of every file the stacked ensemble hands between its fit, its
// worker tasks and its predictions. Each hand-off file lies directly in the
// working directory of the run-time context (the unfitted pipelines in its
// temporary directory) and is named by one of these prefixes or suffixes and
// a fresh random UUID, so that no two calls, and no two processes, share one.

#include <string>
#include <string_view>

namespace vennelcore::ensemble::names {

// Written by the stacked fit.
inline constexpr std::string_view kTrainFramePrefix = "Xfit_";      // the training frame
inline constexpr std::string_view kFoldFileSuffix = ".tmp.pickle";  // one per fold: uuid + suffix
inline constexpr std::string_view kModelFilePrefix = "smodel_";     // one per (fold, model)
inline constexpr std::string_view kPredsFilePrefix = "spreds_";     // one per (fold, model)
inline constexpr std::string_view kUnfittedPipePrefix = "unfitted_pipe_";
inline constexpr std::string_view kUnfittedPipeSuffix = ".tmp.pickle";

// Written by a base-learner task beside its predictions file.
inline constexpr std::string_view kImpSuffix = ".imp";
inline constexpr std::string_view kFeatSuffix = ".feat";
inline constexpr std::string_view kGlmCoefsSuffix = ".glmcoefs";
inline constexpr std::string_view kGlmScalersSuffix = ".glmscalers";
// The result file is the predictions path followed by the first ten
// characters of a fresh UUID.
inline constexpr std::size_t kResultSuffixLength = 10;

// Prediction with the fitted fold models.
inline constexpr std::string_view kPredictFramePrefix = "tX_path_";   // the frame to predict
inline constexpr std::string_view kCvPredsPrefix = "cvpreds_";        // one fold model's predictions
inline constexpr std::string_view kHoldoutPredsPrefix = "holdp_";     // the final pipeline's holdout

// The meta learner's fit in a worker: the unfitted learner, its inputs, and
// the fitted learner the worker writes beside the first ("%s": its clock in seconds).
inline constexpr std::string_view kMetaModelPrefix = "stackedmodel_";
inline constexpr std::string_view kMetaXPrefix = "stackedX_";
inline constexpr std::string_view kMetaYPrefix = "stackedy_";
inline constexpr std::string_view kMetaWPrefix = "stackedw_";
inline constexpr std::string_view kMetaFittedName = "stacked_ensemble_%s.fitted";

// The linear base models' coefficients and scalers, in the experiment's
// working directory (kept after the fit).
inline constexpr std::string_view kGlmArtefactTable = "ensemble_glm_coefs_scalers.tab.txt";
inline constexpr std::string_view kGlmArtefactJson = "ensemble_glm_coefs_scalers.json";

// A new name: `prefix` + uuid4 + `suffix`.
std::string fresh(std::string_view prefix, std::string_view suffix = "");

}  // namespace vennelcore::ensemble::names
