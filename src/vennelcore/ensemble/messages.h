/*
 * Keeps the ensemble's log lines, error texts, names and prefixes as compile-time constants, so
 * that callers share one wording and supply only the arguments. Placeholders in `msg` are printf
 * conversions except in kTrainYRange, kValidYRange and kVexoFoldOutputs; those in `messages` are
 * {} fields except in kWritingRules and kRuleFileName. A caller has to use the formatter that fits
 * the constant, with arguments in the order and of the types its placeholders expect. For example,
 * blend passes X's shape, the number of weights and the group width to kBlendShape in that order.
 */
#pragma once
// Fixed texts of the ensemble: the stacked base models (construction, the
// base-learner task and the stacked fit), the stacked ensemble's prediction,
// fit and meta learners in `msg`, the blenders in `messages`.

#include <string_view>

namespace vennelcore::ensemble::msg {

// Construction.
inline constexpr std::string_view kOnlyOneSource = "only one of models, population can be provided";
// Having no source and having two sources are separate failures with separate texts, so the reader
// can tell which half of the rule was broken.
inline constexpr std::string_view kNeedOneSource = "at least one of models, population must be provided";
inline constexpr std::string_view kFoldsOrNumFolds = "Only one of folds or num_folds can be given.";
inline constexpr std::string_view kPipelinesAndPopulation = "cannot provide pipelines and population";
inline constexpr std::string_view kNeedBaseParameters = "need base parameters";
inline constexpr std::string_view kCvSeed = "StackedBaseModel: CV seed: %d";
// Ends in an underscore because it is only the start of an id; whatever is appended follows
// directly.
inline constexpr std::string_view kIdPrefix = "stacked_base_";
// The %s takes a text form of the result that was too short to hold both a key and a path.
inline constexpr std::string_view kResultTooShort = "model_info_assign needs (key, path), got %s";
inline constexpr std::string_view kNoFoldModel = "no fitted fold model for %s";
inline constexpr std::string_view kNotARecord = "not a stored stacked base-models record";

// Class order.
inline constexpr std::string_view kUnseenLabel = "y contains previously unseen labels: %s";
// Reports a row position where the text above reports labels, since a missing value has no label
// to show.
inline constexpr std::string_view kMissingLabel = "y contains a missing value at row %d";

// The base-learner task.
inline constexpr std::string_view kFramekitThreads =
    "framekit uses %d threads in build_cv_model_stacking_subprocess";
// Takes the row count before the cut, then the one after it: 50000 and 10000 read "from 50000 to
// 10000 rows".
inline constexpr std::string_view kDownsampling =
    "Downsampling validation set (for early stopping) from %d to %d rows";
// The %.5g in the timing texts keeps five significant digits, not five decimals: 12.345678 prints
// as 12.346, and 123456.7 as 1.2346e+05. It needs a floating-point argument.
inline constexpr std::string_view kTimingLoading =
    "TIMING loading subprocess input data (model, train, valid) took %.5g secs";
inline constexpr std::string_view kInvalidTrainW = "invalid values in train w";
inline constexpr std::string_view kInvalidValidW = "invalid values in valid w";
// Uses {} fields, unlike its neighbours. A printf-style formatter would leave the braces in the
// output and ignore the two values.
inline constexpr std::string_view kTrainYRange = "train_y in {}...{}";
inline constexpr std::string_view kValidYRange = "valid_y in {}...{}";
inline constexpr std::string_view kTrainingModel = "training model: %s";
inline constexpr std::string_view kTrainingParams = "training model parameters: %s";
// Three text arguments in the order uuid, data path, fold path; a swap of the two paths would
// still format without complaint and mislead the reader.
inline constexpr std::string_view kCacheDataUuid = "Created cache data_uuid: %s from data_path %s and fold_path %s";
inline constexpr std::string_view kTimingFit = "TIMING stacking cv model - fit took %.5g secs";
inline constexpr std::string_view kTimingPredict = "TIMING stacking cv model - predict took %.5g secs";
// The text does not say which number is which, so the order of the two counts has to be looked up
// where it is raised.
inline constexpr std::string_view kWrongNumPredictions = "wrong num predictions: %d vs %d";
inline constexpr std::string_view kTreesAndIterations =
    "Stacking number of trees/iterations/epochs: %d and iterations: %d";
inline constexpr std::string_view kFailedReleaseGpu = "Failed to release gpu: %s";
inline constexpr std::string_view kTimingSaving =
    "TIMING stacking cv model - saving subprocess output data (model, preds) took %.5g secs";
// A bare lower-case fragment rather than a message. A case-sensitive comparison with it does not
// match "UTF-8", and changing the wording changes what it matches.
inline constexpr std::string_view kRetryNeedle = "utf-8";

// The stacked fit.
inline constexpr std::string_view kFitTitle = "_stacked_fit_transform";
inline constexpr std::string_view kPerformingFit = "Performing Stacked Ensemble fit_transform for final ensemble.";
inline constexpr std::string_view kResponseMissing = "Response cannot contain missing values";
// The count found in y comes first and the configured num_classes second. kWrongClassCount takes
// them the other way round, expected before found, so the arguments cannot be carried over from
// one to the other.
inline constexpr std::string_view kWrongNumClasses = "Wrong number of classes in y: %d vs num_classes %d";
// Names the checked input first, then its rows, then X's rows. With "y", 90 and 100 it reads "y
// has 90 rows but X has 100".
inline constexpr std::string_view kRowCountMismatch = "%s has %d rows but X has %d";
inline constexpr std::string_view kWeightPrefix = "__internal_weight_col_";
inline constexpr std::string_view kMaxWorkersTf = "max_workers_tf = %d";
// The trailing space is part of the text, so anything appended needs no separator of its own.
inline constexpr std::string_view kTrainingBaseLearners = "Training %d base learners for stacked ensemble ";
// A fragment to be placed in a longer line: 4 and "cpu" give "4 on cpu".
inline constexpr std::string_view kPoolCount = "%d on %s";
inline constexpr std::string_view kPoolWithoutWorkers = "pool %s has %d base learners to run but no workers";
// The letter o separates the numbers of a pair. The arguments "a", 1, 3, 0 and 5 give
// "fit_final_a_model_1o3_fold_0o5", so all five are needed and their order is fixed.
inline constexpr std::string_view kTaskDesc = "fit_final_%s_model_%do%d_fold_%do%d";
// Starts with a hyphen because it continues a title; model 2 and fold 0 give "-Final
// Model_model2_fold_id0".
inline constexpr std::string_view kTaskTitle = "-Final Model_model%d_fold_id%d";
// The first two numbers form a progress fraction and the %s fills the brackets: 3, 12 and "4 on
// cpu" end in "[4 on cpu]".
inline constexpr std::string_view kSubmitted = "Submitted %d/%d ensemble base learners [%s]";
// The base fit returned no value (an abort): the two results cannot be taken.
inline constexpr std::string_view kNoBaseFitValues = "cannot unpack non-iterable NoneType object";
inline constexpr std::string_view kModelPerformance = "Model performance:";
// Takes eight arguments: an integer fold, a text name, two integer counts and four floating-point
// times. The widths are minimums that align short values; a name longer than 10 characters is
// printed whole and shifts the rest of its line.
inline constexpr std::string_view kPerformanceLine =
    "fold: %2d, model name: %10s, model iterations: %4d, model transformed features: %4d, total model time: %7.5g, fit+predict model time: %7.5g, total pipeline time: %7.5g, fit pipeline time: %7.5g";
inline constexpr std::string_view kMissingResult = "no result record for base learner %s";
inline constexpr std::string_view kProcessingHoldout = "Processing ensemble holdout predictions.";
inline constexpr std::string_view kHoldoutTitle = "process_holdout_preds_model_%d_fold_%d";
inline constexpr std::string_view kTransformTitle = "process_holdout_preds_model_transform";
// Predictions come first and validation rows second; the text labels both, so swapped arguments
// would give a false diagnosis.
inline constexpr std::string_view kSlicingWrong = "validation index slicing is wrong: predictions %d vs validation %d";
inline constexpr std::string_view kInvalidPredictions = "invalid predictions made by %s: preds: %s";
// Order is the model, the columns it produced, then the expected number. kContribWidth puts the
// expected number first.
inline constexpr std::string_view kPredsWidth = "predictions of %s have %d columns, expected %d";
inline constexpr std::string_view kProbSegfaultOn =
    "prob_segfault_final_model is %s: base-learner workers end themselves at random (fault injection)";

// Importance and GLM artefacts.
inline constexpr std::string_view kComputingVarimp = "Computing ensemble-averaged variable importance.";
// Ends in a space, which stays in the output after the reason.
inline constexpr std::string_view kGlmArtifactFailed = "Could not produce glm artifact: %s ";
inline constexpr std::string_view kGlmCoefCount = "Unexpected number of features vs. GLM coefficients: %d %d";
inline constexpr std::string_view kWritingGlm = "Writing ensemble GLM artifacts.";
// The section line below begins with the same words, so a search of the output for this header
// also finds every section.
inline constexpr std::string_view kGlmHeader = "GLM Coefficients and Scalers";
// Carries its own newline, so a writer that adds one per line would leave a blank line after it.
inline constexpr std::string_view kGlmSection = "GLM Coefficients and Scalers for fold_id=%d model_id=%d\n";

// The average meta learner.
inline constexpr std::string_view kAverageNeedsClasses = "AverageModel needs num_classes to predict";

// Fold-model prediction.
inline constexpr std::string_view kNeedsContext = "stacked prediction needs a run-time context";
inline constexpr std::string_view kNeedsRows = "stacked prediction needs rows to predict";
inline constexpr std::string_view kTaskPathsText = "X_path, model_path and preds_path must be text";
// Differs from kFramekitThreads only in the task name, which is what tells the two tasks' log
// lines apart.
inline constexpr std::string_view kTaskThreads = "framekit uses %d threads in make_holdout_preds_subprocess";
inline constexpr std::string_view kTaskLoadTime = "TIMING loading subprocess input data (model) took %.5g secs";
inline constexpr std::string_view kTaskPredictTime = "TIMING subprocess %s predict took %.5g secs";
inline constexpr std::string_view kTaskSaveTime =
    "TIMING saving subprocess output data (preds=%s on model=%s) took %.5g secs";
// Expected comes first and the actual width second.
inline constexpr std::string_view kContribWidth = "expected %d pred_contribs, but got %d";
inline constexpr std::string_view kBinaryColumns = "a two-class prediction of shape %s has no second column";
inline constexpr std::string_view kBlockShape = "a prediction of shape %s does not fit one column";
inline constexpr std::string_view kPredictPoolWithoutWorkers = "pool %s has tasks but no workers";
inline constexpr std::string_view kNoFoldModelBytes = "a fold model has no stored bytes";
inline constexpr std::string_view kNoFoldPreds = "no predictions of fold model %s";

// The stacked ensemble's fit.
inline constexpr std::string_view kYMissing = "y cannot contain missing values";
// The closing %s is for the classes themselves, so that a wrong count can be traced to the labels
// behind it.
inline constexpr std::string_view kWrongClassCount = "Wrong number of classes in y: expected %d, found %d: %s";
inline constexpr std::string_view kOneFoldNeedsFolds = "a single fold needs the base models' fold list";
inline constexpr std::string_view kTrainingMeta = "Training ensemble meta learner...";
inline constexpr std::string_view kFinishedMeta = "Finished training ensemble meta learner.";
inline constexpr std::string_view kNoMetaModel = "the stacked ensemble has no meta learner";

// The meta learner's fit in a worker.
inline constexpr std::string_view kMetaTaskArgs = "model_path, XX_path and y_path must be text";
inline constexpr std::string_view kMetaTimingLoad =
    "TIMING meta - loading subprocess input data (model, X, y) took %.5g secs";
inline constexpr std::string_view kMetaTimingFit = "TIMING meta - fit took %.5g secs";
inline constexpr std::string_view kMetaTimingSave = "TIMING meta - saving subprocess output data (model) took %.5g secs";

// The stacked ensemble's prediction.
inline constexpr std::string_view kMarginAndContribs =
    "Cannot set both output_margin=True and pred_contribs=True at the same time.";
// `messages` has a constant of the same name with another text. Code that opens both namespaces
// with using-directives must qualify the name or it is ambiguous.
inline constexpr std::string_view kNotFitted = "the stacked ensemble is not fitted";
inline constexpr std::string_view kWrongRows = "wrong number of rows";
inline constexpr std::string_view kNoMungedColumn = "need at least 1 munged column";
inline constexpr std::string_view kNoContribs = "pred_contribs and output_margin are not supported for this model type: %s";
inline constexpr std::string_view kPredictContribs = "Please call predict_proba() for classification and pred_contribs=True";
inline constexpr std::string_view kClassOutOfRange = "a class index outside the labels";

// The stored ensemble.
inline constexpr std::string_view kNotAnEnsembleFile = "%s is not a stored stacked ensemble";
// Takes the file first, then the name of the part it lacks.
inline constexpr std::string_view kEnsembleFileLacks = "stored stacked ensemble %s lacks %s";
inline constexpr std::string_view kFinalFitNeeds = "the final stacked ensemble needs its arguments, rows and target";
inline constexpr std::string_view kReportNoBaseModels = "the stacked ensemble has no base models";
inline constexpr std::string_view kReportFewWeights =
    "the meta model has fewer weights than the ensemble has base models";
// Concerns a reference from a fit record to a model, whereas the text above concerns the length of
// the weight list.
inline constexpr std::string_view kReportFitModel = "a recorded fit names a base model the ensemble does not hold";

// The scoring-pipeline export.
// {} fold, model index, model class, outputs written, outputs expected.
inline constexpr std::string_view kVexoFoldOutputs =
    "fold {} of base model {} ({}) writes {} prediction columns into the scoring pipeline, expected {}";

}  // namespace vennelcore::ensemble::msg

namespace vennelcore::ensemble::messages {

// LinearBlenderEx.
inline constexpr std::string_view kExRemainder = "LinearBlenderEx: dividing columns by n_classes leaves a remainder";
// Guards the lower bound of the model count; 0 models would leave nothing to weigh.
inline constexpr std::string_view kExNoModels = "LinearBlenderEx: number of models needs to be 1 or more";
inline constexpr std::string_view kExNoneWeights = "LinearBlenderEx: setting 'None' weights to zero";
// Weights that are all zero have a sum of 0, so dividing them by that sum gives no usable shares.
inline constexpr std::string_view kExAllZero = "LinearBlenderEx: all weights are zero";
// {} the weights as "[0.000, 0.600, 0.400]", then the blend function's name.
inline constexpr std::string_view kExFinalWeights = "LinearBlenderEx: final weights = {} ({})";
// {} seed, score, weights as "[0.50, 0.25]", blend function.
inline constexpr std::string_view kExSeedBest = "LinearBlenderEx: seed {} {:.5f} {} ({})";
inline constexpr std::string_view kExFallBack = "LinearBlenderEx: Falling back to full data for meta-learner.";
// The {} takes a row count. The text has no class prefix, unlike most of its neighbours, so a log
// search for the blender's name misses it.
inline constexpr std::string_view kExUsingTrain = "Using {} samples of training data for meta-learner.";
inline constexpr std::string_view kExUsingValid = "Using {} samples of validation data for meta-learner.";
inline constexpr std::string_view kExNoWeightsToShow = "LinearBlenderEx: a search result without weights has nothing to show";
inline constexpr std::string_view kExNoEvalPair = "LinearBlenderEx: eval_set holds no validation pair";
inline constexpr std::string_view kExNotFitted = "LinearBlenderEx: the blender has not been fitted";
inline constexpr std::string_view kExNoScorer = "LinearBlenderEx: no scorer to rate a blend with";
inline constexpr std::string_view kExNoWorkingDir = "LinearBlenderEx: the context has no working_dir for the scratch directory";
// {} the directory, the system's reason.
inline constexpr std::string_view kExScratchDir = "LinearBlenderEx: cannot make the scratch directory {}: {}";
inline constexpr std::string_view kExNoClassCount = "LinearBlenderEx: a classification needs num_classes";
inline constexpr std::string_view kExNoRepeats = "LinearBlenderEx: repeats must be 1 or more, got {}";
// Raised by run_in_submission_order before it starts a thread; n_jobs 0 would otherwise give an
// empty pool and results that were never filled.
inline constexpr std::string_view kExThreads = "LinearBlenderEx: n_jobs must be 1 or more, got {}";
inline constexpr std::string_view kExOneDim = "LinearBlenderEx: X must be a matrix, got shape {}";
// X's rows come first here and in kExWeightRows, the reverse of kRowCountMismatch.
inline constexpr std::string_view kExRows = "LinearBlenderEx: X has {} rows but y has {}";
inline constexpr std::string_view kExWeightRows = "LinearBlenderEx: X has {} rows but sample_weight has {}";
// Seven columns for 3 models is such a case, as 7 / 3 leaves 1 over, while 6 columns give groups
// of 2.
inline constexpr std::string_view kExContribWidth =
    "LinearBlenderEx: {} columns cannot be split into groups for {} models";

// Blend functions. {} X's shape, the number of weights, the group width.
inline constexpr std::string_view kBlendShape =
    "operands could not be broadcast together: X of shape {} against {} weights of {} columns each";

// The scorer registry, as blenders use it.
inline constexpr std::string_view kUnsavedScorer = "a scorer outside the registry cannot be saved";

// LinearBlender.
inline constexpr std::string_view kRemainder = "dividing columns with n_classes,leaves a remainder...";
// Unlike the Ex text for the same rule, it does not name the blender, so the log alone does not
// say which class raised it.
inline constexpr std::string_view kNoModels = "number of models needs to be 1 or more";
// Formats with {}, so 3 gives "LinearBlender: iter 3".
inline constexpr std::string_view kIter = "LinearBlender: iter {}";
// {} weights text, scorer name, score.
inline constexpr std::string_view kInitial = "LinearBlender: weights={} yield initial {} score of {:.5f}";
// {} weights text, scorer name, previous score, new score.
inline constexpr std::string_view kImprovement = "LinearBlender: weights={} yield {} improvement from {:.5f} to {:.5f}";
// The space before the closing quote is kept in the output; kFinal, which reports the final
// weights, has none.
inline constexpr std::string_view kRepeatWeights = "LinearBlender: weights = {} ";
inline constexpr std::string_view kFinal = "LinearBlender: final weights = {}";
// Either one is enough for this text, because a scorer brings its own name. A name alone still
// gives no function to call, which the next text covers.
inline constexpr std::string_view kNoScorerName = "LinearBlender: a scorer or a scorer name is needed";
inline constexpr std::string_view kNoScorer = "LinearBlender: no scorer to rate a blend with";
inline constexpr std::string_view kNeedsClassCount = "LinearBlender: a classification needs num_classes";
inline constexpr std::string_view kNotFitted = "LinearBlender: the blender has not been fitted";
// Actual columns first, expected second: 5 and 6 give "X has 5 columns, expected 6".
inline constexpr std::string_view kPredictWidth = "LinearBlender: X has {} columns, expected {}";

// The rule files of a stacked final model's RuleFit base models.
inline constexpr const char* kWritingRules = "Writing out rules from RuleFit model #%d";
// A const char* can go straight to a C-style formatter, which a string_view cannot. Model 2 gives
// "ensemble_rulefit_model_2.json", so each index has its own name and a repeated index gives the
// same one.
inline constexpr const char* kRuleFileName = "ensemble_rulefit_model_%d.json";

}  // namespace vennelcore::ensemble::messages
