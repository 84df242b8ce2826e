/*
 * Supplies the wording of errors, warnings and log lines about model parameters, fitting,
 * prediction, GPU use, nested sampling and the XGBoost estimator, as compile-time constants
 * without logic. A caller picks a constant and fills its placeholders, so their number, order and
 * kind are a contract with that caller and must change together with it. The const char* texts use
 * % placeholders, apart from one in the model base group, while the std::string_view texts use {}.
 * Being inline, each constant is one object for the whole program, however many sources include
 * it.
 */
#pragma once
// Fixed texts of the models module, one literal each, so that a search for a
// message finds it here.

#include <string_view>

namespace vennelcore::models::messages {

// Default parameters of a family the policy does not know (%s: family, class count).
inline constexpr const char* kUnsupportedBooster = "Unsupported booster: %s for num_classes: %s";
// The GPU count of a family outside the seven (%s: family, the seven).
inline constexpr const char* kBoosterNotAllowed = "booster=%s not in allowed_boosters=%s";

// Report lines of the allowed-model list.
inline constexpr const char* kDisablingXgboost =
    "Disabling XGBoost Models due to data size (set by xgboost_threshold_data_size_large)";
inline constexpr const char* kDisablingRulefit =
    "Disabling Rulefit Models due to data size (set by rulefit_threshold_data_size_large)";

// Debug lines of the tree-shape mutation.
inline constexpr const char* kPerturbDepth = "MUTATE: perturb_xgb_depth: %s[%s -> %s]";
// Old policy and new policy come first, then depth and leaf count as %d, which need whole numbers.
// The boosting type text below has the same layout.
inline constexpr const char* kPerturbGrowPolicy =
    "MUTATE: perturb_xgb: switched grow_policy %s -> %s max_depth=%d max_leaves=%d";
inline constexpr const char* kPerturbBoostingType =
    "MUTATE: perturb_xgb: switched boosting_type %s -> %s max_depth=%d max_leaves=%d";
// Both values are %s here, so settings that are not whole numbers fit as well.
inline constexpr const char* kPerturbTakeOver = "MUTATE: perturb_xgb: %s[%s -> %s]";

// Comparisons with a knob or a number that was not given.
inline constexpr const char* kNoneCompare = "'%s' not supported between instances of 'NoneType' and 'int'";
// This text and the two after it use Python's own wording for indexing None, dividing a float by
// zero and calling get on None.
inline constexpr const char* kNotSubscriptable = "'NoneType' object is not subscriptable";
inline constexpr const char* kFloatDivisionByZero = "float division by zero";
inline constexpr const char* kNoneNoGet = "'NoneType' object has no attribute 'get'";
inline constexpr const char* kCandidatesNotList = "candidates of %s must be a list, not %s";
inline constexpr const char* kVariableParamNotMap = "variable_param must be a dict, not %s";
inline constexpr const char* kSettingNotMap = "setting %s must be a dict";

// Model base.
inline constexpr const char* kNoPredictProba = "library model has no predict_proba";
inline constexpr const char* kNoPipelineLoader = "no feature pipeline loader is installed";
inline constexpr const char* kExpectNGpus = "Expect n_gpus to be in self.params: %s";
// The last value shows the pids the id was derived from; the kwargs text below has no such value.
inline constexpr const char* kGpuIdFromWorkerPids = "setting %s gpu_id=%d from worker_pids=%s";
inline constexpr const char* kGpuIdFromKwargs = "setting %s gpu_id=%d from kwargs";
// n_gpus comes before gpu_id. Both are %d, so swapped arguments would still format and log a false
// line.
inline constexpr const char* kAcquireGpus = "AcquireGPUs for %s set n_gpus=%d gpu_id=%d for this fit";
inline constexpr const char* kFreeGpus = "In free_gpus: %s";
inline constexpr const char* kCannotRefit = "Cannot re-fit %s";
inline constexpr const char* kYMissing = "y cannot contain missing values";
// The placeholders are {} here, unlike the % texts around it: a % formatter would find no place
// for the three values.
inline constexpr const char* kWrongClassCount = "Wrong number of classes in y: expected {}, found {}: {}";
// The names found only in valid go first, those found only in train second; swapped lists would
// still format.
inline constexpr const char* kTrainValidNames =
    "column name mismatch between train and valid: only in valid: %s, only in train: %s";
inline constexpr const char* kPipelineLeftLive =
    "can't be pickled - only for test time cache for multi-batch";
inline constexpr const char* kFeatureNamesFittedNone = "self.feature_names_fitted was None";
// The order is missing, required, given. The long run of blanks belongs to the literal, so tidying
// it changes the message.
inline constexpr const char* kMissingInputCols =
    "Cannot make predictions since features are missing from the input set.                  missing_cols=%s :: required_cols=%s inputted_cols=%s";
// Takes the same three lists as the text above, but the last one holds the columns after the
// transformation.
inline constexpr const char* kMissingTransformedCols =
    "Cannot make predictions since features are missing from the transformed set.              missing_cols=%s :: required_cols=%s inputted_cols(transformed)=%s";
// The count before the transformation goes first, the count after it second.
inline constexpr const char* kRowCountsDiffer =
    "Row counts different before and after parallel_transform: %d vs %d";
inline constexpr const char* kContribsNeedProba =
    "Please call predict_proba() for classification and pred_contribs=True";
inline constexpr const char* kMarginAndContribs =
    "Cannot set both output_margin=True and pred_contribs=True at the same time.";
inline constexpr const char* kEvalSetNoBest = "eval_set was used during fit but best_iterations is None";
inline constexpr const char* kInvalidPreds = "invalid predictions made by %s: preds: %s";
inline constexpr const char* kInvalidPredsReplaced =
    "invalid predictions made by %s, replaced by mean predictions";
// The prediction driver's one-row checks (%s: the features or positions that
// differ, the input row, the one-row values, the batch values).
inline constexpr const char* kOneVsNTransform =
    "batch transform different for 1 row and N rows for features: %s\ninput: %s\n1 row: %s\nvs\nN row: %s";
// Needs five values: the text in parentheses comes ahead of the four that the transform message
// takes.
inline constexpr const char* kOneVsNBoosterPreds =
    "predict_internal_booster (%s) has different predictions for 1 row and N rows for prediction columns: %s\ninput: %s\n1 row: %s\nvs\nN row: %s";
// Also five values, but with neither a column list nor the input row: the two results, then proba,
// func and kwargs.
inline constexpr const char* kOneVsNPreds =
    "different internal preds for 1 vs N:\n1 row: %s\nvs\nN row: %s\nproba: %s, func: %s, kwargs: %s";
// The "before fixup" texts and their "after fixup" partners take the same arguments and differ
// only in the stage they name, so edit them in pairs.
inline constexpr const char* kContribColumnsBefore = "before fixup - wrong number of columns %d vs %d";
inline constexpr const char* kContribSumsBefore =
    "%s: before fixup - pred_contribs don't sum up to raw predictions: max relative error: %s, max abs error %s";
inline constexpr const char* kContribColumnsAfter = "after fixup - wrong number of columns %d vs %d";
inline constexpr const char* kContribSumsAfter =
    "%s: after fixup - pred_contribs don't sum up to raw predictions: max relative error: %s, max abs error %s";
inline constexpr const char* kWorkDirFailed = "cannot create the working directory %s: %s";
inline constexpr const char* kArrayNot2d = "features as an array must have two dimensions, not shape %s";
// The width received goes first, the fitted width second: 9 and 10 mean that one column is
// lacking.
inline constexpr const char* kArrayWidth =
    "features as an array have %d columns, but the model was fitted on %d features";
// The limit is written into the text and not passed in, so a changed limit needs this literal
// changed too.
inline constexpr const char* kTooManyColumns =
    "too many columns for one prediction chunk: %d (at most 100000000)";
inline constexpr const char* kNonUniqueNeeded = "non-unique needed col names %s";
inline constexpr const char* kNonUniqueHaves = "non-unique haves col names %s";
// Contributions have one column per feature plus one for the bias, so a model fitted on 10
// features needs 11.
inline constexpr const char* kContribWidth =
    "%d vs %d: original predictions doesn't have len(feature_names_fit) + 1 cols";
// The size must equal the product of the three dimensions: 60 values fill (5,3,4), 61 do not.
inline constexpr const char* kContribReshape = "cannot reshape array of size %d into shape (%d,%d,%d)";
// %.5g keeps five significant digits, not five decimals: 12.345678 is shown as 12.346.
inline constexpr const char* kTimingContribsFixup = "TIMING pred_contribs fixup took %.5g secs";
inline constexpr const char* kBasePredictPid = "%s predict: pid=%d";
inline constexpr const char* kNoFit = "No _fit for %s";
inline constexpr const char* kFieldSize = "%s : %d";
inline constexpr const char* kStateNotCleared = "model state is already backed up and cleared";

// Model classes this build cannot construct.
inline constexpr const char* kModelUnavailable = "cannot build a %s: %s";
// Takes the model alone, since the reason is fixed; the text above needs the reason as a second
// value.
inline constexpr const char* kModelNoFactory =
    "cannot build a %s: its model family is not installed in this process";
// The order is argument name, what is required, what was given.
inline constexpr const char* kQuickDefaultsKind = "quick-defaults model: argument %s must be %s, not %s";

// Device-context probes.
inline constexpr const char* kUnexpectedCudaContext =
    "Unexpected cuda context (or had GPUs but other failure -- check nvidia-smi): Exception: %s";
inline constexpr const char* kNoProbeRunner = "no device probe runner is installed";
inline constexpr const char* kNoDummyDirectory = "could not make a fresh probe directory under %s";

// Quantile imbalanced sampling.
inline constexpr const char* kMagicSampling = "calling Torvane for magic sampling";
inline constexpr const char* kFallingBackSampling = "Falling back to regular sampling: %s";
inline constexpr const char* kNoNestedRunner = "no nested experiment runner is installed";
inline constexpr const char* kScoreCountMismatch = "nested experiment predictions do not match its rows";

// The XGBoost estimator.

// The estimator over the XGBoost library. Texts the engine matches on (the
// single-class retry) or that users know from the library keep its wording.
inline constexpr std::string_view kSingleClassAuc = "AUC: the dataset only contains pos or neg samples";
inline constexpr std::string_view kFeatureNamesMismatch = "feature_names mismatch: {} {}";
// The leading newline makes this a continuation line to be appended to the mismatch text above.
inline constexpr std::string_view kExpectedInInput = "\nexpected {} in input data";
inline constexpr std::string_view kTrainingDidNotHave =
    "\ntraining data did not have the following fields: {}";
// Same wording as the constant above without the leading newline, for use where no line comes
// before it.
inline constexpr std::string_view kTrainingDidNotHaveOnly =
    "training data did not have the following fields: {}";
// The two blanks after the full stop are part of the text; code or tests that compare it whole
// depend on them.
inline constexpr std::string_view kInvalidClasses =
    "Invalid classes inferred from unique values of `y`.  Expected: {}, got {}";
inline constexpr std::string_view kNotFitted = "need to call fit or load_model beforehand";
inline constexpr std::string_view kNoEvalResult =
    "No evaluation result, `eval_set` is not used during training.";
inline constexpr std::string_view kEarlyStoppingNeedsEval =
    "Must have at least 1 validation dataset for early stopping.";
inline constexpr std::string_view kNotMatrix =
    "{}: expected a two-dimensional numeric array, got shape {} of dtype {}";
// The first value names the data concerned, as in "label: 90 values for 100 rows".
inline constexpr std::string_view kRowCountMismatch = "{}: {} values for {} rows";
inline constexpr std::string_view kNamesCountMismatch = "{} feature names for {} columns";
inline constexpr std::string_view kFitNoRows =
    "Cannot fit a model on 0 rows: the training data holds no row ({} columns)";
inline constexpr std::string_view kEvalWeightsCount =
    "sample_weight_eval_set has {} entries for {} evaluation sets";
inline constexpr std::string_view kNotEstimatorBytes = "not an XGBoost estimator: {}";
inline constexpr std::string_view kEstimatorKindMismatch =
    "Loading an estimator with different type. Expecting: {}, got: {}";
inline constexpr std::string_view kBadIterationRange =
    "Only one of `iteration_range` and `ntree_limit` can be non zero.";
inline constexpr std::string_view kProbaNeedsClassifier = "predict_proba needs a classifier";
inline constexpr std::string_view kBadParamValue =
    "parameter {}: a value of type {} cannot be given to the library";
inline constexpr std::string_view kEvalEntry = "eval_set entry {}: {}";
inline constexpr std::string_view kLeafMedianWeights =
    "leaf_median_weight has {} values for {} training rows";
// A model with three outputs a row gives 300 predictions for 100 rows, which a metric of one
// prediction a row cannot score.
inline constexpr std::string_view kCustomMetricOutputs =
    "metric {} scores one prediction a row: the model gives {} for {} rows";
inline constexpr std::string_view kFeatureShapeMismatch = "Feature shape mismatch, expected: {}, got {}";
inline constexpr std::string_view kBadEvalLine = "cannot read the evaluation result {}";

}  // namespace vennelcore::models::messages
