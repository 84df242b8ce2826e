/*
 * Supplies the texts that the family's code raises, logs or adds to the process title. A text with
 * placeholders is filled by pyformat in the manner of Python's % operator, so the arguments at
 * each call must match it in number, order and type. As inline constants they are one object each
 * across all the sources that include them.
 */
#pragma once
// Fixed texts of the "lightgbm" model family, one literal each.

namespace vennelcore::models::lgb_messages {

// Parameter transcription.
inline constexpr const char* kObjectiveOrNumClasses = "objective or num_classes is needed.";
inline constexpr const char* kMustKnowClasses =
    "Must know the number of classes for multinomial classification.";
inline constexpr const char* kClassesInvalid = "self.classes invalid: %s";
inline constexpr const char* kDepthwiseNeedsLeaves =
    "max_leaves must be at least 1 for grow_policy depthwise, got %s";
// Takes the leaf count first and max_depth second: 1 and 3 give "num_leaves must be at least 2,
// got 1 (max_depth 3)".
inline constexpr const char* kTooFewLeaves = "num_leaves must be at least 2, got %s (max_depth %s)";
inline constexpr const char* kNotAParameterMap = "the LightGBM parameters must be a dict, not %s";

// Mapping onto the hist booster.
inline constexpr const char* kUnsupportedObjective =
    "objective %r is not supported by the lightgbm family; accepted: %s";
// %r prints the repr, so a metric given as a string appears in quotes and can be told from None or
// a number.
inline constexpr const char* kUnsupportedMetric =
    "metric %r is not supported by the lightgbm family; accepted: %s";

// Construction and the library.
inline constexpr const char* kImportTitleSuffix = "-import_lightgbm";
inline constexpr const char* kNeedLightgbmImported =
    "need lightgbm imported here for speed and sub-processes control";
inline constexpr const char* kNoModelBytes = "get_model has no self.model_bytes";
// The argument is the reason: from_bytes passes "no lightgbm envelope" for a wrong shape or kind,
// and "format 2", say, for a format number other than its own.
inline constexpr const char* kNotLightgbmBytes = "these bytes do not hold a lightgbm model: %s";
// CPU flag first, then GPU; both are booleans, so swapped arguments would go unnoticed.
inline constexpr const char* kBuildFlags = "got_cpu_lgb=%s got_gpu_lgb=%s";

// The training core.
inline constexpr const char* kFeaturesForModel = "Features for LightGBM model: %s";
inline constexpr const char* kFeatureCount = "Features for LightGBM model: %d columns";
inline constexpr const char* kTrialParams = "trial=%d/%d LightGBMModel self.params: %s";
inline constexpr const char* kTrialLightgbmParams = "trial=%d/%d LightGBMModel self.lightgbm_params: %s";
inline constexpr const char* kFailure = "LightGBM Failure: %s";
inline constexpr const char* kFailureShapes = "LightGBM Failure data: X %s y %s valid X %s valid y %s";
inline constexpr const char* kNoneNotIterable = "'NoneType' object is not iterable";
inline constexpr const char* kFaultInjection = "Fault injection %s=%s is on for this LightGBM fit";
inline constexpr const char* kPickleFilename = "pickle filename=%s";

// The fit from frames or files and the dispatch.
inline constexpr const char* kBeforeReadDataframe = "fit_lgb_from_dt_or_paths() before read_dataframe";
inline constexpr const char* kBeforeLoadObj = "fit_lgb_from_dt_or_paths() before load_obj";
inline constexpr const char* kBeforeLoadObjW = "fit_lgb_from_dt_or_paths() before load_obj on w";
inline constexpr const char* kNoEarlyStopping = "warning: not doing early stopping. n_estimators: %d";
inline constexpr const char* kFitDescription = "lgb_fit model";
// The 8 is part of the text and has to follow the number of entries in LgbFitResult's file form;
// only the received count is filled in.
inline constexpr const char* kFitResultFields = "not enough values to unpack (expected 8, got %d)";
inline constexpr const char* kFitTaskPaths = "the lightgbm fit task needs model_path, XX_path and y_path";

// The scoring-pipeline export.
inline constexpr const char* kVexoNoModel = "LightGBM Model not found!";

}  // namespace vennelcore::models::lgb_messages
