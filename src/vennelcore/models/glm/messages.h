#pragma once
// The texts of the GLM family: the regularisation path, its retries, the
// linear booster's dump and the coefficients.

namespace vennelcore::models::glm_messages {

// Path preparation and the head of a step.
inline constexpr const char* kNoFeaturesInXscaled =
    "No features in Xscaled when calling xgboost_model_fit() gblinear";
inline constexpr const char* kStepHead = "ilambda=%d reg_lambda=%g reg_alpha=%g";
inline constexpr const char* kModelLine = "gblinear model: %s";
// The path's shape: %s the key, %r its value.
inline constexpr const char* kBadNLambda =
    "%s must be a whole number of at least 1 (the steps of the GLM regularisation path), got %r";
inline constexpr const char* kBadLambdaFraction =
    "%s must be a number in (0, 1] (the last step's penalties as a fraction of the first's), got %r";
inline constexpr const char* kBadPenalty = "%s must be a number of at least 0 (a GLM penalty), got %r";

inline constexpr const char* kNoFitParams = "the GLM fit needs its parameter map (a dict), got %s";

// Fitting and scoring one step.
inline constexpr const char* kNoEvalsResult = "gblinear: no evals_result_ in model";
inline constexpr const char* kNeedEvalMetric = "need eval_metric set for gblinear";
inline constexpr const char* kNoSuchScoreType = "No such score type: %s";
inline constexpr const char* kScorerComparison = "log_lossVAZ=%g aucprVAZ=%g log_lossSKLEARN=%g";

// The best step and the end of the path.
inline constexpr const char* kGotBetter =
    "got better: best ilambda=%d current: %d/%d lambda=%g alpha=%g scoretype=%s score_f_name=%s score_best=%g score_best_old=%s";
inline constexpr const char* kGotBest =
    "got best: best ilambda=%d current: %d/%d lambda=%s alpha=%s scoretype=%s score_f_name=%s score_best=%s score=%s";
inline constexpr const char* kStepLine =
    "ilambda = %d lambda=%g alpha=%g scoretype=%s score_f_name=%s score=%g";
inline constexpr const char* kNonFiniteWeights = "Got non-finite weights from fit: %s";

// The retries: the phrase of an error that asks for a fit without the scorer.
inline constexpr const char* kInputContainsNaN = "Input contains NaN";

// The linear booster's dump.
inline constexpr const char* kLinearVarimp = "linear varimp";
inline constexpr const char* kNoWeightInDump = "no weight: in dump";
inline constexpr const char* kBadWeightLine = "could not convert string to float: %r";
inline constexpr const char* kWeightsNotGroups =
    "cannot reshape array of size %d into shape (%d): the linear booster's dump does not hold whole output groups";
inline constexpr const char* kNamesNotFeatures =
    "the linear booster names %d features but its dump holds weights of %d";

// The saved form and the scaler value.
inline constexpr const char* kStoredFormat = "stored GLMModel has format %d, which this build cannot read";
inline constexpr const char* kNotAScaler = "the GLM's scaler must be a StandardScaler, got %s";

// The quick-defaults model.
inline constexpr const char* kQuickNeedsClasses =
    "GLMModelDefaultsQuick needs num_classes, the class count (an int: 1 for a regression, 2 or more for classes), got None";

}  // namespace vennelcore::models::glm_messages
