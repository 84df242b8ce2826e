/*
 * Keeps the texts as compile-time constants whose percent placeholders are filled at the point of
 * use, for example by pyformat in the tournament code, while texts without placeholders are copied
 * straight into an exception. Arguments are matched by position, and nothing here ties a text to
 * its callers. Changing the number, kind or order of placeholders therefore means changing each
 * call that uses the constant. Being inline, the constants can be included from many source files
 * and still have a single definition.
 */
#pragma once
// Fixed messages of the feature search's settings, populations, loop and
// feature brain. A message is one literal so that a search for its text
// finds it here.

#include <string_view>

namespace vennelcore::evolution::msg {

// Knobs to settings.
inline constexpr std::string_view kAccuracyRange = "accuracy=%d must be between 0 and 10";
// This text allows -1 as the lowest value, while kTimeToleranceTable below starts at 0; the two
// describe different ranges and are not interchangeable.
inline constexpr std::string_view kTimeToleranceRange = "time_tolerance=%d must be between -1 and 10";
inline constexpr std::string_view kInterpretabilityRange = "interpretability=%d must be between 1 and 10";
inline constexpr std::string_view kTimeToleranceTable = "Must have 10 >= time_tolerance >= 0.";
// Equal sizes are valid by this wording; only a small size above the large one is an error.
inline constexpr std::string_view kSmallAboveLarge =
    "Invalid specification of statistical_threshold_data_size_small, must be <= statistical_threshold_data_size_large.";
// The bound is inclusive, so 2 folds are enough and the %d shows the rejected count.
inline constexpr std::string_view kEnsembleFolds = "Number of ensemble folds must be >= 2, but is %d";
// Four numbers in this order: individuals before, individuals after, reps, folds. Swapping the
// first two would still format but report the change backwards.
inline constexpr std::string_view kGpuAdjusted =
    "Adjusted num_individuals from %d to %d for optimal GPU usage (with %d reps and %d folds)";

// Lag sizes.
inline constexpr std::string_view kMalformedLags = "Malformed lag_sizes entry: %s";
// Differs from the next text only in a few words; a search for one does not find the other.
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
// This total covers tuning and feature evolution, whereas kEstTotalModels also counts the backend
// and final models, so the two figures need not agree.
inline constexpr std::string_view kEstTotalIters =
    "Estimated total (tuning + feature evolution) number of iterations: %d";
inline constexpr std::string_view kEstTotalModels =
    "Estimated total (backend + tuning + feature evolution + final) number of models to train: %d";
// Takes the phase name first and then its count, the same order as kRepPhase, which is indented by
// two spaces instead.
inline constexpr std::string_view kEstPhase = "%s: %d model(s)";
inline constexpr std::string_view kRepFeatures = "Number of features created: %d";
inline constexpr std::string_view kRepTuningIters = "Number of model and feature tuning iterations: %d";
inline constexpr std::string_view kRepEvolutionIters = "Number of feature evolution iterations: %d";
// Has no placeholder, unlike its neighbours, so no count can be passed to it.
inline constexpr std::string_view kRepModelsTrained = "Number of models trained";
inline constexpr std::string_view kRepPhase = "  %s: %d";

// Tournaments.
inline constexpr std::string_view kNoSuchTournamentStyle = "No such config.tournament_style=%s setting";
// Raised by the dispatch in tournament when a chosen style has no branch there, whereas the text
// above is raised while the style is being chosen.
inline constexpr std::string_view kNotSetupForStyle = "Not setup for tournament_style=%s";
// Carried by the TypeError of score_of, so each ranking or meeting that meets an unscored
// individual reports it.
inline constexpr std::string_view kUnscoredInTournament =
    "an individual without a score cannot take part in a tournament";
// Carried by the ValueError of sort_survived_lists, which needs at least one member to find a
// list's best score.
inline constexpr std::string_view kEmptySurvivorList = "a survivor list without members has no best score";
inline constexpr std::string_view kBoosterSubSurvived = "booster=%s has sub_survived count of %d";
// The group value is %s rather than %d because an individual may have no interpretability, which
// is printed as None.
inline constexpr std::string_view kInterpretabilitySubSurvived =
    "interpretability=%s has sub_survived count of %d";
// This text and the two below receive the flag as True or False, followed by the size of that
// group's survivor list.
inline constexpr std::string_view kNumAsCatSubSurvived = "num_as_cat=%s has sub_survived count of %d";
inline constexpr std::string_view kBasesimpleSubSurvived = "basesimple=%s has sub_survived count of %d";
inline constexpr std::string_view kDoTeSubSurvived = "do_te=%s has sub_survived count of %d";

// Tournament and mutation steps of the evolution loop.
inline constexpr std::string_view kNoScoredSurvivor = "the tournament left no survivor with a score";
// The position among the survivors comes first and the position in the old population second.
inline constexpr std::string_view kSurvivedWas = "survived[%d] was pop[%d]";
// A single placeholder stands for the whole list, so the scores must arrive already joined in one
// argument; the same holds for the lists below.
inline constexpr std::string_view kSurvivedScores = "survived pop scores: %s";
inline constexpr std::string_view kSurvivedBoosters = "survived pop boosters: %s";
inline constexpr std::string_view kSurvivedInterpretabilities = "survived pop interpretabilities: %s";
inline constexpr std::string_view kSurvivedNumAsCats = "survived pop num_as_cats: %s";
inline constexpr std::string_view kSurvivedBasesimples = "survived pop basesimples: %s";
inline constexpr std::string_view kSurvivedDoTes = "survived pop do_tes: %s";
inline constexpr std::string_view kAboutToStopEarly =
    "Best Score not improving enough, about to stop early: mutation_rate=%d best_id=%d worst_id=%d";
// Takes the same three arguments in the same order as kAboutToStopEarly, so one argument list fits
// both.
inline constexpr std::string_view kNotImproving =
    "Best Score not improving: mutation_rate=%d best_id=%d worst_id=%d";
inline constexpr std::string_view kMutatingStage = "mutating: mutation_rate = %d";
// The duration in seconds comes before the epoch, and %g lets it keep fractions.
inline constexpr std::string_view kEndMutating = "end mutating: Duration: %g s epoch=%d";
inline constexpr std::string_view kMutatedBoosters = "mutated pop boosters: %s";
inline constexpr std::string_view kMutatedInterpretabilities = "mutated pop interpretabilities: %s";
inline constexpr std::string_view kMutatedNumAsCats = "mutated pop num_as_cats: %s";
inline constexpr std::string_view kMutatedBasesimples = "mutated pop basesimples: %s";
inline constexpr std::string_view kMutatedDoTes = "mutated pop do_tes: %s";

// Dead-gene cache clean-up.
inline constexpr std::string_view kRemovingDeadGeneCache = "Removing dead gene cache: %s";
// Takes the subject's name and then the active, dead and superdead counts; kDeadPathsCount expects
// the same order for paths.
inline constexpr std::string_view kDeadGenesCount =
    "Number of active / dead / superdead genes for %s: %d / %d / %d";
inline constexpr std::string_view kDeadPathsCount =
    "Number of active / dead / superdead paths for %s: %d / %d / %d";

// Evolution loop.
inline constexpr std::string_view kWrongPopulationSize = "wrong population size";
inline constexpr std::string_view kNoIndividuals =
    "the feature search needs at least one individual (num_individuals=%d)";
inline constexpr std::string_view kStrategyIgnored =
    "Strategy ignored: Population created with %d autotune individuals (scores=%s)";
// The default individual is written out as a fixed 1 and is not part of the first %d, so that
// count must cover the tuned ones only.
inline constexpr std::string_view kCreatedTunedAndDefault =
    "Population created with %d tuned individuals (scores=%s) and 1 default individual";
inline constexpr std::string_view kNoSuchStrategy = "No such strategy %s";
// Announces a fallback rather than a stop: the text promises that the default builder takes over.
inline constexpr std::string_view kStrategyNotAvailable =
    "Strategy %s is not available in this build: the default population builder makes the new individuals";
inline constexpr std::string_view kUsingStrategy = "Using strategy: %s";
// Three arguments: the tuned count, the scores as one text, and the fresh count, with the default
// individual again fixed at 1.
inline constexpr std::string_view kCreatedFull =
    "Population created with %d tuned individuals (scores=%s), 1 default individual, and %d fresh full-gene individuals";
inline constexpr std::string_view kRule =
    "============================================================================";
inline constexpr std::string_view kStartingIteration = "Starting Iteration: %d";
inline constexpr std::string_view kIterationDescription = "Rundriver feature engineering (iteration %d)";
inline constexpr std::string_view kCannotRun =
    "Cannot run Torvane - please collect the logs and check parameters.";
inline constexpr std::string_view kNoBuilder = "the feature search has no population builder";
inline constexpr std::string_view kNoScorer = "the feature search has no population scorer";

}  // namespace vennelcore::evolution::msg
