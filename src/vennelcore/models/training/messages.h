/*
 * Gathers the wording of errors and log lines as compile-time C strings, so a text is changed in
 * one place for its users. Some are complete sentences, others printf-style templates. In
 * model_factory.cpp and model_inputs.cpp a template goes to pyformat with one value per
 * placeholder, in the order in which they stand, and the result is the text of a thrown error or a
 * piece of one. The number, order and kind of placeholders are therefore a contract with the call
 * sites, and an edit here needs a matching edit there.
 */
#pragma once
// Fixed texts of the model-training helpers (fit with retries, the
// fit-predict-importance step, importance of a fitted model, the family
// factory, feature reduction, model inputs) and of importance aggregation.

namespace vennelcore::models::training_messages {

// Importance table expansion.
inline constexpr const char* kEmptyDfImpLong = "empty df_imp_long";
inline constexpr const char* kLGainInf = "LGain has inf values";
inline constexpr const char* kGainInf = "Gain has inf values";
inline constexpr const char* kEmptyDfImp =
    "imp_to_fullimp needs a raw importance table with at least one row";
inline constexpr const char* kHowManyPerLevel =
    "imp_to_fullimp needs how_many_per_level of at least 1, got %d";
inline constexpr const char* kNegativeHowManyDepth0 =
    "imp_to_fullimp needs how_many_depth0 of at least 0, got %d";
// The %.5g conversion keeps five significant digits, not five decimals: 123.456789 prints as
// 123.46 and 0.000012345678 as 1.2346e-05.
inline constexpr const char* kTimingFullimp = "TIMING Varimp imp_to_fullimp() finished in %.5g s";

// Importance of a fitted model.
inline constexpr const char* kBadGlmSetup = "Bad GLM setup for varimp calculation";
inline constexpr const char* kNoStoredImportance = "%s has no stored feature importance";
inline constexpr const char* kNoTreeBooster = "%s holds no XGBoost booster to read feature interactions from";
inline constexpr const char* kNoWeightInDump = "no weight: in dump";
inline constexpr const char* kTimingVarimp = "TIMING Varimp calc_varimp() finished in %.5g s";

// Fit with retries and prediction.
inline constexpr const char* kTrainingModel = "Training %s model";
inline constexpr const char* kAllRetriesFailed = "All retries failed. Raising exception.";
inline constexpr const char* kTryingAgainParam = "Trying model.fit() again for param %s";
inline constexpr const char* kTryingAgainSelfParams = "Trying model.fit() again for self.params %s";
inline constexpr const char* kTimingTrained = "TIMING Trained %s model in %.5g seconds";
inline constexpr const char* kTimingPredicted = "TIMING Predicted with model in %.5g seconds";
inline constexpr const char* kColumnCountMismatch = "frame has %d columns but %d column names";
inline constexpr const char* kParamNotMap = "param must be a dict or None, not %s";
// Python's own TypeError wording for indexing None, so it names no parameter.
inline constexpr const char* kParamNull = "'NoneType' object is not subscriptable";

// The fit-predict-importance step.
inline constexpr const char* kFitPredictImpStart = "fit_predict_imp() start";
inline constexpr const char* kSwitchingToCpu = "Switching to CPU due to failure, reduce_count=%d";
inline constexpr const char* kBeforeFitModel = "fit_predict_imp() before fit_model";
inline constexpr const char* kModelText = "model: %s";
inline constexpr const char* kParamsText = "params: %s";
inline constexpr const char* kNumberOfTrees = "Number of trees/iterations/epochs: %d and iterations: %d";
inline constexpr const char* kTimingComputeVarimp = "TIMING Time to compute varimp: %.5g secs";
inline constexpr const char* kDroppingJunk = "Dropping junk features: %s";
inline constexpr const char* kFailedReleaseGpu = "Failed to release gpu: %s";
inline constexpr const char* kRandomColWord = "random";
// The wording of Python's TypeError for a keyword passed twice; the placeholder takes the clashing
// name.
inline constexpr const char* kNameClash = "got multiple values for keyword argument '%s'";

// The family factory and the feature-selection model.
inline constexpr const char* kFsNotSetUp = "FSPermuteTransformer not setup for booster=%s";

// Feature reduction.
inline constexpr const char* kPrecomputedNfeatures = "PRECOMPUTED for reduce_features_X nfeatures_max=%d";
inline constexpr const char* kNewlyComputedNfeatures = "NEWLYCOMPUTED for reduce_features_X nfeatures_max=%d";
// Takes six values in this order: an integer, three floating-point numbers, then two integers.
inline constexpr const char* kReducingAt = "Reducing at reduce_count=%d : %g %g %g : %d %d";
inline constexpr const char* kNoFeaturesTrain = "Left with no features in train after drop_more";
inline constexpr const char* kNoFeaturesValid = "Left with no features in valid after drop_more";
inline constexpr const char* kDoingReduce =
    "Doing reduce_count=%d keep_fraction=%g with output_features_to_drop_more having %d features";
inline constexpr const char* kDoingReduceData =
    "Doing reduce_count=%d keep_fraction=%g with output_features_to_drop_more=%s";
inline constexpr const char* kMore = "MORE: %s %s : %d %s";
inline constexpr const char* kColumnsSentDt = "Columns (count=%d) sent to fit via dt: %s";
inline constexpr const char* kNoColumnsToReduce = "reduce_features_X needs a training frame with columns";

// Model inputs.
inline constexpr const char* kColNamesMismatch = "col names mismatch: %s %s %s %s";
// The second placeholder takes a whole text already formatted from kDataHasInfNan or
// kDataNotInfNan, so this template is filled last.
inline constexpr const char* kBadDataInScaler = "Bad data in scaler due to columns: %s describe: %s";
// check_impute picks this or kDataNotInfNan at run time and passes the same six arguments to
// either, so both must keep the same placeholders in the same order. The value after "data:" is
// the path of the saved input, not the cells.
inline constexpr const char* kDataHasInfNan =
    "Data has inf/nan with describe1: %s describe2: %s mean: %s var: %s scale: %s data: %s";
// Used when no scaled cell is infinite or NaN, which means that the scaler's mean, variance or
// scale failed the check instead.
inline constexpr const char* kDataNotInfNan =
    "Data not inf/nan, but data has describe1: %s describe2: %s mean: %s var: %s scale: %s data: %s";
// The evaluation set's names come first, the training names second.
inline constexpr const char* kEvalColumnOrder = "eval_set columns are not in the training order: %s vs %s";
// Both counts are integers printed through %s. Three fill values for a matrix of four columns give
// "missing-value fills: 3 values for 4 columns".
inline constexpr const char* kFillWidth = "missing-value fills: %s values for %s columns";

// Debug reproducers.
inline constexpr const char* kPicklingXgboost = "Pickling xgboost for debug for booster=%s.";
inline constexpr const char* kOutputPickle = "Output pickle debug for XGB at: %s.";
inline constexpr const char* kNoSuchWhich1 = "1 No such which=%s";
// Differs from kNoSuchWhich1 in the leading digit alone, which is what tells the two apart in a
// log.
inline constexpr const char* kNoSuchWhich2 = "2 No such which=%s";

// Extended importance.
inline constexpr const char* kLUnnormalizedGainInf = "LUnnormalized Gain has inf values";
inline constexpr const char* kNoTables = "compute_extended_importance needs at least one importance table";
// The wording of Python's IndexError for a list; it has no placeholder, so the message can't say
// how many weights were given.
inline constexpr const char* kTooFewWeights = "list index out of range";
inline constexpr const char* kNoKeyedRows =
    "compute_extended_importance: the %s block has no row with a name";

// Importance dumps.
inline constexpr const char* kPicklingIndividual = "Pickling individual to file: ";
// The newline is part of the literal, here and in kModelParametersTitle, so text written next
// starts on its own line.
inline constexpr const char* kVariableImportanceTitle = "Variable Importance\n";
inline constexpr const char* kModelParametersTitle = "Model Parameters\n";
// The wording pandas uses when a frame with repeated index labels is written as JSON by columns,
// where labels become object keys.
inline constexpr const char* kDuplicateJsonKey = "DataFrame index must be unique for orient='columns'.";

// Shapley importance.
inline constexpr const char* kShapleyColumns = "Length of values (%d) does not match length of index (%d)";
inline constexpr const char* kNotFitted = "%s is not fitted";

}  // namespace vennelcore::models::training_messages
