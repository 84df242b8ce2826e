/*
 * Holds the fixed wording of the reports as compile-time string views: titles, phrases, file
 * names, diagnostics and error texts. Many carry percent placeholders that the caller fills, as
 * load_experiment does with pyformat, so the number, order and type of the placeholders must
 * change together with the call. A few texts use {} placeholders instead and do not suit percent
 * formatting. Texts without a placeholder can be used as they stand, turned into a std::string
 * where an exception needs one.
 */
#pragma once
// Fixed texts of the reports.
#include <string_view>

namespace vennelcore::report::msg {

inline constexpr std::string_view kReportFile = "ensemble.txt";
// Takes seven values: a text, four whole numbers, then two phrases. The last two placeholders
// touch what stands before them, so the phrases bring their own leading space. With X, 1, 10, 25,
// 3, kFoldTimeBased and kBlended the end reads "transforming 10 original features -> 25 features
// in each of 3 models each fit on time-based hold-out then linearly blended".
inline constexpr std::string_view kHeader =
    "Pipeline Description: Final %s pipeline with ensemble_level=%d transforming %d original features -> %d features in each of %d models%s%s\n";
inline constexpr std::string_view kFoldTimeBased = " each fit on time-based hold-out";
inline constexpr std::string_view kFoldNoHoldout = " each fit on full training data (i.e. no hold-out)";
// The one fold phrase with a placeholder of its own: fill it before it goes into another text,
// because formatting does not look for placeholders inside inserted values. With 5 it gives " each
// fit on 5 internal holdout splits".
inline constexpr std::string_view kFoldInternal = " each fit on %d internal holdout splits";
inline constexpr std::string_view kFoldExternal = " each fit on external validation set";
inline constexpr std::string_view kBlended = " then linearly blended";
inline constexpr std::string_view kBlendedTargetBased =
    " then linearly blended (technically stacking due to target-based features included)";
inline constexpr std::string_view kValidWith = "validation (internal or external holdout(s))";
inline constexpr std::string_view kValidWithout =
    "validation (model trained on full training data - ensemble level 0)";
inline constexpr std::string_view kRocTitle = "ROC metrics on %s data:\n";
inline constexpr std::string_view kGainsTitle = "Gains/Lift table on %s data:\n";
inline constexpr std::string_view kCmTitle = "Confusion matrix on %s data:\n";
// The leading line break ends whatever was written before, and the trailing one puts the
// statistics on their own line.
inline constexpr std::string_view kCmStatsTitle = "\nDetailed confusion matrix statistics on %s data:\n";
// The second line break leaves an empty line between this and the next block.
inline constexpr std::string_view kNoStats = "N/A\n\n";
inline constexpr std::string_view kBestIndividualTitle =
    "Final (best individual) validation scores +/- standard deviation";
// Takes the name of the data, unlike the two titles around it, and like them ends without a line
// break.
inline constexpr std::string_view kEnsembleTitle = "Final ensemble scores +/- standard deviation on %s data";
inline constexpr std::string_view kTestTitle = "Final test scores +/- standard deviation";

inline constexpr std::string_view kTrainDataSummary = "train_data_summary.csv";
inline constexpr std::string_view kSavingTrainSummary = "Saving train data summary to %s";

// load_experiment throws this unformatted. The file name is spelled out here, not taken from
// files::kArgsJson, so a renamed file needs this text changed too.
inline constexpr std::string_view kArgsNotFound = "args_do_rundriver.json not found";
// load_experiment does not throw this: without the timing file it reports a training duration of
// 0.
inline constexpr std::string_view kTimingNotFound = "timing.json not found";
// The file comes first, the directory it should lie in second.
inline constexpr std::string_view kOutsideBase = "The experiment file %s lies outside %s";
inline constexpr std::string_view kConvergence = "Experiment was stopped early due to detected convergence";
inline constexpr std::string_view kNoIterations =
    "The experiment recorded no feature evolution iteration: counting 0 iterations";
// load_experiment fills in the path as the caller gave it, not the absolute path it goes on to
// use.
inline constexpr std::string_view kNotExperimentDir = "%s is not an experiment directory";
// Thrown when STARTED stands alone and the directory lock check answers anything but false, so
// only a definite "not held" leads to kRunEndedUnfinished instead.
inline constexpr std::string_view kStillRunning =
    "experiment %s is still running (its directory holds STARTED, and neither FINISHED nor FAILED): its report can be made once it has ended";
inline constexpr std::string_view kRunEndedUnfinished =
    "experiment %s did not finish: its run ended without FINISHED or FAILED (it was killed), so it has no report";
// Takes the full path of the expected copy, then the role of the data: "training", "validation" or
// "test". The training copy is required; for the other two this is thrown only when the run
// arguments name a source.
inline constexpr std::string_view kNoOwnData =
    "%s not found: the report reads the experiment's own copy of its %s data, never the file the run was given";
inline constexpr std::string_view kMaskedValue = "**********";

inline constexpr std::string_view kScoreIsNone =
    "the experiment record has no score to round (None): the performance table needs the final model's validation score as a number";
inline constexpr std::string_view kScoreNotNumber = "must be real number, not NoneType";
// Python's own wording for a bad list index. kNoTrainColumn and kListIndex repeat it as separate
// constants, so changing one leaves the others as they are.
inline constexpr std::string_view kFoldScoreMissing = "list index out of range";
inline constexpr std::string_view kGainsLengths = "All arrays must be of the same length";
inline constexpr std::string_view kMatrixLabels = "the confusion matrix needs one label per row";
// This and the next text follow the wording of pandas and differ only in naming the index or the
// columns.
inline constexpr std::string_view kRowKeysRepeat = "DataFrame index must be unique for orient='columns'.";
inline constexpr std::string_view kColumnsRepeat = "DataFrame columns must be unique for orient='columns'.";

// The tuning, feature and model sections.
inline constexpr std::string_view kFileNotFound = "%s not found";
inline constexpr std::string_view kSummaryPathNotText = "The experiment's summary_path is %s, not a path";
// MemTotal and MemAvailable are line names of Linux's /proc/meminfo; the placeholder takes the
// name of the file that was read.
inline constexpr std::string_view kNoMemTotal = "%s holds no MemTotal and MemAvailable lines";
inline constexpr std::string_view kTemplateFormat = "template format type not supported";
inline constexpr std::string_view kValidationDatasets = "number of validation datasets cannot be less than 1";
inline constexpr std::string_view kNoStage = "the stage information has no stage '%s'";
// In Python's percent formatting %r shows a value's repr, so the text '7' appears in quotes and
// the number 7 does not, which tells the two apart in the message.
inline constexpr std::string_view kIterationField = "an iteration of the experiment has no number as its %s: %r";
inline constexpr std::string_view kStageModels = "the stage '%s' has no model count: %s";
inline constexpr std::string_view kNoTuning =
    "The experiment did no model and feature tuning: the tuning tables are empty";
inline constexpr std::string_view kNoEvolutionEnd =
    "The trace has no end of the feature evolution: no event named 'make final scoring pipeline'";
inline constexpr std::string_view kNoColumnTypes =
    "experiment_column_types.json not found: listing the transformers of no column type";
inline constexpr std::string_view kEventNoParam = "the trace event '%s' has no model parameters";
inline constexpr std::string_view kEventNoBooster =
    "the model parameters of the trace event '%s' name no booster";
inline constexpr std::string_view kNoIterationData = "the experiment recorded no feature evolution iteration";
inline constexpr std::string_view kNoImportances = "the iteration %s recorded no importance table";
inline constexpr std::string_view kMissingEntry = "the ensemble files hold no %s";
inline constexpr std::string_view kMissingMember = "%s has no column '%s'";
// Quotes the words kHeader opens with, including the space after the colon, so a change to the
// start of kHeader belongs here as well.
inline constexpr std::string_view kNoMarker = "ensemble.txt has no line \"Pipeline Description: \"";
inline constexpr std::string_view kNoScoreColumn = "ensemble_scores.json has no column of %s scores";
// The count comes before the scorer: 2 and AUC give "ensemble_scores.json has 2 rows for the
// scorer AUC".
inline constexpr std::string_view kScorerRows = "ensemble_scores.json has %d rows for the scorer %s";
inline constexpr std::string_view kBadScoreCell = "the %s score cell is not a number: %s";
inline constexpr std::string_view kNotSquare = "the confusion matrix %s is not square in its labels";
// Gives the same "name: reason" shape that the loaders use for JSON that does not parse.
inline constexpr std::string_view kDescriptionsParse = "%s: %s";
inline constexpr std::string_view kBadPattern = "bad transformer pattern %s: %s";
inline constexpr std::string_view kCreatingImages = "Creating images directory %s";

// The data and validation sections and partial dependence.
inline constexpr std::string_view kNotProvided = "Not provided";
inline constexpr std::string_view kNoValidFrame = "a validation frame was not provided";
inline constexpr std::string_view kNoTestFrame = "a test frame was not provided";
inline constexpr std::string_view kMissingTableType =
    " `get_missing_values_table()` expected type 'int' or 'pandas.core.frame.DataFramebut `get_missing_values_table()` returned an unexpected type ";
inline constexpr std::string_view kShiftPhrase = "Significant difference detected";
inline constexpr std::string_view kShiftNeither = "shift detected on neither validation or test";
inline constexpr std::string_view kShiftLineSkipped = "Shift warning line not understood, left out: %s";
inline constexpr std::string_view kArchiveOpenFailed = "Unable to open the summary archive %s: %s";
// Takes four values, with the third in parentheses and the last after the colon;
// kArchiveOpenFailed takes only two.
inline constexpr std::string_view kArchiveFailed = "Unable to add %s to the summary archive %s (%s): %s";
inline constexpr std::string_view kValidationSchemaDesc = "Internal Validation Schema";
inline constexpr std::string_view kValidationSchemaName = "internal_validation";
inline constexpr std::string_view kPdName = "Vaz pdp";
inline constexpr std::string_view kNoIceExplainer = "No partial-dependence explainer is installed";
inline constexpr std::string_view kActualRows = "The actual values need one value per row of the data";
inline constexpr std::string_view kExplainerRows =
    "The explainer must give one row of predictions per row of the data";
// This and kScoredGrid use {} placeholders, so percent formatting would leave the braces in the
// message.
inline constexpr std::string_view kPredictedRows = "The final model gave {} predictions for {} rows";
inline constexpr std::string_view kScoredGrid = "The explainer scored {} frames for {} grid values";
inline constexpr std::string_view kNoFeatureValue = "The feature %s has no value to explain";
inline constexpr std::string_view kIceRowOutside = "ICE row %d lies outside the data";
// Python's wording for reading an attribute of None, kept as plain text with no value to fill in.
inline constexpr std::string_view kNoneColumns = "'NoneType' object has no attribute 'columns'";
// The placeholder stands where Python names the type of the argument, not its value.
inline constexpr std::string_view kNotPathLike = "expected str, bytes or os.PathLike object, not %s";
inline constexpr std::string_view kNoHistogram = "'NoneType' object is not subscriptable";
inline constexpr std::string_view kNoTrainColumn = "list index out of range";
inline constexpr std::string_view kOutOfRangeLabel = "UNSEEN";
// The partial-dependence diagnostics on standard output: the request, the
// feature's path, and a categorical feature's bins.
inline constexpr std::string_view kPdTag = "PD";
inline constexpr std::string_view kPdNumeric = "Numeric";
inline constexpr std::string_view kPdCategorical = "Categorical";
inline constexpr std::string_view kPdBinsTag = "BINS";

// The interpretability section's partial dependence and ICE on the final model.
inline constexpr std::string_view kFoundSampled = "Found sampled file %s";
inline constexpr std::string_view kFoundOriginal = "Found original file %s";
inline constexpr std::string_view kLumexWithoutLoco =
    "The interpretation %s ran without LOCO: the report leaves the rows' LOCO figures out";
// The order matters, since two model keys follow each other: the interpretation, the model it
// explains, then the model of this experiment.
inline constexpr std::string_view kLumexOfOtherModel =
    "The interpretation %s explains the model %s, not this experiment's model %s: give the key of an interpretation of this experiment";
inline constexpr std::string_view kLumexOfNoModel =
    "The interpretation %s names no experiment model (predictions given without one, or a run that did not record its model): it is shown as it is, unchecked against this experiment";
// The key goes inside the file name: abc gives "lumex dataset lumex-abc.csv not found".
inline constexpr std::string_view kNoLumexDataset = "lumex dataset lumex-%s.csv not found";
inline constexpr std::string_view kPredictionShape = "Prediction shape:";
inline constexpr std::string_view kPredictShape = "predict shape is not 2 dimensional: %s";
// The placeholder takes the number of predictions per row, so it reads sensibly for any count but
// one.
inline constexpr std::string_view kOneValuePerRow =
    "Partial dependence needs one prediction per row; the final model gives %d";
inline constexpr std::string_view kNoFittedModel = "The experiment has no fitted final model to predict with";
inline constexpr std::string_view kTryingToLoad = "Trying to load %s";
inline constexpr std::string_view kTryingToSave = "Trying to save %s";
// Takes the cache file, then the reason it does not fit.
inline constexpr std::string_view kCacheMiss =
    "Partial dependence cache %s does not fit this report, recomputing: %s";
inline constexpr std::string_view kFeaturesLine = "FEATURES: ";
inline constexpr std::string_view kPdIceFailed = "Feature PDP ICE computation failed";
// The first placeholder runs straight into "for", so a value put there must end in a space: "x "
// and AGE give "PDP x for feature AGE". kIceDesc has the same join, with the row before the
// feature.
inline constexpr std::string_view kPdpDesc = "PDP {}for feature {}";
inline constexpr std::string_view kIceDesc = "ICE {}for row {} feature {}";
inline constexpr std::string_view kListIndex = "list index out of range";

}  // namespace vennelcore::report::msg
