#pragma once
// Fixed texts of the backend and target-transform tuning and of the tuning
// population.
#include <string_view>

namespace vennelcore::experiment {

// The tuning population.
inline constexpr std::string_view kTuningNumModelsRequired =
    "parameter_tuning_num_models must be a whole number for parameter tuning, got %s";
inline constexpr std::string_view kTuningAccuracyRequired = "the accuracy knob is required for parameter tuning";
inline constexpr std::string_view kReducedTuningPopulation =
    "Failed to generate sufficient tuning population, using reduced population.";
inline constexpr std::string_view kUsingPriorIndividual = "Using prior individual for new tuning individual";
inline constexpr std::string_view kUsingPriorIndividualPruned =
    "Using prior individual (with pruning) for new tuning individual";
inline constexpr std::string_view kCreatingTuningIndividual = "Creating new individual for tuning";
inline constexpr std::string_view kTuneIndividualParams = "Tune individual param_selected: %s";
inline constexpr std::string_view kInsertingDefaultIndividual =
    "Inserting modified default individual: do_target_encoding=%s interpretability=%s num_as_cat=%s max_depth=%s booster=%s special=%s";
inline constexpr std::string_view kReassignedDefaultIndividual =
    "Re-assigned modified default individual: do_target_encoding=%s interpretability=%s num_as_cat=%s max_depth=%s booster=%s";
inline constexpr std::string_view kInsertingDefaultIndividuals =
    "Inserting %d modified default individuals with boosters: %s";
inline constexpr std::string_view kInsertingOriginalBest = "Inserting 1 original best individual";
inline constexpr std::string_view kInsertingBrainIndividuals = "Inserting %d matching best brain individuals";
inline constexpr std::string_view kBrainSearchSkipped =
    "Feature-brain search for the tuning population failed, going on without its individuals: %s";
inline constexpr std::string_view kActualGeneCounts = "actual gene counts for autotune individuals: %s";
inline constexpr std::string_view kExpectedGeneCounts = "expected/will be gene counts for autotune individuals: %s";
inline constexpr std::string_view kExpectedBoosters = "expected/will be boosters for autotune individuals: %s";
inline constexpr std::string_view kNgenesList = "ngenes_list=%s";
inline constexpr std::string_view kProbTuneOutOfRange =
    "prob_tune_model_vs_features must be between 0 and 1, got %s";
inline constexpr std::string_view kTuningShareVarimpUnknown =
    "tuning_share_varimp=%r is not one of 'None', 'random', 'last', 'best': sharing importance as 'last'";

}  // namespace vennelcore::experiment
