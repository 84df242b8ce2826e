/*
 * Supplies the wording that a run of the simple experiment API logs or throws, from argument
 * binding to the closing line. The phases of the call fill the templates through core::pyformat,
 * so the number and order of the placeholders must match the values passed there. The strategy
 * line alone carries a fmt placeholder instead. Texts without placeholders are copied into a
 * std::string where they are thrown or logged.
 */
#pragma once
// Fixed texts of the simple experiment API.
#include <string_view>

namespace vennelcore::experiment {

// Binding of the arguments from values (the worker's form).
inline constexpr std::string_view kTooManyPositional =
    "do_runpresets_api() takes from 5 to 47 positional arguments but %d were given";
inline constexpr std::string_view kUnexpectedKeyword =
    "do_runpresets_api() got an unexpected keyword argument '%s'";
inline constexpr std::string_view kMultipleValues =
    "do_runpresets_api() got multiple values for argument '%s'";
inline constexpr std::string_view kMissingRequired = "do_runpresets_api() missing required argument: '%s'";
inline constexpr std::string_view kKeywordNotText = "do_runpresets_api() keywords must be strings, not %s";
inline constexpr std::string_view kTextArgType = "argument '%s' must be str or None, not %s";
// Filled in the order argument, wanted type, given type; swapping two would still format, since
// all three are %s.
inline constexpr std::string_view kArgType = "argument '%s' must be %s, not %s";

// Set-up.
inline constexpr std::string_view kIdIsNone = "can only concatenate str (not \"NoneType\") to str";
// Thrown when a test run has no id to append "_" and its suffix to; a run given its own tmp_dir
// skips that step and needs no id.
inline constexpr std::string_view kIdIsNoneInTestMode = "unsupported operand type(s) for +: 'NoneType' and 'str'";

// Training-data facts and default knobs.
inline constexpr std::string_view kReadingTrainingData = "Reading training data from: %s";
inline constexpr std::string_view kAutoKnobs =
    "Automatically selecting settings for Accuracy / Time / Interpretability.";
// A warning for any failure to read or measure the data, an empty table included. Only knobs left
// out become 5: accuracy 7 with the other two unset gives 7/5/5.
inline constexpr std::string_view kFallbackKnobs =
    "Falling back to default settings for Accuracy / Time / Interpretability.";
inline constexpr std::string_view kBadTrainData =
    "Input train_data must be either a path, or pd.DataFrame or framekit.Frame";
inline constexpr std::string_view kKnobNotSet = "%s is not set";

// Knob report and time-series report.
inline constexpr std::string_view kVersionLine = "Qiro Torvane Version: %s";
inline constexpr std::string_view kSelectedAccuracy = "Selected Accuracy: %d / 10";
inline constexpr std::string_view kSelectedTime = "Selected Time: %d / 10";
inline constexpr std::string_view kSelectedInterpretability = "Selected Interpretability: %d / 10";
// This block depends on a named time column; detect_time_series alone makes the run a time series
// without printing it.
inline constexpr std::string_view kTimeSeriesParameters = "Time Series Parameters:";
inline constexpr std::string_view kSelectedTimeColumn = "  Selected Time Column: %s";
inline constexpr std::string_view kSelectedTimeGroups = "  Selected Time Groups Columns: %s";
// %s rather than %d here and in the next two, because an unset option arrives as a none value.
inline constexpr std::string_view kSelectedTimePeriod = "  Selected Time Period: %s secs";
inline constexpr std::string_view kSelectedPredictionPeriods = "  Selected Number of Prediction Periods: %s";
inline constexpr std::string_view kSelectedGapPeriods = "  Selected Number of Train-Test Gap Periods: %s";

// Knobs to parameters.
inline constexpr std::string_view kMaxRowsOverride = "Using max_rows override: %d";
inline constexpr std::string_view kMaxRowsFeOverride = "Using max_rows_feature_evolution override: %d";
inline constexpr std::string_view kStrategyOverride = "Using strategy override: %s";
inline constexpr std::string_view kBenchmarkMode = "Running in benchmark mode.";
// Also reached when the environment variable DUMMY exists, whatever its value. It is applied after
// benchmark mode, so 2 individuals win over the benchmark's number.
inline constexpr std::string_view kDummyMode = "DUMMY mode is enabled";
// Logged after the overrides and modes, so the lines below show what the driver receives: a dummy
// test run without testing_iterations reports iterations=3, not 1.
inline constexpr std::string_view kTurningKnobs = "Turning accuracy/time/interpretability into:";
inline constexpr std::string_view kReportIndividuals = "  individuals: %s";
inline constexpr std::string_view kReportIterations = "  iterations=%d";
inline constexpr std::string_view kReportEarlyStopping = "  early_stopping_rounds=%d";
inline constexpr std::string_view kReportOnlyFirstFold = "  only_first_fold_model=%s";
inline constexpr std::string_view kReportNumFolds = "  num_folds=%d";
inline constexpr std::string_view kReportFoldReps = "  fold_reps=%d";
inline constexpr std::string_view kReportMonotonicity = "  monotonicity_constraints=%s";
inline constexpr std::string_view kReportTuningModels = "  parameter_tuning_num_models=%d";
inline constexpr std::string_view kReportTuneTarget = "  auto_tune_target_transform=%s";
inline constexpr std::string_view kReportTuneBackend = "  auto_tune_backend=%s";
inline constexpr std::string_view kReportEnsembleLevel = "  ensemble_level=%s";
inline constexpr std::string_view kReportEnsembleFolds = "  num_ensemble_folds=%s";
inline constexpr std::string_view kReportMaxRows = "  max_rows=%s";
inline constexpr std::string_view kReportMaxRowsFe = "  max_rows_feature_evolution=%s";
// Goes through fmt::format, so the placeholder must stay {}; a %s would be printed as it stands.
inline constexpr std::string_view kReportStrategy = "  strategy={}";

// Driver call, failure and clean-up.
inline constexpr std::string_view kApiException = "Exception: %s";
inline constexpr std::string_view kApiReturningWithException =
    "API returning with exception from experiment %s";
// Logged on failure too, after the processes the call started are ended, so it is no sign of
// success.
inline constexpr std::string_view kApiReturning = "API Returning from experiment %s";

// Smart sampling's nested experiment.
inline constexpr std::string_view kNestedPredictionsMissing =
    "The nested sampling experiment left no predictions with a second class column";

}  // namespace vennelcore::experiment
