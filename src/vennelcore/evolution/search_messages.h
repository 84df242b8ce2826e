#pragma once
// Fixed messages of the feature search's settings, populations, loop and
// feature brain. A message is one literal so that a search for its text
// finds it here.

#include <string_view>

namespace vennelcore::evolution::msg {

// Knobs to settings.
inline constexpr std::string_view kAccuracyRange = "accuracy=%d must be between 0 and 10";
inline constexpr std::string_view kTimeToleranceRange = "time_tolerance=%d must be between -1 and 10";
inline constexpr std::string_view kInterpretabilityRange = "interpretability=%d must be between 1 and 10";
inline constexpr std::string_view kTimeToleranceTable = "Must have 10 >= time_tolerance >= 0.";
inline constexpr std::string_view kSmallAboveLarge =
    "Invalid specification of statistical_threshold_data_size_small, must be <= statistical_threshold_data_size_large.";
inline constexpr std::string_view kEnsembleFolds = "Number of ensemble folds must be >= 2, but is %d";
inline constexpr std::string_view kGpuAdjusted =
    "Adjusted num_individuals from %d to %d for optimal GPU usage (with %d reps and %d folds)";

// Lag sizes.
inline constexpr std::string_view kMalformedLags = "Malformed lag_sizes entry: %s";
inline constexpr std::string_view kLagsAtLeastOne = "lag-sizes must be greater than or equal to 1";
inline constexpr std::string_view kLagsRangeAtLeastOne = "lag-sizes must be greater or equal to 1";
inline constexpr std::string_view kLagsMinMaxInvalid = "Min-max form invalid";
inline constexpr std::string_view kLagsNegative =
    "Cannot give range with negative numbers or other characters";
inline constexpr std::string_view kLagsMinMaxOrder = "Lag-ranges must be given in min-max form";

// Model-count estimate and report.
inline constexpr std::string_view kEstIndividuals = "Number of individuals: %d";
inline constexpr std::string_view kEstTargetIters = "Estimated target transform tuning iterations: %d";
inline constexpr std::string_view kEstTuningIters =
    "Estimated model and feature parameter tuning iterations: %d";
inline constexpr std::string_view kEstTotalIters =
    "Estimated total (tuning + feature evolution) number of iterations: %d";
inline constexpr std::string_view kEstTotalModels =
    "Estimated total (backend + tuning + feature evolution + final) number of models to train: %d";
inline constexpr std::string_view kEstPhase = "%s: %d model(s)";
inline constexpr std::string_view kRepFeatures = "Number of features created: %d";
inline constexpr std::string_view kRepTuningIters = "Number of model and feature tuning iterations: %d";
inline constexpr std::string_view kRepEvolutionIters = "Number of feature evolution iterations: %d";
inline constexpr std::string_view kRepModelsTrained = "Number of models trained";
inline constexpr std::string_view kRepPhase = "  %s: %d";

// Tournaments.
inline constexpr std::string_view kNoSuchTournamentStyle = "No such config.tournament_style=%s setting";
inline constexpr std::string_view kNotSetupForStyle = "Not setup for tournament_style=%s";
inline constexpr std::string_view kUnscoredInTournament =
    "an individual without a score cannot take part in a tournament";
inline constexpr std::string_view kEmptySurvivorList = "a survivor list without members has no best score";
inline constexpr std::string_view kBoosterSubSurvived = "booster=%s has sub_survived count of %d";
inline constexpr std::string_view kInterpretabilitySubSurvived =
    "interpretability=%s has sub_survived count of %d";
inline constexpr std::string_view kNumAsCatSubSurvived = "num_as_cat=%s has sub_survived count of %d";
inline constexpr std::string_view kBasesimpleSubSurvived = "basesimple=%s has sub_survived count of %d";
inline constexpr std::string_view kDoTeSubSurvived = "do_te=%s has sub_survived count of %d";

}  // namespace vennelcore::evolution::msg
