/*
 * Holds the wording that the XGBoost model code throws, asserts on, logs or puts into process
 * titles. Texts with placeholders are templates: the caller passes them to a formatter such as
 * pyformat with one value per placeholder, in the order they stand in the text, so adding or
 * reordering one here means changing the calls that use it. The others go out as they are. As
 * inline constexpr objects, the constants are shared by the sources that include them and need no
 * separate definition.
 */
#pragma once
// Fixed texts of the XGBoost model family, one literal each.

namespace vennelcore::models::xgb_messages {

// Construction and parameter transcription.
inline constexpr const char* kObjectiveOrNumClasses = "objective or num_classes is needed.";
// Thrown by transcribe_params when no class count was given and the objective contains neither
// "linear" nor "binary", so "multi:softprob" without num_classes ends here.
inline constexpr const char* kMustKnowClasses =
    "Must know the number of classes for multinomial classification.";
// Asserted by check_consistency for gbtree and dart when max_depth and max_leaves are both present
// and neither is above 0, which would leave the tree without a size limit.
inline constexpr const char* kCantBothBeZero = "can't both be 0";
inline constexpr const char* kNeedXgboostImported =
    "need xgboost imported here for speed and sub-processes control";
// Added to the process title only for the length of the library load; load_library_where_allowed
// then puts the old title back.
inline constexpr const char* kImportTitleSuffix = "-import_xgboost";

// The fit entry and its two paths.
inline constexpr const char* kNoEarlyStopping = "warning: not doing early stopping. n_estimators: %d";
inline constexpr const char* kNotGoingIntoSubprocess = "%s: Not Going into subprocess";
inline constexpr const char* kGoingIntoSubprocess = "%s: Going into subprocess";
inline constexpr const char* kEarlyStoppingEnabled = "early stopping (based on holdout scoring) is enabled";
inline constexpr const char* kFitSubTitle = "-%s-fit-sub";
inline constexpr const char* kFitSubDoneTitle = "-%s-fit-sub-done";
inline constexpr const char* kFitDescription = "%s_fit model";
// Takes its two values through brace placeholders, unlike the percent ones around it, so it needs
// a brace-style formatter.
inline constexpr const char* kFitRecordFailed = "could not record the fit in {}: {}";
inline constexpr const char* kUnseenLabel = "y contains previously unseen labels: %s";
inline constexpr const char* kTextTargetNoLabels = "%s has a text target but no labels";
// Raised by from_value for a short result. A value that is not a sequence counts as length 0 and
// so reads "got 0".
inline constexpr const char* kFitResultFields = "not enough values to unpack (expected 7, got %d)";
inline constexpr const char* kFitResultTooMany = "too many values to unpack (expected 7)";
inline constexpr const char* kDivisionByZero = "division by zero";

// The fit routine.
inline constexpr const char* kStartFit = "Start fit_xgb_from_dt_or_paths()";
inline constexpr const char* kBeforeReadDataframe = "fit_xgb_from_dt_or_paths() before read_dataframe";
inline constexpr const char* kBeforeLoadObj = "fit_xgb_from_dt_or_paths() before load_obj";
inline constexpr const char* kDataShape = "data shape: %s";
inline constexpr const char* kBeforeEvalSetAssign = "fit_xgb_from_dt_or_paths() before eval_set assign";
inline constexpr const char* kEvalSetNotNone = "eval_set not None";
inline constexpr const char* kPassEarlyStoppingRounds =
    "please pass early_stopping_rounds to constructor of model, since a validation set is given";
inline constexpr const char* kBeforeLoadObjW = "fit_xgb_from_dt_or_paths() before load_obj on w";
// %.5g keeps five significant digits, not five decimals: 12.345678 seconds prints as 12.346 and
// 0.00012345678 as 0.00012346.
inline constexpr const char* kTimingLoading = "TIMING loading subprocess input data (X, y) took %.5g secs";
inline constexpr const char* kDepthZeroDepthwise = "max_depth cannot be 0 for grow_policy depthwise";
inline constexpr const char* kDepthLeavesBothZero = "max_depth and max_leaves can't both be 0";
inline constexpr const char* kBeforeModelAssign = "fit_xgb_from_dt_or_paths() before model assign";
inline constexpr const char* kTrainYRange = "train_y in %s...%s";
inline constexpr const char* kSingleClassText = "the dataset only contains pos or neg samples";
inline constexpr const char* kOverridingAuc = "Overriding AUC with logloss for this fit due to error above.";
inline constexpr const char* kTimingFit = "TIMING subprocess fit took %.5g secs";
inline constexpr const char* kOptimalTrees = "Optimal number of trees: %d and iterations: %d";
inline constexpr const char* kTimingSaving = "TIMING saving subprocess output data (model) took %.5g secs";

// The library fit.
inline constexpr const char* kNoFeatures = "No features in X when calling xgboost_model_fit()";
inline constexpr const char* kNoFeaturesTree =
    "No features in X when calling xgboost_model_fit() gbtree/dart";
// %s rather than %d, because the rejected value may be None, which has no integer form to print.
inline constexpr const char* kBadNEstimators = "n_estimators cannot be missing or None or 0: %s";
inline constexpr const char* kFeaturesForModel = "Features for XGBoost model: %s";
inline constexpr const char* kParamsForModel = "Params for XGBoost model: model=%s params=%s";
inline constexpr const char* kFitColNamesMismatch = "fit col names mismatch: %s %s %s %s";
// A linear-booster fit reached a model class without a regularisation path.
inline constexpr const char* kNoLinearFit = "%s has no linear-booster fit: the GLM family fits gblinear";

// Monotonicity constraints.
inline constexpr const char* kComputingMonotonicity = "computing monotonicity constraints";
inline constexpr const char* kTimingMonotonicity = "TIMING computing monotonicity constraints took %.5g secs";

// Prediction.
inline constexpr const char* kPredictPid = "XGBoost %s predict: pid=%d";
inline constexpr const char* kTimingScaling = "TIMING scaling input data (model, X) took %.5g secs";
inline constexpr const char* kScalerNotLinear = "%s has a scaler, which only linear models use";

// Scoring-pipeline export.
inline constexpr const char* kVexoFeatureMismatch = "features_names (%d) and frame names mismatch (%d)";
inline constexpr const char* kVexoScalerWidth =
    "the input scaler standardises %d columns, but %d features reach it in the scoring pipeline";

// The depth of a depthwise tree from a leaf count of 0 (log2 is -inf) or
// below (log2 is NaN): no integer value.
inline constexpr const char* kInfinityToInteger = "cannot convert float infinity to integer";
// transcribe_params raises this as a ValueError for a leaf count such as -4, while a count of 0
// raises the infinity text as an OverflowError, so a handler can tell the two apart by type.
inline constexpr const char* kNanToInteger = "cannot convert float NaN to integer";

}  // namespace vennelcore::models::xgb_messages

namespace vennelcore::models::xgb_messages {

// The memory estimate and its usage model.
inline constexpr const char* kNoTypePassed = "No type passed to memory_feature_gen()";
inline constexpr const char* kNoDfPassed = "memory_feature_gen() needs a frame outside table mode";
inline constexpr const char* kNoSuchType = "No such type=%d";
inline constexpr const char* kColumnsDontMatch = "Columns don't match";
inline constexpr const char* kModelWasNone = "model was None in max_features_from_pickled_model()";
inline constexpr const char* kLightgbmInSysModules = "lightgbm in sys modules";
inline constexpr const char* kXgboostInSysModules = "xgboost in sys modules";
inline constexpr const char* kNoUsagePrediction = "the usage model has no row to predict for";
// Takes six values, one more than the step texts below, as it names both the column count tried
// and its estimate. ncols_max goes through %s, which can also print a bound that is not a number.
inline constexpr const char* kUsageLoop =
    "LOOP: iter_findmax=%d iter_bisect=%d error=%g ncols_max=%s cols=%d estimate=%g";
// This text and the next three take the same five values in the same order and differ only in
// their prefix, so a change to the placeholders belongs in all four.
inline constexpr const char* kRanOutOfMax =
    "RAN OUT of max: iter_findmax=%d iter_bisect=%d error=%g ncols_max=%s ncols=%s";
inline constexpr const char* kRanOutOfMaxMem =
    "RAN OUT of max mem: iter_findmax=%d iter_bisect=%d error=%g ncols_max=%s ncols=%s";
inline constexpr const char* kBisectStep = "iter_findmax=%d iter_bisect=%d error=%g ncols_max=%s ncols=%s";
inline constexpr const char* kRanOutOfBisect =
    "RAN OUT of bisect: iter_findmax=%d iter_bisect=%d error=%g ncols_max=%s ncols=%s";
// %10.7g means at least ten characters and seven significant digits: 1234.5 is padded on the left
// with four spaces, while 123456789 becomes 1.234568e+08, twelve characters wide.
inline constexpr const char* kNfeaturesMax =
    "nfeatures_max=%d nfeatures_max_estimate=%d nfeatures_max_from_pickle=%s xgboost_memory_usage(estimated): %10.7g";
inline constexpr const char* kExpectParam = "Expect param not None";
inline constexpr const char* kNoLogarithm =
    "max_leaves=%s has no logarithm: a tree booster needs max_depth or max_leaves above 0";
inline constexpr const char* kFloatDivisionByZero = "float division by zero";
// The three are the column count, its estimate and the per-GPU budget, which are None together
// when the search has no answer.
inline constexpr const char* kUsageAnswer = "the usage model's answer must be three values, got %s";

// The quick-defaults model.
inline constexpr const char* kQuickNeedsClasses =
    "XGBoostModelDefaultsQuick needs num_classes, the class count (an int: 1 for a regression, 2 or more for classes), got None";

}  // namespace vennelcore::models::xgb_messages
