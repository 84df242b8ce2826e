#pragma once
// Fixed texts of the model diagnostics and the overflow check.
#include <string_view>

namespace vennelcore::experiment::diag_msg {

// Overflow check.
inline constexpr std::string_view kBadJobs = "n_jobs must be at least 1, got {}";

// Driver.
inline constexpr std::string_view kNoPredictions = "Path to predictions csv does not exist";
inline constexpr std::string_view kPredictionsOutside =
    "Path to predictions csv lies outside the data directory: {}";
inline constexpr std::string_view kNoTarget =
    "Provided dataset does not contain the target column (or target column contains missing values). Diagnostic cannot be computed.";
inline constexpr std::string_view kNoLabels = "Classification problems require labels";
inline constexpr std::string_view kLabelsNoLength = "object of type '{}' has no len()";
inline constexpr std::string_view kBadLabel = "class labels must be numbers or texts, got {}";
inline constexpr std::string_view kMixedLabels = "class labels mix numbers and texts: {}";
inline constexpr std::string_view kDroppedRows =
    "Dropped %d rows (out of %d rows) with unseen class labels from the provided test dataset.";
inline constexpr std::string_view kNoRowLeft =
    "No row of the provided test dataset is left to compute the diagnostic from: none of its {} rows has an \"Actual\" value among the labels {}";
inline constexpr std::string_view kTwoLabelColumns =
    "Predictions for two labels need a score column for each label before \"Actual\" ({}), but the file has the columns {}";
inline constexpr std::string_view kRegressionColumns =
    "Predictions of a regression need a prediction column and an \"Actual\" column, but the file has the columns {}";
inline constexpr std::string_view kNonNumericColumn = "Column {} of the predictions file is not numeric";

// Curves.
inline constexpr std::string_view kRocLog = "Retrieving ROC for diagnostics";
inline constexpr std::string_view kGainsLog = "Retrieving cumulative gains for diagnostics";
inline constexpr std::string_view kActVsPredLog = "Computing actual vs predicted";
inline constexpr std::string_view kActVsPredProgress = "Computing actuals vs predicted";

// Residuals.
inline constexpr std::string_view kResidualPlot = "Generating residuals plot";
inline constexpr std::string_view kResidualHist = "Generating residuals histogram";
inline constexpr std::string_view kLoessFailed = "Loess regression for residuals failed: %s.";
inline constexpr std::string_view kNoResiduals =
    "Residuals of the predictions have no value (no rows, or only missing predictions or actual values): the residual histogram cannot be computed";
inline constexpr std::string_view kInfiniteResiduals =
    "Residuals of the predictions are not finite (largest magnitude {}): the residual histogram cannot be computed";

// Scores.
inline constexpr std::string_view kScoresStart = "Computing scores on provided dataset";
inline constexpr std::string_view kScoresDone = "Prediction scores computation has finished";
inline constexpr std::string_view kScoreProgress = "Computing {} score";

}  // namespace vennelcore::experiment::diag_msg

namespace vennelcore::experiment::diag_msg {

inline constexpr std::string_view kTextColumn = "cumsum_overflow needs numeric values, got a column of {}";

}  // namespace vennelcore::experiment::diag_msg
