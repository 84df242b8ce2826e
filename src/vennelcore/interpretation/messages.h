#pragma once
// Fixed texts of the interpretation client and driver.
#include <string_view>

namespace vennelcore::interpretation::msg {

// Backend requests.
inline constexpr std::string_view kRequestStatus = "Qiro-3 request {} {} failed with HTTP status {}: {}";
inline constexpr std::string_view kNoAnswer = "Qiro-3 backend at {} did not answer {} {}: {}";
inline constexpr std::string_view kNotJson = "Qiro-3 reply to {} {} is not JSON: {}";
inline constexpr std::string_view kMissingField = "Qiro-3 reply to {} lacks the field \"{}\"";
inline constexpr std::string_view kJobTimeout = "Qiro-3 job {} did not end within {} seconds";
inline constexpr std::string_view kJobFailed = "Job failed: ";
inline constexpr std::string_view kBackendStart = "Cannot start the interpretation backend {}: {}";
inline constexpr std::string_view kJobCancelled = "Qiro-3 Job cancelled. LUMEX Terminating.";
inline constexpr std::string_view kInterpretCancelled = "Qiro-3 Interpret job cancelled. LUMEX Terminating.";

// Import and training.
inline constexpr std::string_view kNoFileNoFrame = "File path and frame key argument missing";
inline constexpr std::string_view kNoTrainingColumns =
    "Not enough valid training columns found in dataset. There might be only a single string column and LUMEX is not available for NLP text models yet.";
inline constexpr std::string_view kTargetMean = "Target mean: {} balancing classes...";
inline constexpr std::string_view kNonCategoricalCluster = "ERROR: Cannot manually cluster on a non categorical column";

// Interpretation job tracking.
inline constexpr std::string_view kLumexPercent = "LUMEX is {:.0f}% done...";
inline constexpr std::string_view kLumexFinishing = "LUMEX is finishing up...";
inline constexpr std::string_view kCancelling = "Canceling LUMEX Job...";
inline constexpr std::string_view kStoppingJobs = "Stopping Qiro-3 jobs...";
inline constexpr std::string_view kJobStatus = "Qiro-3 job status: ";
inline constexpr std::string_view kStoppingInterpret = "Stopping Interpret job...";
inline constexpr std::string_view kInterpretStopped = "Qiro-3 Interpret job stopped...";
inline constexpr std::string_view kNotEnoughDataMarker = "Not enough data to create";
inline constexpr std::string_view kNotEnoughData = "Not enough data to create nfold CV for LUMEX";
inline constexpr std::string_view kZeroModelsMarker = "Zero models produced in k-LIME grid search!";
inline constexpr std::string_view kZeroModels = "Zero k-LIME models produced in LUMEX";

// Input checks of a run.
inline constexpr std::string_view kWeightString = "Weight column cannot be a string type for surrogate DRF model";
inline constexpr std::string_view kCheckingVariance = "Checking variance of prediction column for surrogate DRF model...";
inline constexpr std::string_view kVarianceBefore = "Variance of prediction column before sending to DRF model: {}";
inline constexpr std::string_view kConstantPrediction =
    "Cannot run LUMEX on constant prediction column. Prediction column variance is: ";
inline constexpr std::string_view kCheckingWeight = "Checking if weight + response column create constant target...";
inline constexpr std::string_view kWeightConstant =
    "Weight column and response column creates constant target. Cannot proceed with surrogate DRF model.";
inline constexpr std::string_view kBinningFailed = "Quantile binning failed. Continuing without new features...";

// Result frames.
inline constexpr std::string_view kPreparingFiles = "Preparing Framekit files for LUMEX...";
inline constexpr std::string_view kWritingFiles = "Writing out FrameKit files for LUMEX...";
inline constexpr std::string_view kSortingAggregated = "Sorting Aggregrated Frame for LUMEX...";
inline constexpr std::string_view kKlimeMissing = "The interpretation job wrote no K-LIME frame; missing result frames: {}";

}  // namespace vennelcore::interpretation::msg
