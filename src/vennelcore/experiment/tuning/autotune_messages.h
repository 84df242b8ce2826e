/*
 * Supplies constant message texts for three tuning stages, one namespace block for each. Many are
 * templates with Python-style placeholders, which backend tuning fills through pyformat, so the
 * number, order and kind of the values passed must follow the text. Others are fragments that the
 * caller joins to a name or a list, which makes their leading spaces and trailing line breaks part
 * of the contract.
 */
#pragma once
// Fixed texts of the backend and target-transform tuning and of the tuning
// population.
#include <string_view>

namespace vennelcore::experiment {

// The tuning population.
inline constexpr std::string_view kTuningNumModelsRequired =
    "parameter_tuning_num_models must be a whole number for parameter tuning, got %s";
inline constexpr std::string_view kTuningAccuracyRequired =
    "the accuracy knob is required for parameter tuning";
inline constexpr std::string_view kReducedTuningPopulation =
    "Failed to generate sufficient tuning population, using reduced population.";
inline constexpr std::string_view kUsingPriorIndividual = "Using prior individual for new tuning individual";
inline constexpr std::string_view kUsingPriorIndividualPruned =
    "Using prior individual (with pruning) for new tuning individual";
inline constexpr std::string_view kCreatingTuningIndividual = "Creating new individual for tuning";
inline constexpr std::string_view kTuneIndividualParams = "Tune individual param_selected: %s";
// Takes six values in this order, with special last.
inline constexpr std::string_view kInsertingDefaultIndividual =
    "Inserting modified default individual: do_target_encoding=%s interpretability=%s num_as_cat=%s max_depth=%s booster=%s special=%s";
// Takes five values: unlike the inserting text it has no special, so the two cannot share one
// argument list.
inline constexpr std::string_view kReassignedDefaultIndividual =
    "Re-assigned modified default individual: do_target_encoding=%s interpretability=%s num_as_cat=%s max_depth=%s booster=%s";
// The count comes first, then the boosters as text.
inline constexpr std::string_view kInsertingDefaultIndividuals =
    "Inserting %d modified default individuals with boosters: %s";
inline constexpr std::string_view kInsertingOriginalBest = "Inserting 1 original best individual";
inline constexpr std::string_view kInsertingBrainIndividuals = "Inserting %d matching best brain individuals";
inline constexpr std::string_view kActualGeneCounts = "actual gene counts for autotune individuals: %s";
inline constexpr std::string_view kExpectedGeneCounts =
    "expected/will be gene counts for autotune individuals: %s";
inline constexpr std::string_view kExpectedBoosters =
    "expected/will be boosters for autotune individuals: %s";
inline constexpr std::string_view kNgenesList = "ngenes_list=%s";
// The wording of Python's own TypeError for ordering None against an integer.
inline constexpr std::string_view kTuneKnobNone = "'<=' not supported between instances of 'NoneType' and 'int'";
// Python's wording for indexing None.
inline constexpr std::string_view kTuneShapeNone = "'NoneType' object is not subscriptable";
// Python's wording for dividing a float by zero.
inline constexpr std::string_view kTuneShapeZero = "float division by zero";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Backend tuning.
inline constexpr std::string_view kBackendTuningStart = "Auto-tuning modeling backend: start.";
// Five significant digits, so 12.345678 is shown as 12.346.
inline constexpr std::string_view kBackendTuningEnd = "Auto-tuning modeling backend: end : Duration: %.5g s";
inline constexpr std::string_view kNoBackendCandidates = "No candidates for back end tuning";
// The number is the position in the candidate list, counted from 0, and the text is the booster,
// not the candidate's label.
inline constexpr std::string_view kBackendCandidate = "Backend candidate: %d : %s";
// Passed to the scorer as the "description" entry of the keyword arguments, not logged by backend
// tuning itself.
inline constexpr std::string_view kBackendTuningDescription = "backend tuning";
// Also used when scoring returns no individual at all; the value is then NaN.
inline constexpr std::string_view kBestScoreNotFinite = "Best score is not finite: %f";
// Starts with a space because it is appended to the candidate's name, as in "hist ran
// successfully."
inline constexpr std::string_view kBackendRanSuccessfully = " ran successfully.";
// Follows the candidate's name in the same way, and the line break puts the report below it.
inline constexpr std::string_view kBackendFailedToRun = " failed to run:\n%s";
// Logged ahead of each distinct failure report, so it repeats when there are several.
inline constexpr std::string_view kBackendFailuresHeader =
    "Failed models during backend auto-tuning (not critical unless all models fail):";
// Receives the whole set of reports, not just one.
inline constexpr std::string_view kBackendHardAssert =
    "Should not hit exception in backend tuning when testing: %s";
// Has no placeholder: the set of reports is appended straight after the final colon.
inline constexpr std::string_view kNoSuitableBackend =
    "No suitable modeling backend found. Please download the logs and contact Vennel support.\nExceptions:";
inline constexpr std::string_view kBackendFound = "Auto-tuning found optimal settings: %s";
inline constexpr std::string_view kBackendTuningMessage = "Tuning modeling backend...";
inline constexpr std::string_view kGpusDisabledByBackend =
    "GPU(s) disabled because of invalid hardware/software combination, or enabled GPUs but chose num_gpus_per_model or num_gpus_per_experiment as 0.Otherwise, check that nvidia-smi works.";

}  // namespace vennelcore::experiment

namespace vennelcore::experiment {

// Target-transform tuning.
inline constexpr std::string_view kTargetTuningFailed =
    "Failed to target transform tune, resorting to default target transformer";
// The closing line break lets a table appended to it start on a line of its own.
inline constexpr std::string_view kTargetLeaderboardTitle =
    "Target transform tuning leaderboard (scorer=%s):\n";
inline constexpr std::string_view kTargetTuningEnd = "Target transform search: end : Duration: %.5g s";
inline constexpr std::string_view kTargetTuningReportType = "target transform tuning";
inline constexpr std::string_view kTargetNoTuning =
    "Target Transform tuning leaderboard: No tuning performed";
inline constexpr std::string_view kNoTreeDepth =
    "a tree booster needs a positive max_depth or max_leaves for target-transform tuning";
inline constexpr std::string_view kTargetTrainShapeRequired =
    "train_shape is required for target-transform tuning";
// %r shows the name in Python's quoted form, so board.csv appears as 'board.csv'.
inline constexpr std::string_view kLeaderboardNotTxt = "a leaderboard file must end in \".txt\", got %r";

}  // namespace vennelcore::experiment
