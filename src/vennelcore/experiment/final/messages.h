/*
 * Holds the texts of the final pipeline as inline constexpr constants in one namespace, reopened
 * below for each group of callers. Many are printf-style templates that a call site fills through
 * pyformat, so the number, order and conversion of the placeholders form a contract with that
 * call. A few use {} fields instead, and some are not messages at all but file names, a column
 * name or stages of the process title. pipeline.cpp sends several of them both to the logger and
 * to the progress callback, so an edit here shows in both places.
 */
#pragma once
// Fixed texts of the final pipeline: one-model fit and prediction in a
// worker, the final fit, its predictions, scores and progress.
#include <string_view>

namespace vennelcore::experiment::final_msg {

// Fold and model counts.
inline constexpr std::string_view kSanityCheck = "internal sanity check failed %d vs %d";
// Thrown as a ValueError for a level below 0 or above 4, before any data is read: level 5 ends in
// "got 5".
inline constexpr std::string_view kBadEnsembleLevel = "ensemble_level must be between 0 and 4, got %d";
// Thrown as NotImplementedError when no ensemble fit is available. The range check runs before it,
// so the number printed is 1 to 4; level 0 does not need the ensemble fit and passes.
inline constexpr std::string_view kEnsembleNotBuilt =
    "stacked ensembles (ensemble_level %d) are not available in this build; use ensemble_level 0";
// Assertion text for a stacked fit that left no file at the holdout path it was given. It is
// checked before the file is loaded.
inline constexpr std::string_view kEnsembleHoldoutNeeded =
    "for ensemble, holdout predictions need to be made";
// This text and the next serve one check, that the ensemble's saved predictions have as many rows
// as the holdout target. This one is chosen when separate validation data was given, the next one
// otherwise.
inline constexpr std::string_view kEnsembleHoldoutOnValid =
    "ensemble holdout preds must be made on the validation data";
inline constexpr std::string_view kEnsembleHoldoutViaCv =
    "ensemble holdout preds must be made on the full training data via CV";
inline constexpr std::string_view kEnsembleFallsBack =
    "Stacked ensemble (ensemble_level %d, %d folds) is not built yet: fitting the single final model (ensemble_level 0)";

// One model in a worker.
inline constexpr std::string_view kFitResult =
    "single model name: %10s, model iterations: %4d, model transformed features: %4d, total model time: %7.5g";
// A worker keyword that the fit is given by name already.
inline constexpr std::string_view kFitKeywordTwice = "fit() got multiple values for keyword argument '%s'";
// A fitted model without its feature list.
inline constexpr std::string_view kNoFeatureCount = "object of type 'NoneType' has no len()";
// The name is padded on the left to ten characters, and a longer one is printed whole. The time
// has five significant digits, so 0.1234567 prints as 0.12346.
inline constexpr std::string_view kPredictTime = "single model name: %10s, total predict time: %7.5g";
inline constexpr std::string_view kNoModelStore =
    "no model store is installed: cannot write or read model %s";
// Takes the text that says where the record came from, which is the file path when load_model_file
// does the reading.
inline constexpr std::string_view kNotAModelFile = "%s is not a stored model";
// The record's source comes first and the class name second; swapping the two arguments would
// still format and mislead the reader.
inline constexpr std::string_view kUnknownModelClass =
    "stored model %s names no model class of this build: %s";
inline constexpr std::string_view kNoEnsembleLoader =
    "stored model %s is a %s, which this program cannot load";

// Start phase.
inline constexpr std::string_view kExportingUnfittedPipeline = "Exporting unfitted pipeline to %s";
inline constexpr std::string_view kPipelineDropsMore =
    "Final pipeline has individual with output_features_to_drop_more: %s";
inline constexpr std::string_view kGeneDrops = "Final pipeline had gene %d with output_features_to_drop: %s";
inline constexpr std::string_view kCheckingPipeline =
    "Checking Pipeline for types of features and if can make vexo";
// This line and the three after it are logged once the whole population has been looked at, so
// each appears at most once however many individuals carry such a transformer.
inline constexpr std::string_view kHasText = "Pipeline contains Count-Based Text Transformers";
inline constexpr std::string_view kHasCnn = "Pipeline contains TensorFlow Text Transformers";
inline constexpr std::string_view kHasTf = "Pipeline contains TensorFlow Transformers";
inline constexpr std::string_view kHasGpus = "Pipeline contains GPU Transformers";
// Either this line or the next is logged. One individual whose pipeline cannot do it is enough for
// the negative one.
inline constexpr std::string_view kCanVexo = "Pipeline can create VEXO";
inline constexpr std::string_view kCannotVexo = "Pipeline cannot create VEXO";
inline constexpr std::string_view kTraining = "Training final scoring pipeline...";
inline constexpr std::string_view kEnsembleLevel = "ensemble_level: %d";
// A file name that pipeline.cpp joins to the temporary directory. Whatever looks the file up by
// name has to change along with it.
inline constexpr std::string_view kRequiredColumnsFile = "experiment_pipeline_original_required_columns.json";
inline constexpr std::string_view kNoBestIndividual = "the final pipeline needs a best individual";

// Construction and fit.
inline constexpr std::string_view kBaseModel =
    "Base model %d for ensemble is %s model with do_te: %s, num_as_cat: %s, interpretability: %s";
inline constexpr std::string_view kOptimalIterations = "Optimal number of boosting iterations: %d";
// Logged after the single fit has returned, while the ensemble's line below goes out before its
// save call and so names the path even when that save fails.
inline constexpr std::string_view kExporting = "Single final model: Exporting fitted model to %s";
inline constexpr std::string_view kExportingEnsemble = "Stacked Ensemble: Exporting fitted model to %s";
// Logged as a warning, followed by the exception's own text, before the same exception is thrown
// on to the caller.
inline constexpr std::string_view kFitException = "Exception occurred during fit of the final pipeline";
// The count must be the length of the list printed after it; both come from the features that were
// not yet in the genes collection.
inline constexpr std::string_view kNewFeatures =
    "New features created only in final pipeline: Count: %d  List: %s";
inline constexpr std::string_view kCompletedTraining = "Completed training of the final scoring pipeline";

// Predictions.
inline constexpr std::string_view kPredicting = "Predictions and Scoring final pipeline...";
inline constexpr std::string_view kGenerating = "Generating predictions from final pipeline...";
// Thrown when the validation rows are as many as the whole target or more. With 100 validation
// rows and a target of 100 rows there is no room left for training rows.
inline constexpr std::string_view kConcatenated = "orig_train_y must be concatenated train/valid";
inline constexpr std::string_view kNeedValidation =
    "validation data must be given to make holdout preds without CV (ensemble level 0)";
// The two train texts are used when no validation data was given, the two valid texts when it was;
// the same choice picks the output file names.
inline constexpr std::string_view kTrainCsv = "Writing csv train set (holdout) predictions to %s";
inline constexpr std::string_view kTrainBin = "Writing binary holdout train set (holdout) predictions to %s";
inline constexpr std::string_view kValidCsv = "Writing csv validation set predictions to %s";
inline constexpr std::string_view kValidBin = "Writing binary validation set predictions to %s";
// The text with dots goes to the progress callback and the next one, with a full stop, to the log.
inline constexpr std::string_view kScoringTest = "Scoring on test set...";
inline constexpr std::string_view kScoringTestLog = "Scoring on test set.";
// The shape is passed as a tuple of rows and columns, so 100 rows of a two-class problem print as
// (100, 2).
inline constexpr std::string_view kTestCsv = "Writing csv test set predictions to %s with shape: %s";
inline constexpr std::string_view kTestBin = "Writing binary test set predictions to %s";

// Metrics and scores.
inline constexpr std::string_view kMetrics = "Metrics final pipeline...";
inline constexpr std::string_view kMetricsFold = "Metrics final pipeline [Fold #%d]...";
// Added to the validation block for two-class problems. The leading line break puts it on a line
// of its own, and 0.5 prints as 0.50000.
inline constexpr std::string_view kOptimalThreshold = "\nOptimal threshold (max. F1): %.5f";
inline constexpr std::string_view kValidHeaderInternal =
    "\nFinal validation scores (internal holdout) +/- stddev:";
inline constexpr std::string_view kValidHeaderExternal =
    "\nFinal validation scores (external holdout) +/- stddev:";
inline constexpr std::string_view kValidScoreLog = "%s valid score=%g bootstrap_mean=%g bootstrap_sd=%g";
// The last three numbers are the deviation across folds, the bootstrap deviation and the one that
// is reported; the next scoring loop uses that last one as a lower limit for the test deviation.
inline constexpr std::string_view kValidFoldScoreLog = "%s valid score=%g fold_sd=%g bootstrap_sd=%g sd=%g";
inline constexpr std::string_view kScoringFold = "Scoring final pipeline [%s Fold#%d]...";
// A stage of the process title, not a log line: it is appended to the title the process had when
// the build began. Scorer name first, fold number second.
inline constexpr std::string_view kScoringFoldTitle = "scoring_final_scoring_pipeline-%s-%d";
inline constexpr std::string_view kScoringTestTitle = "scoring_final_scoring_pipeline-test-%s";
// Ends with a line break because the fold table is appended directly to it before the whole text
// is split into lines.
inline constexpr std::string_view kFoldScoresHeader =
    "Validation scores (internal holdout) +/- stddev across folds:\n";
// Starts with the line break, so lines can follow each other and a header that has none at its
// end. The name is right-aligned to 20 characters, and 0.871234 prints as 0.87123.
inline constexpr std::string_view kScoreLine = "\n  %20s = %.5g +/- %.5g (%s is better)";
// Shows the failure value the scorer returned, while the score maps hold NaN for that scorer.
inline constexpr std::string_view kScorerFailed = "scorer %s could not score the final pipeline (value %g)";
inline constexpr std::string_view kTestHeader = "\nFinal test scores (external holdout) +/- stddev:";
// Prints the deviation twice: first as the bootstrap gave it, then after it was raised to the
// validation deviation. They differ when the second was larger.
inline constexpr std::string_view kTestScoreLog = "%s test score=%g bootstrap_mean=%g bootstrap_sd=%g sd=%g";
inline constexpr std::string_view kScoringTestScorer = "Scoring on test set [%s]...";
// Goes to the log and to the progress callback as a warning. The test predictions are already on
// disk by then; it is their score that is missing.
inline constexpr std::string_view kCannotScoreTest =
    "Cannot compute test set score: test set contains no rows with non-missing target or with class labels that match the training set, or all weights == 0";
// Logged with the next text after a classification test set could not be scored, so that the two
// label lists can be compared.
inline constexpr std::string_view kTrainLabels = "Training set class labels: %s";
inline constexpr std::string_view kTestLabels = "Test set class labels: %s";

// Final model information.
inline constexpr std::string_view kOutputting = "Outputting final model info.";
inline constexpr std::string_view kWritingInfo = "Writing final model information...";

}  // namespace vennelcore::experiment::final_msg

namespace vennelcore::experiment::final_msg {

// Test-set scoring with a stored model.
inline constexpr std::string_view kNoMargin = "Model does not support output_margin=True. Aborting.";
inline constexpr std::string_view kNoContribs = "Model does not support pred_contribs=True. Aborting.";
inline constexpr std::string_view kBadDtypes = "Invalid dtypes for model %s: %s";
inline constexpr std::string_view kSanitize = "Sanitize column names (as during training)";
// Has {} fields and not % conversions like its neighbours, so the two kinds of template cannot be
// swapped at a call site.
inline constexpr std::string_view kMakingPreds =
    "Making test set predictions with output_margin={} and pred_contribs={}";
inline constexpr std::string_view kLoadingModel = "Loading fitted model from %s";
inline constexpr std::string_view kNoModelFile = "No fitted_model_path file %s";
inline constexpr std::string_view kLoadedModel = "Loaded fitted model in %.5g secs";
inline constexpr std::string_view kPartialTarget =
    "Some actual target values in test set - can be used to augment pipeline during scoring.";
inline constexpr std::string_view kIgnoredTarget =
    "Actual target values in test set - will be ignored during scoring.";
inline constexpr std::string_view kKeepingTargets = "Keeping user-given target values in test set.";
inline constexpr std::string_view kMadePreds = "Made test set predictions in %.5g secs";
inline constexpr std::string_view kPredShape = "Prediction shape: {}";
// Takes five {} fields in this order: number of names, shape, names, frame and feature names. The
// last three start on lines of their own.
inline constexpr std::string_view kWrongNames =
    "wrong number of column names: len(preds_columns): {} vs preds.shape: {}:\npreds_columns: {}\npreds_dt: {}\nfeature_names: {}\n";
inline constexpr std::string_view kWritingTestCsv = "Writing csv test set predictions to %s";
inline constexpr std::string_view kIncludingActuals = "Including actual target values in predictions frame.";
inline constexpr std::string_view kSavedPreds = "Saved test set predictions in %.5g secs";
// A column name and not a message, so it ends up in data that others may read by name.
inline constexpr std::string_view kActualColName = "Actual";

}  // namespace vennelcore::experiment::final_msg

namespace vennelcore::experiment::final_msg {

// Comparison of two prediction frames.
inline constexpr std::string_view kDimMismatch = "dim mismatch";
inline constexpr std::string_view kColumnMismatch = "column name mismatch '%s' != '%s'";
inline constexpr std::string_view kPredsMismatch = "predictions mismatch:\n%s\n%s";

// A stall reference whose cell divisor is 0.
inline constexpr std::string_view kDivisionByZero = "division by zero";
// Python words a zero float divisor differently from a zero integer divisor, which is why there
// are two texts.
inline constexpr std::string_view kFloatDivisionByZero = "float division by zero";

}  // namespace vennelcore::experiment::final_msg

namespace vennelcore::experiment::final_msg {

// Re-check of a finished experiment's test predictions.
inline constexpr std::string_view kRechecking = "Doing check_ret";
// This text and kNotComparedNoTest tell two reasons apart: the experiment kept no predictions, or
// the caller gave no test data.
inline constexpr std::string_view kNotComparedNoPreds =
    "Test predictions not compared: the experiment stored no test predictions";
inline constexpr std::string_view kCompared = "Test predictions compared: %d rows agree with the stored ones";
inline constexpr std::string_view kNotComparedNoTest = "Test predictions not compared: no test data given";
// Takes scorer name and value for the ensemble, then scorer name and value for the single model.
inline constexpr std::string_view kEnsembleWorse =
    "Ensemble (%s=%.5g) is estimated to be significantly worse than the best single model (%s=%.5g)!";
inline constexpr std::string_view kMungedYMissing = "munged y has missing values";
inline constexpr std::string_view kMungedSame = "munged train data is the same as original train data";
inline constexpr std::string_view kFreshlyMunged = "Freshly munged train:";
inline constexpr std::string_view kAdjustedMaxRows = "Adjusted max_rows to %d (was too small)";
inline constexpr std::string_view kMixedCodes =
    "a fold or group column mixes texts with numbers, so its values have no order to number them by";

// Validation score of a final model fitted on all training rows.
inline constexpr std::string_view kNoFinalValidScore =
    "training score (internal validation) is not available or NaN: %s";
inline constexpr std::string_view kFinalScoreFromBest =
    "setting training score (internal validation) to the score of the best individual: %.5g";

// Out-of-time holdout predictions of a time-series experiment's final model.
inline constexpr std::string_view kTsHoldoutProgress =
    "Creating holdout predictions for split %d/%d (time bank: %d min)";
// Split number, number of splits and seconds with two decimals, so the number pair reads as in the
// progress text above.
inline constexpr std::string_view kTsHoldoutSplitTook =
    "Creating holdout predictions for split %d/%d took %.2fs";
inline constexpr std::string_view kTsHoldoutStopped =
    "Stopping creation of training holdout predictions (time limit exceeded)";
inline constexpr std::string_view kTsHoldoutCreated = "Created holdout predictions for %d training samples";
inline constexpr std::string_view kTsTrainBin = "Writing binary train set (holdout) predictions to %s";

// Paths of the final pipeline this build does not take.
inline constexpr std::string_view kNoRuleArtifacts =
    "RuleFit rule artifacts are not written in this build (that model family is not available)";
// The RuleFit final model's rule file.
inline constexpr std::string_view kRuleFileName = "rulefit_model.json";
inline constexpr std::string_view kWritingSingleRules = "Writing out rules from RuleFit model...";
// The GLM final model's coefficient and scaler tables.
inline constexpr std::string_view kWritingGlmArtifacts = "Writing ensemble GLM artifacts.";
// A const char pointer where the surrounding texts are string views. The space at the end is part
// of the text.
inline constexpr const char* kGlmArtifactFailed = "Could not produce glm artifact: %s ";
inline constexpr const char* kGlmCoefCount = "Unexpected number of features vs. GLM coefficients: %d %d";
inline constexpr std::string_view kGlmNoScaler =
    "the GLM final model has no fitted input scaler (its fit ran unscaled), so there are no means, scales or variances";
inline constexpr std::string_view kGlmNoFeatures = "the GLM final model has no fitted feature names";
inline constexpr std::string_view kGlmTableHeading = "GLM Coefficients and Scalers";

}  // namespace vennelcore::experiment::final_msg
