/*
 * Holds the wording of the experiment layer's errors, log lines and status updates, plus a few
 * reserved column names, as compile-time constants that headers can share without duplicate
 * definitions. Most templates use Python-style % placeholders, others use braces, so the formatter
 * must suit the text. Arguments are matched by position: changing the number, order or kind of
 * placeholders means changing the callers too. Some texts repeat the wording of Python, NumPy or
 * scikit-learn errors and do not mention the experiment's own terms; there the constant's name
 * carries the condition.
 */
#pragma once
// Fixed texts of the experiment layer.
#include <string_view>

namespace vennelcore::experiment {

// Target transforms.
inline constexpr std::string_view kTargetNotFitted = "the target transform is not fitted";
inline constexpr std::string_view kTargetNotNumeric = "a target transform needs numeric values";
// NumPy's wording for the minimum of an empty array. The text does not mention the target, so a
// reader of the log learns the cause from the constant's name alone.
inline constexpr std::string_view kEmptyTarget =
    "zero-size array to reduction operation minimum which has no identity";
// Python's wording for comparing None with an integer by <=. It names no setting; the constant's
// name tells which value was absent.
inline constexpr std::string_view kInterpretabilityRequired =
    "'<=' not supported between instances of 'NoneType' and 'int'";
// Worded like scikit-learn's error for a scaler used before its fit.
inline constexpr std::string_view kScalerNotFitted = "This MinMaxScaler instance is not fitted yet.";
// Takes the number of columns received: 3 gives "the target scaler takes one column, got 3
// columns".
inline constexpr std::string_view kScalerOneColumn = "the target scaler takes one column, got %d columns";
// A single %r stands for the whole range, so both bounds go in as one value, not as two arguments.
inline constexpr std::string_view kScalerRange =
    "Minimum of desired feature range must be smaller than maximum. Got %r.";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Training schema.
inline constexpr std::string_view kNotAFieldType = "%r is not a valid FieldType";
// Brace placeholder: a % formatter finds nothing to fill in here.
inline constexpr std::string_view kUnknownDtype = "Unknown dtype: {}";
// This text and the next differ in the step they name. The step is part of the wording, so neither
// takes an argument.
inline constexpr std::string_view kTrainingFileNotFoundMaker =
    "Training file not found in column_schema_maker";
inline constexpr std::string_view kTrainingFileNotFoundCapture =
    "Training file not found in capture_dataframe_schema";
// Starts in lower case and names no column, so it needs the context of a surrounding line to be
// understood.
inline constexpr std::string_view kDatetimeFallback = "falling back to None (auto-detection)";
// Announces the second attempt and carries the first failure; kCaptureFailed carries the failure
// of that second attempt.
inline constexpr std::string_view kCaptureRetry = "Trying capture_dataframe_schema again after exception=%s";
inline constexpr std::string_view kCaptureFailed = "Failed capture_dataframe_schema again after exception=%s";
// Python's wording for a zero divisor. Here it stands for a capture with no columns, which the
// text itself does not say; kNoColumnsToDetect says the like in plain words for type detection.
inline constexpr std::string_view kNoColumnsToCapture = "division by zero";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Column type detection.
inline constexpr std::string_view kTextReadFailed = "could not read %s as text either: %s";
inline constexpr std::string_view kCouldNotReadData =
    "Couldn't read data at %s - please check runtime configuration.";
// Columns first, then the file.
inline constexpr std::string_view kDetectingTypes = "Detecting types of columns %s for file %s";
inline constexpr std::string_view kUniquesForCategorical = "Number of uniques for categorical column %s: %d";
inline constexpr std::string_view kDetectedDatetimeFormat = "detected datetime format for col %s: %s";
// Column, number of non-missing values, score, threshold. %f prints six decimals, so a score of
// 0.25 appears as 0.250000.
inline constexpr std::string_view kTextScore =
    "String-is-text-score for categorical column %s (%d non-missing): %f (threshold is %f)";
// %r puts the column name in quotes, which keeps leading or trailing blanks visible; %g shortens
// the seconds, 0.500000 becoming 0.5.
inline constexpr std::string_view kDetectedColumnTypes =
    "Detected column types for column %r: %s (took %g secs)";
inline constexpr std::string_view kDetectorException = "Exception in _possible_type_detector_subprocess: %s";
// Gives the size of the sample, not of the data it was drawn from; kUsingAllRows is the
// counterpart when no sample is taken.
inline constexpr std::string_view kUsingRowSample = "Using %d row sample for detect_types.";
inline constexpr std::string_view kUsingAllRows = "Using all %d rows for detect_types.";
// Pairs with kDetectFailed in the same way as the two capture texts above: first failure, then
// failure of the repeat.
inline constexpr std::string_view kDetectRetry = "Trying detect_types again after exception=%s";
inline constexpr std::string_view kDetectFailed = "Failed detect_types again after exception=%s";
inline constexpr std::string_view kNoColumnsToDetect = "no columns to detect the types of";
inline constexpr std::string_view kDetectTypesDescription = "detect column types";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Frame consistency checks.
inline constexpr std::string_view kInfInTraining =
    "Replacing inf/-inf with nan in the training data for column: %r";
// Takes the data set's name before the column. The training variant above has that name written in
// and takes the column alone, so their argument lists are not interchangeable.
inline constexpr std::string_view kInfInOther = "Replacing inf/-inf with nan in the %s data for column: %r";
// Data set name first, then the columns; %r prints a list with brackets and quoted names, such as
// ['a', 'b']. kOnlyInOther reports the opposite direction with the same arguments.
inline constexpr std::string_view kOnlyInTraining = "Columns only in training data and not in %s data: %r";
inline constexpr std::string_view kColumnsMissing = "Columns are missing from the %s set: %r";
inline constexpr std::string_view kOnlyInOther = "Columns only in %s data and not in training data: %r";
inline constexpr std::string_view kInconsistentTypes = "inconsistent types: %s vs %s";
// A fragment without a subject, like the two type texts around it: neither the column nor the data
// set is named.
inline constexpr std::string_view kSingleColumn = "must be single column";
inline constexpr std::string_view kNotIntegerColumn = "Column isn't integer type, but %s";
// Python's wording for None >= integer. It stands for a comparison that had no values to work on,
// not for a wrong column type.
inline constexpr std::string_view kNoValuesToCompare =
    "'>=' not supported between instances of 'NoneType' and 'int'";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Frame file paths.
inline constexpr std::string_view kInvalidFileKey = "Invalid input: {}";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Rows per target class.
inline constexpr std::string_view kWrongResponseType = "wrong type of response";
// The leading blank belongs to the text: the mark is made to follow other text on a line and would
// otherwise run into it.
inline constexpr std::string_view kInsufficientMark = " <= insufficient! Will be removed.";
// Counts the messages left out, not the total: with 25 messages and 10 shown, the number is 15.
inline constexpr std::string_view kMoreLabelsNotShown = "... and %d more messages not shown.";
// Labels first, then rows: 3 and 100 give "Found 3 valid unique labels in 100 rows."
// kInsufficientLabels keeps the same order, and swapped arguments would still print without
// complaint.
inline constexpr std::string_view kValidLabels = "Found %d valid unique labels in %d rows.";
inline constexpr std::string_view kInsufficientLabels =
    "%d labels in %d rows have insufficient unique rows for their label.";
// Required count, column, found count, closing remark. The found count is %s, so it may be a
// ready-made text instead of a number, and the last %s follows a full stop, so it should read as a
// sentence.
inline constexpr std::string_view kNeedMoreExamples =
    "Need at least %d examples per class in column '%s', but found only %s. %s";
// Rows to delete, rows before, rows after. It reports that the three do not add up: 5 to delete,
// 100 before and 97 after means that 3 went, not 5.
inline constexpr std::string_view kDeletionFailed = "deletion of %d rows didn't work, before: %d, after: %d";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Speed check.
inline constexpr std::string_view kCpuSpeed = "CPU Speed: %.2f GFLOPS";
inline constexpr std::string_view kCpuProbeWorkersFailed =
    "a worker thread of the CPU speed probe could not start";
// Disk speed is in MB/s, memory speed below in GB/s. The units are fixed in the text, so the value
// must be converted before it is passed.
inline constexpr std::string_view kDiskSpeed = "Disk Speed: %.2f MB/s";
inline constexpr std::string_view kMemorySpeed = "Memory Speed: %.2f GB/s";
inline constexpr std::string_view kCheckSsd = "Please check whether an SSD is used.";
inline constexpr std::string_view kCheckArchitecture = "Please check system architecture.";
// Six arguments: resource, measured speed, unit, recommended minimum, unit, advice. The unit is
// needed twice, and both speeds must be in it for the comparison to make sense.
inline constexpr std::string_view kSlowResource =
    "Slow %s detected! (%.2f %s vs minimum recommended speed of %.2f %s) - %s";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Correlation report.
inline constexpr std::string_view kTooFewNumeric =
    "Unable to compute correlation with only %d numeric features";
// One inf or nan is enough for this failure; the text does not tell which features it came from.
inline constexpr std::string_view kCorrNotFinite =
    "Correlation computation failed: got non-finite number(s), such as inf or nan.";
// Two features, data set, coefficient, threshold. The bars mark an absolute value, so the sign
// should be gone before formatting, or -0.9 prints as |-0.9|. %.5g keeps five significant digits.
inline constexpr std::string_view kHighlyCorrelated =
    "Features %s and %s in %s are highly correlated with Spearman R of |%.5g| > %.5g";
inline constexpr std::string_view kCorrMatrixHeader = "The %s dataset Correlation Matrix";
inline constexpr std::string_view kNoHeatmap = "Unable to compute %s correlation heatmap";
// Data set first, then the path of the saved picture.
inline constexpr std::string_view kHeatmapSaved = "Compute %s correlation heatmap and saved to disk at %s";
inline constexpr std::string_view kNoHeatmapDrawer = "no heatmap drawer is installed";
inline constexpr std::string_view kCannotWrite = "cannot write %s";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Down-sampling.
inline constexpr std::string_view kDownsampleSeed = "Using down-sample seed: %d";
// Braces, unlike the seed text above it. Classes found come first and expected second: "found only
// 2 of 3 classes".
inline constexpr std::string_view kLostClasses = "After down-sampling, found only {} of {} classes.";

}  // namespace vennelcore::experiment

// The experiment driver.
namespace vennelcore::experiment {
// The limits 0 and 10 are part of the wording, so a change of the accepted range has to be made
// here as well. %r tells a number 11 from a text '11'.
inline constexpr std::string_view kAccuracyOutOfRange = "accuracy must be between 0 and 10, got %r";
// Python's wording for min() of an empty sequence; the constant's name ties it to a window without
// a deviation.
inline constexpr std::string_view kNoDeviationInWindow = "min() arg is an empty sequence";
// Argument name, lower limit, upper limit, value received; all three numbers are %d, so a swapped
// order goes unnoticed. For example: "num_folds must be between 2 and 10, got 1".
inline constexpr std::string_view kArgOutOfRange = "%s must be between %d and %d, got %d";
inline constexpr std::string_view kArgTooSmall = "%s must be at least %d, got %d";
inline constexpr std::string_view kTargetRequired = "A target column must be given";
inline constexpr std::string_view kTrainDataRequired = "Training data must be given";
// The quotes added by %r make blanks and an empty id visible.
inline constexpr std::string_view kBadExperimentId = "Invalid experiment id %r";
// Directory first, then the id of the experiment already there. The two refusals below it start
// with the experiment and give the directory second.
inline constexpr std::string_view kOtherExperimentInDir =
    "Experiment directory %s already holds experiment %s; refusing to overwrite it";
inline constexpr std::string_view kExperimentAlreadyFinished =
    "Experiment %s has already finished in %s; refusing to overwrite its results: choose another experiment id, or move that directory away";
// Gives no cause, because a process that dies abruptly leaves none behind; it points the user to
// the log instead.
inline constexpr std::string_view kRunProcessDied =
    "The experiment's process ended abruptly (a crash or a kill) before it could record how the run ended; the experiment log holds its last steps";
// Experiment, directory, process. Unlike kExperimentAlreadyFinished, waiting is one of the
// remedies offered.
inline constexpr std::string_view kExperimentRunning =
    "Experiment %s is running in %s (process %s); refusing to start a second run in its directory: wait for it to end, or choose another experiment id";
// Lists the accepted names and leaves out the rejected one.
inline constexpr std::string_view kBadScorerName = "score_f_name must be one of %s";
// The number is the one asked for, while the replacement, 2, is fixed in the text. It must
// therefore be read before num_folds is overwritten.
inline constexpr std::string_view kFoldsRaised = "Cannot handle num_folds=%d. Using num_folds=2.";
inline constexpr std::string_view kUserTransformAndTuning =
    "Cannot have user-given target transform and auto-tuning target_transform enabled.";
// Two columns are the least that can hold a target and one feature.
inline constexpr std::string_view kTwoColumnsNeeded = "Training data must contain at least 2 columns";
// Requested name, then similar names. The <<< >>> marks set off column names in many texts here,
// so that a name with blanks or punctuation can still be told from the sentence.
inline constexpr std::string_view kTargetNotFound =
    "Target column <<<%r>>> is not found in training data. Closest columns: <<<%s>>>";
inline constexpr std::string_view kDuplicateColumnNames = "The %s data has duplicate column names: <<<%s>>>";
// Shows the new value, in contrast to kFoldsRaised, which shows the old one.
inline constexpr std::string_view kMaxRowsAdjusted = "Adjusted max_rows to %d (was too small)";
// Rows present first, required minimum second: "only 50 rows ... (100)". min_num_rows must stay
// spelled like the setting, since the user is told to change it by that name.
inline constexpr std::string_view kTooFewRows =
    "Training data has only %d rows, which is below the configured threshold for the minimum number of rows (%d). Either provide more data or set a smaller value for min_num_rows in the expert settings or config.toml configuration file (may lead to other failures due to small data).";
inline constexpr std::string_view kCannotDrop =
    "Column <<<%r>>> cannot be dropped - doesn't exist in the training data).";
// One of three separate target failures: all values missing here, some missing in kTargetMissing,
// and a single repeated value in kTargetConstant.
inline constexpr std::string_view kTargetAllMissing = "Target column <<<%r>>> holds only missing values";
// Rows dropped, then rows there were before the drop: 5 out of 100 leaves 95.
inline constexpr std::string_view kDroppedMissingTarget =
    "Dropped %d rows (out of %d rows) with missing values in the training response column.";
inline constexpr std::string_view kAtLeastRows = "Training data must contain at least %d rows";
// Takes the limit, not the number of columns found. The setting and its environment variable are
// both spelled out and must follow any renaming.
inline constexpr std::string_view kTooManyColumns =
    "Datasets with more than %d columns are not currently allowed. To override, configure max_cols variable in config.toml or set env variable TORVANE_MAX_COLS to a larger value";
inline constexpr std::string_view kDroppedConstantColumns =
    "Dropped %d columns with constant (or all missing) values: %s";
// Speaks of the state after missing and constant columns were dropped; kNoColumnsLeft speaks of
// taking out target, ignored, weight and fold columns.
inline constexpr std::string_view kNoDataLeft = "No data left after dropping missing / constant columns.";
inline constexpr std::string_view kNoColumnsLeft =
    "No columns left after taking out target/ignored/weight/fold columns";
// The backslashes are C++ escapes; the user sees plain quotes around a bracketed list, the form in
// which the variable is to be written.
inline constexpr std::string_view kTargetMissing =
    "Target column cannot contain missing values. Set list of strings to be parsed as missing values by setting TORVANE_MISSING_VALUES=\"[\"my_na1\", \"my_na2\", ...]\" or by modifying missing_values in the config.toml configuration file.";
inline constexpr std::string_view kTargetConstant = "The target column cannot be constant";
inline constexpr std::string_view kWeightIsTarget = "Weight column cannot be the same as target column.";
inline constexpr std::string_view kWeightIsFold = "Weight column cannot be the same as fold column.";
inline constexpr std::string_view kWeightNotFound =
    "Observation weight column is not found in training data.";
// The weight texts from here on split the requirement into separate faults: type, missing,
// infinite, negative, and a sum outside fixed limits. Each names one cause, so the user knows what
// to correct.
inline constexpr std::string_view kWeightNotNumeric = "Weight column must be numerical.";
inline constexpr std::string_view kWeightMissing =
    "Weight column cannot contain missing values. Set list of strings to be parsed as missing values by setting TORVANE_MISSING_VALUES=\"[\"my_na1\", \"my_na2\"]\" or by modifying missing_values in the config.toml configuration file.";
inline constexpr std::string_view kWeightInfinite = "Weight column cannot contain infinite values.";
inline constexpr std::string_view kWeightNegative = "Weight column cannot contain negative values.";
// Weights that are all 0 fall under this limit, since their sum is 0. The bounds 1E-16 and 1E16
// are written into the two texts and are not passed in.
inline constexpr std::string_view kWeightSumSmall = "Weight column values cannot sum to less than 1E-16.";
inline constexpr std::string_view kWeightSumLarge = "Weight column values cannot sum to more than 1E16.";
inline constexpr std::string_view kNotEnoughForClassification =
    "Not enough data to perform proper validation for this classification problem.";
inline constexpr std::string_view kFoldMissing = "Fold column <<<%r>>> cannot contain missing values";
// Version first, then the source revision.
inline constexpr std::string_view kFramekitVersion = "Using framekit version '%s', git revision '%s'.";
inline constexpr std::string_view kFramekitStrategy = "Using framekit '%s' strategy.";
inline constexpr std::string_view kValidDataFileName = "Validation data file name: %s";
// Same words as kFoldWithTimeColumn apart from the closing full stop, so code or tests comparing
// whole texts must use the right one of the two.
inline constexpr std::string_view kTimeWithFoldColumn =
    "can't have fold column and time column at the same time";
// Reports the same conflict as kValidWithTimeColumn, in other words; a search for one wording does
// not find the other.
inline constexpr std::string_view kTimeWithValidation =
    "can't have time column and validation frame at the same time";
// The function name is part of the text, and %g prints the seconds with up to six significant
// digits.
inline constexpr std::string_view kFoldFilesWritten = "end write_dataframe in do_rundriver: Duration: %g s";
inline constexpr std::string_view kCheckingConstantColumns = "Checking for columns with constant values.";
// A constant time column puts no row before another, so no split by time can be drawn from it.
inline constexpr std::string_view kTimeColumnConstant = "Time column <<<%r>>> cannot be constant.";
inline constexpr std::string_view kCheckingFoldColumn = "Checking fold column...";
inline constexpr std::string_view kFoldWithTimeColumn =
    "can't have fold column and time column at the same time.";
inline constexpr std::string_view kNotEnoughForFoldColumn =
    "Not enough data to perform proper validation for fold column <<<%r>>>.";
// Categorical here means string or integer, as the brackets say; a column of fractional numbers
// does not qualify.
inline constexpr std::string_view kFoldNotCategorical =
    "Fold column must be of categorical type (string or integer)";
inline constexpr std::string_view kRegressionTextTarget =
    "For regression, the target column must be numerical.";
inline constexpr std::string_view kResponseInfinite = "Response cannot contain infinite values.";
inline constexpr std::string_view kNotEnoughForValidation = "Not enough data to perform proper validation.";
// Column, current limit, classes found, limit to set. The last number must be at least the classes
// found or the advice would not help: with a limit of 100 and 150 classes, 150 or more.
inline constexpr std::string_view kTooManyClasses =
    "Target column <<<%s>>> contains too many (> %d) classes: %d. Please select another target column or consider switching to a regression problem (if possible). Alternatively, change the upper limit by setting TORVANE_MAX_NUM_CLASSES=%d (or larger) or by modifying max_num_classes in the config.toml configuration file.";
inline constexpr std::string_view kEnsembleNeedsFolds = "Cannot do ensemble with num_ensemble_folds=%d";
// The class count explains the refusal, as a scorer may suit two classes and not five.
// kScorerNegativeTarget covers refusals that depend on the target's values.
inline constexpr std::string_view kScorerNotForProblem =
    "Invalid scorer chosen: %s is not supported for this problem type (%d classes).";
inline constexpr std::string_view kNoColumnNamesFound =
    "No column names found for %s data. Using column names from training data since column types match.";
// Data set, missing names, extra names, seen from the training data: training columns a, b, c
// against a, b, d give c as missing and d as extra.
inline constexpr std::string_view kColumnsDiffer =
    "Columns of the %s data differ from the training data: missing <<<%s>>>, extra <<<%s>>>";
// The columns are dropped from the training data, not added to the test set: a model must not rely
// on a feature that scoring data cannot supply.
inline constexpr std::string_view kTestMissingColumns =
    "Dropping columns from the training data, since test set is missing columns: <<<%s>>>.";
// Word for word the same as kValidMissingColumns further down. An edit meant for both has to be
// made twice.
inline constexpr std::string_view kValidMissingColumnsAfterTest =
    "Dropping columns from the training data, since validation set is missing columns: <<<%s>>>.";
inline constexpr std::string_view kTestExtraColumns = "Test set has extra columns: %s";
inline constexpr std::string_view kTestDataFileName = "Test data file name: %s";
// An internal complaint about the order of steps, not advice to the user: changes to the training
// data have to come earlier.
inline constexpr std::string_view kTooLateToModifyTrain = "too late to modify train";
inline constexpr std::string_view kCannotDropTestColumn =
    "Warning: Cannot drop a column in the test set: column '%s' not found.";
// The test-data weight texts repeat the training checks for type, missing, infinite, negative and
// too small a sum, with wording of their own, so they are edited separately.
inline constexpr std::string_view kTestWeightNotNumeric =
    "Test data observation weight column must be numerical.";
inline constexpr std::string_view kTestWeightMissing =
    "Test data observation weight column cannot contain missing values.";
inline constexpr std::string_view kTestWeightInfinite =
    "Test data observation weight column cannot contain infinite values.";
inline constexpr std::string_view kTestWeightNegative =
    "Test data observation weight column cannot contain negative values.";
// Same limit as for the training weights, written 10^{-16} instead of 1E-16; a search for one form
// misses the other. The braces are literal, so this text must not go through a brace formatter.
inline constexpr std::string_view kTestWeightSumSmall = "Test data weights cannot sum to less than 10^{-16}.";
inline constexpr std::string_view kTestGroupNotFound = "Grouping column <<<%r>>> is not found in test data.";
inline constexpr std::string_view kTestGroupMissing =
    "Grouping column <<<%r>>> in test data cannot contain missing values.";
inline constexpr std::string_view kValidWithoutTarget = "Validation data has no target column <<<%r>>>";
inline constexpr std::string_view kOtherTargetMissing =
    "Target column of the %s data cannot contain missing values.";
// Rows dropped, then rows before the drop. A class absent from training has no code the model
// could predict, so such rows cannot be scored sensibly.
inline constexpr std::string_view kDroppedUnseenValidRows =
    "Dropped %d rows (out of %d rows) with unseen class labels from the validation dataset.";
// A special column sanitised alone must name its own column: a feature named
// like its sanitised form takes that name first in the frame.
inline constexpr std::string_view kSanitizedNamesClash =
    "Column names <<<%r>>> and <<<%r>>> are the same once special characters are replaced (<<<%r>>>): "
    "rename one of them.";
// Asks for equal sets of classes, so a class on either side alone counts as a difference;
// kOtherClassesDiffer concerns classes that the training data lack.
inline constexpr std::string_view kValidClassesDiffer =
    "Validation data must contain the same target classes as training data. Difference in class labels: <<<%s>>>";
inline constexpr std::string_view kOtherClassesDiffer =
    "The %s data has target classes that are not in the training data: <<<%s>>>";
inline constexpr std::string_view kNotEnoughForCrossValidation =
    "Not enough training data to perform proper cross-validation. Please supply more data or increase accuracy settings.";
// Number of folds first, then the column.
inline constexpr std::string_view kStratifyingByFoldColumn = "Stratifying data into %d folds using column %r";
// Column, distinct values present, distinct values needed, accuracy level. With 3 present, 5
// needed and accuracy 7, it reads "only has 3 unique values (strata), but need to have at least
// 5".
inline constexpr std::string_view kFoldColumnTooFewStrata =
    "Fold column <<<%r>>> only has %d unique values (strata), but need to have at least %d unique values for accuracy level %d.";
// A row on both sides would be validated by a model that had been fitted on it, which makes the
// score too good.
inline constexpr std::string_view kFoldsNotDisjoint = "tr_idx and va_idx are not disjoint";
inline constexpr std::string_view kFoldSideEmpty =
    "Validation split #%d has no training or no validation rows";
// Row positions count from 0, so a negative one cannot name a row.
inline constexpr std::string_view kFoldNegativePosition =
    "Validation split #%d holds a negative row position";
// Split number and two row counts, whose sides the text does not name; kFinalEnsembleSplit, of the
// same form, states training before validation.
inline constexpr std::string_view kFeatureEngineeringSplit =
    "Feature engineering validation split #%d: %d / %d";
inline constexpr std::string_view kTooFewTrainingSplitRows = "Too few rows in training split";
inline constexpr std::string_view kTooFewValidationSplitRows = "Too few rows in validation split";
// Both shapes are %s and arrive ready-made, for instance as "(1000, 20)".
inline constexpr std::string_view kBackendTuningShape = "Doing backend tuning on data of shape %s / %s";
inline constexpr std::string_view kTuningCopyClasses = "The following classes are in the tuning dataset: %s";
inline constexpr std::string_view kFinalEnsembleSplit =
    "Final ensemble training / validation split #%d: %d / %d";
inline constexpr std::string_view kFoldIsTarget = "Fold column <<<%r>>> cannot be the same as target column.";
inline constexpr std::string_view kFoldNotFound = "Fold column <<<%r>>> is not found in training data";
// The fold column's splits and the final ensemble's folds.
inline constexpr std::string_view kNotEnoughForGroupedCrossValidation =
    "Not enough training data to perform proper cross-validation. Please supply more data or increase accuracy settings. [%s]";
// Column, number of its distinct values, differing labels. It takes the same arguments as
// kFoldColumnEnsembleClasses, which speaks of the final ensemble's folds instead of the validation
// splits.
inline constexpr std::string_view kFoldColumnSplitClasses =
    "Fold column <<<%r>>> of cardinality %d leads to validation splits that have different target class labels: <<<%s>>>. Please provide more data or a different fold column.";
inline constexpr std::string_view kFoldColumnEnsembleClasses =
    "Fold column <<<%r>>> of cardinality %d leads to final ensemble folds that have different target class labels: <<<%s>>>. Please provide more data or a different fold column.";
// One %s for all the splits' class counts, so they must be joined into a single text first.
inline constexpr std::string_view kFoldClassCountsDiffer =
    "(Cross-)validation training fold splits have different number of target classes: %s. Please check your data or provide a different fold column.";
// Rows of weight 0 add nothing to a weighted score, so a split made up of them has nothing to be
// scored on. kEnsembleSplitWeights says the same for the final model.
inline constexpr std::string_view kSplitWeights =
    "Weight column has too many 0 values for proper (cross-)validation. Please provide more non-zero weights.";
inline constexpr std::string_view kNoLagBasedDownsampling =
    "Disabling down-sampling for feature evolution for lag-based time-series recipe.";
inline constexpr std::string_view kEnsembleSplitWeights =
    "Weight column has too many 0 values for proper (cross-)validation for the final model. Please provide more non-zero weights.";
// A model cannot predict a class it never met in training, so such a holdout could not be scored
// fairly.
inline constexpr std::string_view kHoldoutClassesUnseen =
    "Internally generated holdout split has target classes <<<%s>>> that are not present in the training data. Please increase accuracy settings or provide more data.";
// Time-ordered validation splits and time-series detection.
inline constexpr std::string_view kSplitByDatetime = "Splitting data based on datetime order.";
// The counterpart of the datetime text above, for data whose rows are taken as already in time
// order.
inline constexpr std::string_view kSplitByRowOrder = "Splitting data based on row order.";
// The range 1 to 10 is fixed in the wording; the argument is the fold count that fell outside it.
inline constexpr std::string_view kNoTimeSplitPlan =
    "Time-ordered validation splits are planned for 1 to 10 folds, not for %d folds.";
// Takes no column, because the time column was made from the row order and the user would not know
// its name. kTimeColumnClassesDiffer names the column. Data sorted by target fail here because
// early rows hold one class and late rows another.
inline constexpr std::string_view kRowOrderClassesDiffer =
    "Automatically created time column based on row-order leads to validation splits with non-overlapping target classes. Please provide more data or a different time column (if possible). If the dataset is sorted by the target column and otherwise i.i.d, please disable the automatic time series detection by selecting [OFF] for the time column.";
inline constexpr std::string_view kTimeColumnClassesDiffer =
    "Time column <<<%r>>> leads to validation splits with non-overlapping target classes. Please provide more data or a different time column (if possible), or disable the (lag-based) 'Time Series Recipe' in expert settings.";
inline constexpr std::string_view kTimeSeriesCheckDisabled = "Time-series check disabled.";
inline constexpr std::string_view kCheckingTimeSeries = "Checking for time-series...";
inline constexpr std::string_view kAutoTimeColumn = "Automatically detected time column: %r";
inline constexpr std::string_view kNoTimeColumn = "No time column";
inline constexpr std::string_view kTimeSeriesDetected =
    "Time-series detected, data violates i.i.d. assumption.";
inline constexpr std::string_view kLooksLikeTimeSeries =
    "Data looks like a time series (i.e. auto-correlated, not independent and identically distributed rows).";
// The line break comes before the argument, so a table of several lines starts at the left margin.
inline constexpr std::string_view kTemporalCorrelations = "Temporal correlations: \n%s";
// The leading blank lets this sentence follow another one directly; kRowIndexAsTime starts in the
// same way.
inline constexpr std::string_view kAutoTimeColumnMarked = " Automatically detected time column: <<<%s>>>.";
inline constexpr std::string_view kRowIndexAsTime = " Using row index as a proxy for time.";
inline constexpr std::string_view kNoTimeSeries = "No time-series detected.";
inline constexpr std::string_view kTimeColumnMissingValues =
    "Time column <<<%r>>> must not contain missing values. Disable (lag-based) time_series_recipe and try again.";
inline constexpr std::string_view kTimeColumnNotFound = "Time column <<<%r>>> is not found in training data";
// The second argument goes into the brackets after the quoted name. An integer column is
// acceptable without any date parsing, as the last sentence tells.
inline constexpr std::string_view kTimeColumnNotParsable =
    "Time column <<<%r (%s)>>> was not parsable as DateTime string. Time column must be either of integer type or parsable as DateTime.";
// Column types and the date checks of the detected date columns.
inline constexpr std::string_view kDroppingIdColumns =
    "Automatically dropping ID column(s) during training: {}. \nIf unexpected, then check config.toml values for max_relative_cardinality and max_absolute_cardinality.";
inline constexpr std::string_view kDatesOutOfRange =
    "Column %r reads as dates but holds %r, a date outside the range the engine represents (1677-09-21 to 2262-04-11): it is not used as a date column";
inline constexpr std::string_view kParsingTimeColumn =
    "Attempting to parse user-given time column '%s' as datetime.";
inline constexpr std::string_view kTimeColumnStats = "Stats for time column %r:\n%s";
inline constexpr std::string_view kCheckingDateColumns = "Checking date/time columns...";
// The two leading blanks indent this line beneath kCheckingDateColumns, as they do in the test
// variant and the date range lines.
inline constexpr std::string_view kValidDateFormatDiffers =
    "  Different date format for validation data than for training data.";
inline constexpr std::string_view kTestDateFormatDiffers =
    "  Different date format for test data than for training data.";
// Column, then the reason for the failed parse; worded as a warning, not as an error.
inline constexpr std::string_view kNotADateColumn = "Warning: Could not parse column '%s' as date: %s";
inline constexpr std::string_view kFoldsAndTimeColumn =
    "Cannot provide folds_indx and time_column at the same time.";
inline constexpr std::string_view kDetectingTimeGroups = "Detecting columns to group by...";
// Group columns, then seconds with two decimals; the "s" is part of the text.
inline constexpr std::string_view kDetectedTimeGroups =
    "Automatically detected time groups columns: %s (TimeGroupsDetector took %.2fs)";
inline constexpr std::string_view kCheckingTimeGroups = "Checking time groups columns...";
// Grouping by the target would require the value to be predicted before the row's series could be
// found.
inline constexpr std::string_view kTargetInTimeGroups =
    "Target column cannot be part of time groups columns.";
inline constexpr std::string_view kWeightInTimeGroups =
    "Weight column cannot be part of time groups columns.";
inline constexpr std::string_view kTimeGroupNotFound =
    "Time groups column <<<%r>>> is not found in training data";
// A row without a group value cannot be assigned to a series, which is why missing values are
// refused here.
inline constexpr std::string_view kTimeGroupMissing =
    "Time groups column <<<%r>>> cannot contain missing values";
inline constexpr std::string_view kTimeGroupNotCategorical =
    "Time series groups column <<<%r>>> must be of categorical type (string or integer)";
// The test-data twin of kTimeGroupNotCategorical, with the same meaning of categorical: string or
// integer.
inline constexpr std::string_view kTestGroupNotCategorical =
    "Grouping column <<<%r>>> in test data must be of categorical type (string or integer).";
inline constexpr std::string_view kTimeGroupNotEnoughRows =
    "Not enough data to perform proper validation with grouping columns <<<%s>>>.";
// Distribution shift check.
inline constexpr std::string_view kCheckingShift = "Checking for data shift...";
// Not a failure: the check has no columns left that it could usefully compare.
inline constexpr std::string_view kShiftOnlyIds =
    "Only ID/datetime/text/weight/target columns in data... Skipping those columns for data distribution shift checks.";
// Takes the names of the two data sets being compared.
inline constexpr std::string_view kShiftPair = "Checking for data shift between %s and %s...";
inline constexpr std::string_view kShiftKeyFeatures = "Checking these columns for shift: %s";
inline constexpr std::string_view kShiftDroppingFeatures =
    "Dropping the following features due to data shift: <<<%s>>>";
// Raising the threshold named here lets more shifted features stay; the setting names must match
// the configuration.
inline constexpr std::string_view kShiftNothingLeft =
    "No data left after dropping features that show distribution shift. Please check data. To override, increase value for drop_features_distribution_shift_threshold_auc or disable check_distribution_shift.";
// Tells the user the consequence, not just the gap: no feature is dropped for shift.
inline constexpr std::string_view kShiftNotAvailable =
    "The train/test distribution shift check is not available in this build: all features are kept.";
// With random folds a validation row may be older than the rows trained on, so scores can look
// better than a true forecast would.
inline constexpr std::string_view kTimeSeriesNotAvailable =
    "Time-series handling is not available in this build: the time column is treated as an ordinary column and random folds are used.";
// The argument is the fall-back family. This differs from the two fall-back texts below, which
// name a family that is trained after all.
inline constexpr std::string_view kNoTrainableFamily =
    "No model family can be trained: every family this build can train is switched off or excluded, and the fall-back family %r (default_booster) is switched off or not available in this build.";
inline constexpr std::string_view kOnlyAutotuneDone = "No Error, just head to end without skipping clean-up";
inline constexpr std::string_view kEvolutionNotAvailable =
    "Feature evolution is not available in this build.";
inline constexpr std::string_view kFinalNotAvailable = "Final pipeline is not available in this build.";
// The status update that opens the final model's fit; the progress record
// after it is the final model's, not an iteration of the search.
inline constexpr std::string_view kFittingFinalModel = "Fitting final model...";
// The summary's last line of a failed run, before the failure's masked text
// (the summary is stored and sent; the console shows the real text).
inline constexpr std::string_view kExperimentFailedLine = "Experiment failed: ";
// For settings that are literally all off, while kNoModelFamilyFallback also covers families ruled
// out by other settings. Both announce the family used instead, so the run goes on.
inline constexpr std::string_view kEveryModelFamilyOff =
    "Every model family is off (each enable_* setting is \"off\"): training %s models, since an experiment needs one";
inline constexpr std::string_view kNoModelFamilyFallback =
    "No model family is enabled for these settings (every enable_* setting is off or rules its family out): training %s models, the family of default_booster";
// States the outcome, a run without a final model; kFinalWithoutSearch states the requirement that
// was not met.
inline constexpr std::string_view kFinalWithoutIndividual =
    "No final model: the feature evolution left no individual to fit.";
inline constexpr std::string_view kFinalWithoutSearch =
    "The final pipeline needs the population of the feature evolution, and the search left none.";
// The limit is %s, so number and unit are formatted by the caller.
inline constexpr std::string_view kStopDisk =
    "Experiment was stopped early because disk space remaining was less than the configured limit of %s. Model can be less accurate. Please free up disk space.";
inline constexpr std::string_view kStopConverged =
    "Experiment was stopped early due to detected convergence (early stopping behavior depends on time knob settings).";
// A perfect score is reported as a suspicion too: a feature that contains the outcome produces the
// same result as a trivial problem.
inline constexpr std::string_view kStopPerfect =
    "Model achieved best possible score (up to abs_tol_for_perfect_score) on validation (holdout) data. Either problem is trivial or there is target leakage (i.e., the outcome is contained in the predictors). Please check variable importances and applicability of highly predictive feature(s).";
inline constexpr std::string_view kStopFile =
    "Experiment was stopped early by a STOP file in the experiment directory.";
inline constexpr std::string_view kInfInData = "Training data or target contains inf or -inf";
// The weight column the driver adds when it re-weights down-sampled classes.
inline constexpr std::string_view kInternalWeightColumn = "___internal_weight_column___";
// Concerns the record alone; the failure of the run itself is a different message and should not
// be replaced by this one.
inline constexpr std::string_view kResultNotSaved = "The result record of the failed run was not saved: %s";
inline constexpr std::string_view kDiskFull =
    "The disk of the experiment directory is full: free up disk space and run the experiment again.";
// Date format and range of one date column.
inline constexpr std::string_view kDateRange = "  Range of {} ({}) in {} data: {} ... {} ({} seconds)";
// Five placeholders against six in kDateRange: the length in seconds is left out, so the two
// cannot share an argument list.
inline constexpr std::string_view kDateRangeUnknownFormat = "  Range of {} ({}) in {} data: {} ... {}";
// A format string could not be found; the next text covers the milder case in which the dates
// could still be parsed.
inline constexpr std::string_view kNoColumnDateFormat =
    "Unable to extract format string for date/time column %r";
inline constexpr std::string_view kDateParsedWithoutFormat = "Able to parse date/time column %r with pandas";
// Data checks of the training frame.
inline constexpr std::string_view kReservedTargetValue =
    "-9223372036854775808 (smallest int64) is a reserved value and cannot be used for the target column.";
inline constexpr std::string_view kMonotonicityMultinomial =
    "Monotonicity constraints are not yet implemented for multinomial classification.";
// Scorer, then the smallest target value: -2.5 gives "(min(target) = -2.5 < 0)". The "< 0" is
// fixed text, so it reads correctly for negative values alone.
inline constexpr std::string_view kScorerNegativeTarget =
    "Invalid scorer chosen: %s is not supported for this problem type (min(target) = %.5g < 0).";
inline constexpr std::string_view kResponseMissing = "Response cannot contain missing values.";
// The break before %s puts the column list on lines of its own.
inline constexpr std::string_view kDroppedConstantAfterFiltering =
    "Dropped columns with constant (or all missing) values (after filtering out unused rows):\n%s";
// Column groups of the experiment.
// The artificial time column that stands for the order of the rows.
inline constexpr std::string_view kInternalRowOrderTimeColumn = "___internal_row_order___";
// Takes the reserved name given just above. A user column of that name would be indistinguishable
// from the artificial one, hence the request to rename it.
inline constexpr std::string_view kRowOrderColumnTaken =
    "The data hold a column named %s, the name the row order takes when it serves as the time column. Please rename that column.";
inline constexpr std::string_view kNoRemainingFeatures =
    "After dropped columns and ID columns, no remaining features in train or test.";
inline constexpr std::string_view kNumAsCatAllowed = "Numerical as Categorical allowed";
// Count of numeric columns, then the limit it exceeded: 300 and 200 read "=300 >
// max_orig_nonnumeric_cols_selected=200". Numbers treated as categories count against the limit
// for non-numeric columns.
inline constexpr std::string_view kNumAsCatNotAllowed =
    "Numerical as Categorical not allowed due to number of numerics=%d > max_orig_nonnumeric_cols_selected=%d";
inline constexpr std::string_view kFinalColumnTypes = "Final column types";
// Column first, then its type; one line per call, under the heading kFinalColumnTypes.
inline constexpr std::string_view kColumnTypeLine = "col type %s: %s";
// Driver phases: GPU report of the data summary.
inline constexpr std::string_view kNoGpuVisible =
    "GPU(s): None visible. If unexpected and running nvidia-docker, try: sudo systemctl start nvidia-docker.";
// Begins with a blank because it is a continuation that follows a finished sentence.
inline constexpr std::string_view kGpuDriverMismatch =
    " Check if NVIDIA drivers got updated on host - might require reboot.";
// Six numbers, all %d: most per model, default per model, first id, chosen, visible, allowed. A
// swapped pair prints without any error, so the order needs care.
inline constexpr std::string_view kGpusEnabled =
    "GPU(s): enabled (up to %d GPUs/model, default of %d GPUs/model, starting gpu_id=%d, %d chosen GPUs for experiment out of %d visible GPUs and %d allowed visible GPUs).";
// Driver phases: health monitors, feature brain, importance export, preview, names.
inline constexpr std::string_view kBrainIdUnusable =
    "Experiment id <<<%r>>> cannot name feature-brain files (%s): this experiment neither reads nor writes the feature brain.";
// Individual, whether it is the best, and two counts. kIndividualDerivedFromBrain takes the same
// four; kIndividualNotFromBrain stops after the first two.
inline constexpr std::string_view kIndividualFromBrain =
    "Individual %d (best: %s) for final model is directly obtained from Vennel brain cache: from_brain_count=%d derived_from_brain_count=%d";
inline constexpr std::string_view kIndividualDerivedFromBrain =
    "Individual %d (best: %s) for final model is derived from Vennel brain cache: from_brain_count=%d derived_from_brain_count=%d";
inline constexpr std::string_view kIndividualNotFromBrain =
    "Individual %d (best: %s) for final model is not derived from Vennel brain cache";
inline constexpr std::string_view kExportingImportances =
    "Exporting feature importances and descriptions to %s";
// Concerns the original features, whereas kExportingImportances concerns the features in general;
// both take the destination.
inline constexpr std::string_view kExportingOrigImportances =
    "Exporting original feature importances and descriptions for model-feature caching to %s";
inline constexpr std::string_view kInvalidBestScore = "Best individual has invalid score: %s";
// Ends in a blank, which a comparison of whole texts has to include.
inline constexpr std::string_view kReportTargetTransform = "Target transform: %s ";
// Length before the genes themselves.
inline constexpr std::string_view kReportBestGenome = "Best individual has genome of length=%d and genes %s";
inline constexpr std::string_view kWritingSchema = "Writing scoring schema to file.";
inline constexpr std::string_view kDoneWritingSchema = "Done writing scoring schema to file.";
inline constexpr std::string_view kFinalPopulationBefore = "Final population size before sampling: %d";
// Size after sampling, then the two settings it can be checked against.
inline constexpr std::string_view kFinalPopulationAfter =
    "Final population size after sampling: %d with models_final=%d and num_ensemble_folds=%d";
// Two bare numbers without any words: whoever reads it depends on the constant's name or the place
// it was raised.
inline constexpr std::string_view kFinalPopulationTooLarge = "%d vs %d";
// Announces the clean-up ahead of the final pipeline, when files of tuning and evolution are about
// to disappear.
inline constexpr std::string_view kDeletingBeforeFinal =
    "Deleting temporary files from tuning and evolution before building final pipeline";
// The experiment's own copy of a data set (outputs/input_copy.h).
inline constexpr std::string_view kKeptInputCopy = "Kept the data as read in %s.";
// The original-column limit before the search.
inline constexpr std::string_view kDroppingWeakFeatures =
    "Dropping the following weak features with small importance due to columns=%d > max_orig_cols_selected=%d or > ncol_nonnum_effective non-numeric columns=%d > max_orig_nonnumeric_cols_selected=%d: or > ncol_num_effective numeric columns=%d > max_orig_numeric_cols_selected=%d: <<<%s>>>";
inline constexpr std::string_view kNoDataAfterWeakDrop =
    "No data left after dropping weak features with small importance.";
// A resume request that finds too little data is not fatal: the text promises a normal short
// experiment instead.
inline constexpr std::string_view kResumeFoundNothing =
    "WARNING: Chose to resume a specific experiment that did not have enough data, will start normal short experiment.";
inline constexpr std::string_view kValidMissingColumns =
    "Dropping columns from the training data, since validation set is missing columns: <<<%s>>>.";
inline constexpr std::string_view kUsingValidation = "Using user-provided validation data for validation.";
// First of three exclusions of validation data. A time column, a fold column and fold indices are
// also ways to choose validation rows, and two sources would contradict each other.
inline constexpr std::string_view kValidWithTimeColumn =
    "Cannot provide validation data and time column at the same time.";
inline constexpr std::string_view kValidWithFoldColumn =
    "Cannot provide validation data and fold column at the same time.";
inline constexpr std::string_view kValidWithFoldIndices =
    "Cannot provide validation data and fold indices at the same time.";
// Rows dropped out of rows before, as in the training variant, but for the validation set's
// target.
inline constexpr std::string_view kValidDroppedMissingTarget =
    "Dropped %d rows (out of %d rows) with missing values in the validation response column.";
inline constexpr std::string_view kValidTooFewRows = "Validation data must contain at least %d rows";
// Old and new number of models, then old and new number of individuals: 16, 8, 4, 2 reads "from 16
// -> 8 for number of individuals 4 -> 2".
inline constexpr std::string_view kUpdatedModelsToTrain =
    "Updated total models to train from %d -> %d for number of individuals %d -> %d";
// Final score checks.
inline constexpr std::string_view kBestIndividualNone = "best individual is None";
// The encoder maps class labels to codes. If it changed during the run, the codes in the
// predictions would stand for other labels.
inline constexpr std::string_view kLabelMappingModified =
    "internal error: original LabelEncoder for classification mapping was modified";
// None and Inf have texts of their own, for the score and for its spread, so the message alone
// tells which of the four checks failed.
inline constexpr std::string_view kBestScoreNone = "best individual score is None";
inline constexpr std::string_view kBestScoreInf = "best individual score is Inf";
inline constexpr std::string_view kBestScoreSdNone = "best individual score sd is None";
inline constexpr std::string_view kBestScoreSdInf = "best individual score sd is Inf";
inline constexpr std::string_view kValidScoreUnavailable =
    "training score (internal validation) is not available or NaN: %s";
// Follows from the unavailable score reported above: the best individual's score takes its place,
// shown with five significant digits.
inline constexpr std::string_view kValidScoreFromBest =
    "setting training score (internal validation) to the score of the best individual: %.5g";
inline constexpr std::string_view kValidScoreNone = "valid score is None";
inline constexpr std::string_view kValidScoreInf = "valid score is Inf";
inline constexpr std::string_view kValidScoreSdNone = "valid score sd is None";
inline constexpr std::string_view kValidScoreSdInf = "valid score sd is Inf";
// %s instead of a number format, so that values such as None or nan can be shown as they are.
inline constexpr std::string_view kInvalidTestScore = "invalid test score: %s";
inline constexpr std::string_view kInvalidTestScoreSd = "invalid test score sd: %s";
// Scorer and score of the final pipeline, then scorer and score of the baseline. The text spans
// several lines; its numbered causes depend on the \n marks, and the setting names must match the
// configuration.
inline constexpr std::string_view kWorseThanBaseline =
    "Final pipeline (%s=%.5g) is estimated to perform significantly worse than the baseline pipeline (%s=%.5g). This can be due to a variety of reasons, usually because of:\n1) small data\n2) Number of trees is exhausted in final ensemble.  Check ensemble.txt, then increase max_nestimators in config.toml or expert settings\n3) The number of features is overfit on the training set.  Check number of features created and lower using smaller nfeatures_max in config.toml or expert settings\n4) Model is sensitive to dropped features.  Set preserve_reduced_features_for_final_model=false in config.toml\n5) different validation schemes between genetic algorithm pipelines and final pipeline\n6) If big data, then try to avoid overfit using larger feature_evolution_data_size in config.toml\nSuggestions: Either provide more data, increase the accuracy settings, or control under-fitting or over-fitting with expert settings.";
// The tool's own error goes into the middle of the text, before the numbered causes.
inline constexpr std::string_view kGpuToolLost =
    "WARNING: nvidia-smi ran successfully at start of experiment and no longer works.  Possibly  Error: %s .This can be due:\n1) Driver-Kernel updated.  Solution: Reboot.\n2) Driver bug.  Solution: Reboot.\n3) Some process is holding NVML lock.  Solution: Reboot.";
// %.3g keeps three significant digits and turns to exponents for long runs: 12.345 prints as 12.3,
// but 3661 as 3.66e+03. kReturning behaves the same.
inline constexpr std::string_view kReturningFailed =
    "Returning from aborted/failed experiment %s after %.3g seconds.";
inline constexpr std::string_view kReturning = "Returning from experiment %s after %.3g seconds.";
inline constexpr std::string_view kCollectingSystemInfo = "Collecting system info during process shutdown";
inline constexpr std::string_view kSuggestPipelineYield = "suggest_pipeline yield: iter_num=%d";
inline constexpr std::string_view kPreviewHeader = "Experiment: %s";
// The three correlation texts have the data set written in, so they take the list of features and
// nothing else.
inline constexpr std::string_view kHighlyCorrelatedWarning =
    "Highly correlated features in train dataset: %s";
inline constexpr std::string_view kHighlyCorrelatedValid =
    "Highly correlated features in validation dataset: %s";
inline constexpr std::string_view kHighlyCorrelatedTest = "Highly correlated features in test dataset: %s";
// Scoring pipelines.
inline constexpr std::string_view kCannotVexo = "Requested vexo, but cannot make vexo for this pipeline";
// Says that the export was asked for and not produced, without the reason; kVexoBuildFailed is the
// text that carries one.
inline constexpr std::string_view kVexoSoftFail = "Requested vexo but couldn't make it";
inline constexpr std::string_view kCreatingScoringPipelines = "Creating scoring pipelines";
inline constexpr std::string_view kBuildingScoringPackage = "Building Python scoring pipeline...";
inline constexpr std::string_view kBuiltScoringPackage = "Finished building scoring pipeline";
inline constexpr std::string_view kScoringPackageFailed = "Failed building scoring pipeline: %s";
// NaN in the output counts as a sign of an unstable model, so the export is withheld, not just
// flagged.
inline constexpr std::string_view kScoringPackageNaN =
    "NaN values detected in scoring pipeline. Unstable model - will not be exported.";
// The wording of Python's json module when it refuses a nan under strict JSON, which has no
// notation for it.
inline constexpr std::string_view kScoringPackageNaNCause =
    "Out of range float values are not JSON compliant: nan";
inline constexpr std::string_view kBuildingVexo = "Building VEXO pipeline...";
inline constexpr std::string_view kBuiltVexo = "Finished building VEXO pipeline";
inline constexpr std::string_view kVexoBuildFailed = "Failed building VEXO pipeline: %s";

// Lag-based time-series splits and the lag-size choice.
inline constexpr std::string_view kTsNoValidFrame = "cannot have validation frame for time-series recipe";
// Uses the short name tgc, so the text is aimed at someone who knows the code.
inline constexpr std::string_view kTsTimeNotInTgc = "time column must be in tgc";
inline constexpr std::string_view kTsPropertiesTook =
    "Estimated Time Series Properties (TimeSeriesProperties took %.2fs)";
inline constexpr std::string_view kTsEstimatedFrequency = "Estimated Frequency: %s";
inline constexpr std::string_view kTsEstimatedPeriod = "Estimated Period: %s";
// Periods, horizon and gap take two values, while frequency and period above take one.
inline constexpr std::string_view kTsTrainPeriods = "Train Periods: %s %s";
inline constexpr std::string_view kTsForecastHorizon = "Forecast Horizon: %s %s";
inline constexpr std::string_view kTsTrainTestGap = "Train/Test Gap: %s %s";
// %.2fs is two decimals followed by a literal "s", not a different format.
inline constexpr std::string_view kTsLagsRankingTook =
    "Lags-Size Ranking (calc_target_lags_ranking took %.2fs)";
// Number of lags, then two texts, the last being the lags themselves.
inline constexpr std::string_view kTsAutoLags = "Auto-detected top %d optimal lags in %s: %s";
// Shows the rejected string; the run continues with defaults.
inline constexpr std::string_view kTsBadLagString = "Unable to use lag string provided: %s, using defaults";
inline constexpr std::string_view kTsOverrideLags = "Using override for lag sizes: %s";
inline constexpr std::string_view kTsTimeLeakage =
    "There is an overlap in regards to time between training and test data.";
// Puts the requirement in numbers: a test span of 10 days calls for at least 30 days of training
// data.
inline constexpr std::string_view kTsTestSplitInvalid =
    "The train-validation split defined by the provided test data is invalid. Please ensure the training timespan is at least three times longer than the test timespan.";
inline constexpr std::string_view kTsInvalidSplit =
    "Invalid time series split created by parameters: num_gap_periods = %d and num_prediction_periods = %d";
// Extends kTsInvalidSplit by the fold count in front and the overlap at the end. %f prints an
// overlap of 0 as 0.000000.
inline constexpr std::string_view kTsInvalidSplits =
    "Invalid time series split created by parameters: num_folds = %d and num_gap_periods = %d and num_prediction_periods = %d and overlap = %f";
inline constexpr std::string_view kTsNegativeSplit = "Invalid time-series split created: train=%s valid=%s";
// The text says percent, so a half must arrive as 50 to print "50.00 percent"; passing 0.5 would
// print 0.50.
inline constexpr std::string_view kTsCreatingSplits =
    "Creating %d time-based validation splits with %.2f percent overlap";
inline constexpr std::string_view kTsTooUneven =
    "Timestamps too unevenly sampled to apply time series recipe. Please check input.";
// Folds created first, folds requested second.
inline constexpr std::string_view kTsFewerFolds = "Could only create %d out of %d folds.";
inline constexpr std::string_view kTsSplitNumber = "Split: %d";
// Indented by two blanks, like the validation line, so that both stand beneath the split's number.
// Each takes three texts, the first in brackets and the others as the ends of a range.
inline constexpr std::string_view kTsSplitTraining = "  Training: (%s)  %s ... %s";
inline constexpr std::string_view kTsSplitValidation = "  Validation: (%s)  %s ... %s";

// Validation and test values checked against the training data before the search.
inline constexpr std::string_view kOtherDataNotNumber =
    "The %s data (%s) hold %r in column %r, row %d, where the training data hold numbers: give a number there, or leave the cell empty for a missing value";
// Data set, source, value, column, row. 1e39 is an ordinary double but becomes infinity in
// float32, so it is refused here and not silently altered. An empty cell is offered as a way out
// because features may be missing.
inline constexpr std::string_view kOtherDataBeyondFloat32 =
    "The %s data (%s) hold %r in column %r, row %d, a number beyond the range of float32, the training data's precision: give a number of magnitude up to 3.4028235e+38, or leave the cell empty for a missing value";
// Same five arguments; an empty cell here means a row without a target, not a missing feature.
inline constexpr std::string_view kTargetBeyondFloat32 =
    "The %s data (%s) hold %r in column %r, row %d, a number beyond the range of float32, in which the models learn the target: give a number of magnitude up to 3.4028235e+38 there, or leave the cell empty for a row without a target";
// Offers no empty cell, since a weight may not be missing.
inline constexpr std::string_view kWeightBeyondFloat32 =
    "The %s data (%s) hold %r in column %r, row %d, a number beyond the range of float32, in which the models take the row weights: give a number of magnitude up to 3.4028235e+38 there";
// A sixth argument lists the classes that are accepted.
inline constexpr std::string_view kOtherDataTargetNotClass =
    "The %s data (%s) hold %r in column %r, row %d, a class the training data do not have (they have %s): give one of those classes there, or leave the cell empty for a row without a target";
inline constexpr std::string_view kOtherDataTargetNotNumber =
    "The %s data (%s) hold %r in column %r, row %d, where the target of this regression is a number: give a number there, or leave the cell empty for a row without a target";
inline constexpr std::string_view kOtherDataNotBool =
    "The %s data (%s) hold %r in column %r, row %d, where the training data hold True/False: give True or False there, or leave the cell empty for a missing value";
// The sixth argument is the expected date format. No empty cell is offered, because the time
// column needs a date in every row; kOtherDataNotDate, for other date columns, does offer it.
inline constexpr std::string_view kOtherDataNotTime =
    "The %s data (%s) hold %r in column %r, row %d, which does not read as a date in the training data's format %r: the time column needs a date in every row, written so";
inline constexpr std::string_view kOtherDataTimeMissing =
    "The %s data (%s) hold %r in column %r, row %d, where the time column needs a date: missing values are not supported in the time column";
inline constexpr std::string_view kOtherDataTimeOutOfRange =
    "The %s data (%s) hold %r in column %r, row %d, a date outside the range the engine represents (1677-09-21 to 2262-04-11): the time column needs a date inside that range in every row";
inline constexpr std::string_view kOtherDataNotDate =
    "The %s data (%s) hold %r in column %r, row %d, which does not read as a date in the training data's format %r: write it so, or leave the cell empty for a missing value";
// Data set, source, column, their format, the training format. It concerns the whole column, so
// value and row are absent and the list differs from its neighbours.
inline constexpr std::string_view kOtherDataDateFormatDiffers =
    "The %s data (%s) write the dates of column %r in the format %r, the training data in %r: write them in the training data's format";
// For ordinary date columns, which may be left empty; kOtherDataTimeOutOfRange is the stricter
// form for the time column.
inline constexpr std::string_view kOtherDataDateOutOfRange =
    "The %s data (%s) hold %r in column %r, row %d, a date outside the range the engine represents (1677-09-21 to 2262-04-11): leave the cell empty for a missing value";
// Fits the bracketed source of the texts above when there is no file to name: "The test data
// (given as a frame) hold ...".
inline constexpr std::string_view kOtherDataGivenFrame = "given as a frame";

// A genes summary section of an individual ("best", "rest") called without it.
inline constexpr std::string_view kGenesSectionWithoutIndividual =
    "a genes summary section of kind %r needs its individual";
// A genes-collection record is eight items, no more and no fewer.
inline constexpr std::string_view kGeneRecordTooMany = "too many values to unpack (expected 8)";
// Python's wording for a short sequence. It includes the number received, such as 7, whereas the
// text for too many items does not, so just this one takes an argument.
inline constexpr std::string_view kGeneRecordTooFew = "not enough values to unpack (expected 8, got %d)";

}  // namespace vennelcore::experiment
