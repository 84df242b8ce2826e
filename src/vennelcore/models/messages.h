#pragma once
// Fixed messages of the models folder.

#include <string_view>

namespace vennelcore::models::messages {

// The estimator over the XGBoost library. Texts the engine matches on (the
// single-class retry) or that users know from the library keep its wording.
inline constexpr std::string_view kSingleClassAuc = "AUC: the dataset only contains pos or neg samples";
inline constexpr std::string_view kFeatureNamesMismatch = "feature_names mismatch: {} {}";
inline constexpr std::string_view kExpectedInInput = "\nexpected {} in input data";
inline constexpr std::string_view kTrainingDidNotHave =
    "\ntraining data did not have the following fields: {}";
inline constexpr std::string_view kTrainingDidNotHaveOnly =
    "training data did not have the following fields: {}";
inline constexpr std::string_view kInvalidClasses =
    "Invalid classes inferred from unique values of `y`.  Expected: {}, got {}";
inline constexpr std::string_view kNotFitted = "need to call fit or load_model beforehand";
inline constexpr std::string_view kNoEvalResult =
    "No evaluation result, `eval_set` is not used during training.";
inline constexpr std::string_view kEarlyStoppingNeedsEval =
    "Must have at least 1 validation dataset for early stopping.";
inline constexpr std::string_view kNotMatrix =
    "{}: expected a two-dimensional numeric array, got shape {} of dtype {}";
inline constexpr std::string_view kRowCountMismatch = "{}: {} values for {} rows";
inline constexpr std::string_view kNamesCountMismatch = "{} feature names for {} columns";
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
inline constexpr std::string_view kFeatureShapeMismatch = "Feature shape mismatch, expected: {}, got {}";
inline constexpr std::string_view kBadEvalLine = "cannot read the evaluation result {}";

}  // namespace vennelcore::models::messages
