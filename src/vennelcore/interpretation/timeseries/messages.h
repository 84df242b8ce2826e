/*
 * Holds the wording that the time-series code logs, throws or writes as data, kept in one place as
 * compile-time string views. Callers pass a view to core::pyformat with one value for each %s, in
 * the order of the placeholders. Changing the number or order of placeholders therefore means
 * changing the callers as well. Most entries are messages, but the two single-group texts end up
 * in frames and JSON files.
 */
#pragma once
// Fixed texts of the time-series interpretation (pyformat forms: %s).

#include <string_view>

#include "vennelcore/interpretation/messages.h"

namespace vennelcore::interpretation::tsmsg {

// The group that a single series forms, and the column that holds it.
inline constexpr std::string_view kSingleGroupName = "Entire Time Series (one group)";
// This is data, not a message: set_single_group_column uses it as a column name and
// kSingleGroupName as the value in each row. A new wording would change the content of
// "unique_groups.json".
inline constexpr std::string_view kSingleGroupColName = "EntireTimeSeries";

// Entry and input frames.
inline constexpr std::string_view kNeedLogger = "Need to setup logger...";
inline constexpr std::string_view kVazScorer = "VAZ Scorer: %s";
inline constexpr std::string_view kStarting = "Starting LUMEX for time series...";
inline constexpr std::string_view kDataDirectory = "VAZ data directory: %s";
inline constexpr std::string_view kTmpDir = "LUMEX time series temporary directory: %s";
inline constexpr std::string_view kRunningOn = "LUMEX time series running on VAZ model: %s";
inline constexpr std::string_view kMultinomial =
    "LUMEX time series for multinomial problems is not implemented yet.";
inline constexpr std::string_view kNoTestSet =
    "LUMEX time series for VAZ experiments without test set is not implemented yet.";
inline constexpr std::string_view kTrainPath = "Train framekit bin path found: %s";
inline constexpr std::string_view kTestPath = "Test framekit bin path found: %s";
inline constexpr std::string_view kReadingTrain = "Reading in training dataset...";
inline constexpr std::string_view kReadingTest = "Reading in test dataset...";
inline constexpr std::string_view kSampling = "Sampling dataset...";
// The line break lets a table of several lines begin below the message. The blank after the break
// goes before the first line of the value only.
inline constexpr std::string_view kFirstRows = "First 5 rows of dataset for LUMEX time series: \n %s";

// Model facts, predictions and contributions.
inline constexpr std::string_view kLoadingModel = "Loading VAZ model for LUMEX time series...";
// There is no placeholder here; the field name in brackets is fixed text.
inline constexpr std::string_view kNoFittedModelPath =
    "LUMEX time series: the Model record names no fitted model (fitted_model_path is missing).";
inline constexpr std::string_view kTargetColumn = "Target column: %s";
inline constexpr std::string_view kTimeColumn = "Time column: %s";
inline constexpr std::string_view kTimeGroupColumns = "Time group column(s): %s";
inline constexpr std::string_view kNumClasses = "Number of classes in outcome: %s";
inline constexpr std::string_view kLabels = "Labels in outcome: %s";
inline constexpr std::string_view kFastApprox = "Fast approximation enabled for VAZ model";
inline constexpr std::string_view kNoFastApprox = "Fast approximation NOT enabled for VAZ model";
inline constexpr std::string_view kShapleyEnabled = "Shapley enabled for VAZ model";
inline constexpr std::string_view kShapleyDisabled = "Shapley NOT enabled for VAZ model";
inline constexpr std::string_view kCalculatingPreds = "Calculating prediction's...";
inline constexpr std::string_view kCalculatingShapley = "Calculating Shapley...";
inline constexpr std::string_view kSkipBinomial = "Skipping Shapley calculation for binomial experiment...";
inline constexpr std::string_view kSkipRegression =
    "Skipping Shapley calculation for regression experiment...";
// The same lines as the interpretation of a model on rows.
inline constexpr std::string_view kShapleyBinomial = msg::kShapleyBinomial;
// Both Shapley lines are views of the texts in vennelcore/interpretation/messages.h, so an edit
// there changes them here too.
inline constexpr std::string_view kShapleyRegression = msg::kShapleyRegression;
// The number of predictions comes first, then the number of rows: 98 and 100 read as "the model
// gave 98 predictions for 100 rows".
inline constexpr std::string_view kPredictionCount = "the model gave %s predictions for %s rows";
// The order is again what the model gave, then what it is compared with.
inline constexpr std::string_view kContribCount = "the model gave %s contribution columns for %s names";
// The quotes mark where the column name begins and ends, which helps with names that hold blanks.
inline constexpr std::string_view kMissingModelInput = "the scored rows lack the model's input column '%s'";

// Actual versus predicted and the test window.
inline constexpr std::string_view kFirstRowsPreds =
    "First 5 rows of dataset for LUMEX time series with prediction's: \n %s";
inline constexpr std::string_view kWritingAvp = "Writing actual vs predicted bin file...";
inline constexpr std::string_view kTestStart = "Test start window: %s";
inline constexpr std::string_view kTestEnd = "Test end window: %s";
inline constexpr std::string_view kNoTestTime = "the test frame holds no time value in column '%s'";
// The two parameter names in brackets are fixed text, so the message does not tell which of them
// is absent.
inline constexpr std::string_view kNoHorizon =
    "the model's parameters lack the period length or the horizon (time_period_in_seconds, num_prediction_periods)";

// Horizon and group scoring.
inline constexpr std::string_view kCalculatingScore = "Calculating %s between actual's and prediction's...";
inline constexpr std::string_view kMetricFailed =
    "Test set metric calculation failed (test set is missing actual target?)";
inline constexpr std::string_view kFiltering = "Filter train and test by start and end time window...";
inline constexpr std::string_view kFirstRowsFiltered =
    "First 5 rows of filtered dataset for LUMEX time series: \n %s";
// The time column is the first value and the list of group columns the second.
inline constexpr std::string_view kTimeColNotInGroups =
    "the time column '%s' is not among the time-group columns %s";
inline constexpr std::string_view kCalculatingPerGroup = "Calculating %s per time series group...";
// Differs from kMetricFailed by the words about filtering, which tell in the log at which of the
// two stages the metric failed.
inline constexpr std::string_view kMetricFailedFiltered =
    "Test set metric calculation failed after filtering test observations (test set is missing actual target?)";
inline constexpr std::string_view kPreparingShapley = "Preparing Shapley data...";
inline constexpr std::string_view kFinishing = "LUMEX for time series finishing up...";
// Thrown by scorer_ts when no step inside the test window has a score. The commas belong to the
// text: for "R2" it begins "VAZ Scorer,R2,is null".
inline constexpr std::string_view kNullInHorizon =
    "VAZ Scorer,%s,is null for all observations in forecast horizon!";
// Thrown by scorer_per_group before "groups_r2.bin" is written.
inline constexpr std::string_view kNullGrouped =
    "VAZ Scorer,%s,is null for all observations in scorer grouped data!";
// Thrown by top_bottom_group_scorer, which makes the same test on the table it is given.
inline constexpr std::string_view kNullTopBottom =
    "VAZ Scorer,%s,is null for all observations in top/bottom grouped data!";
// Text of the KeyError for an absent column, shared by top_bottom_group_scorer and the column
// lookup in scorers.cpp.
inline constexpr std::string_view kNoColumn = "the frame has no column '%s'";

// Shapley output.
inline constexpr std::string_view kGlobalShapley = "Calculating Global Shapley values...";
inline constexpr std::string_view kSavingGlobalShapley = "Saving Global Shapley data to %s...";
inline constexpr std::string_view kBinding =
    "Binding time column & time series group columns to Shapley data...";
inline constexpr std::string_view kSavingShapley = "Saving Shapley data to %s...";

// Logs and archive.
inline constexpr std::string_view kCollecting = "Collecting LUMEX TS logs into %s ";
// The blank at the end is part of the logged text, as in kCollecting.
inline constexpr std::string_view kCollected = "Finished collecting LUMEX TS logs into %s ";
// First of three warnings for one failure; the next two tell where the logs can still be found.
inline constexpr std::string_view kCouldNotCollect = "Could not collect LUMEX TS logs into %s";
// The path is given as tmp_dir followed by "/../" and the log name, so it shows the source of the
// copy and not its target.
inline constexpr std::string_view kLogLocatedHere = "LUMEX TS log file is now located here: %s";
inline constexpr std::string_view kAnonLogLocatedHere =
    "LUMEX TS anonymized log file is now located here: %s";
inline constexpr std::string_view kArchiving = "Archiving LUMEX TS logs to %s";
// Logged at debug level for each absent copy, while the archive is still made from what exists.
inline constexpr std::string_view kNoFileToZip = "file %s did not exist during zip";
inline constexpr std::string_view kArchived = "Finished archiving logs to %s";
// The value is the interpretation directory, not the path of an archive, since none is made in
// this case.
inline constexpr std::string_view kCannotArchive =
    "Cannot archive LUMEX logs since LUMEX TS logs failed to be collected into %s";
// The path of the log comes first, then the directory it has to stay in. As the exception is
// caught during collection, the log shows the general warnings and not this text.
inline constexpr std::string_view kLogOutside = "the log %s lies outside %s";

// Frame service.
inline constexpr std::string_view kBadSelection =
    "invalid row selection '%s': expected a row number, a slice start:stop[:step] with a positive step, or a list [i, j, ...]";
// The rejected name fills the placeholder; the rest states the accepted form.
inline constexpr std::string_view kBadFrameName =
    "invalid frame name '%s': expected one file name of the directory";
// The row comes first, then the frame's size: "row 12 is out of range for a frame of 10 rows".
inline constexpr std::string_view kRowOutOfRange = "row %s is out of range for a frame of %s rows";
// The kind of record comes first and its key second; kNoTmpDir below keeps the same order.
inline constexpr std::string_view kNoJob = "no %s record under the key '%s'";
inline constexpr std::string_view kNoTmpDir = "the %s record '%s' names no interpretation directory";

}  // namespace vennelcore::interpretation::tsmsg
