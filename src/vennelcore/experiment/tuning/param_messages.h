/*
 * Holds the fixed log and error texts of a tuning run as string views over literals, so nothing
 * here is allocated and the views stay valid for the whole program. Many are templates: the caller
 * must supply the arguments in the number, order and type that the placeholders ask for.
 * Placeholders follow the % style, except that the leaderboard header and the iteration start use
 * braces and so need another formatter. Some texts begin or end with a space or a newline, because
 * other text is joined to them.
 */
#pragma once
// Texts of the model and feature tuning: its run over the tuning
// population, the leaderboard, the choice of the tuned individual and the
// result.
#include <string_view>

namespace vennelcore::experiment::param_tuning_messages {

// The driver and the result.
inline constexpr std::string_view kFailedToTune =
    "Failed to tune model parameters and features, resorting to default model parameters and features";
inline constexpr std::string_view kFailedAfterScoring =
    "Failed to autotune after scoring, resorting to default model parameters";
inline constexpr std::string_view kBestParameters = "Best parameters:";
inline constexpr std::string_view kOptimalNEstimators = "optimal_n_estimators: %d";
inline constexpr std::string_view kBestNgenes = "best_ngenes: %d";
inline constexpr std::string_view kBestNfeatures = "best_nfeatures: %d";
inline constexpr std::string_view kFullParameters = "Full model parameters and features:";
// Takes two strings: one that opens the parentheses, then the direction that counts as better.
inline constexpr std::string_view kTuningScores = "Model and feature tuning scores (%s, %s is better):";
// Both numbers keep five significant digits and lose trailing zeros: 0.8123456 and 0.002 read
// 0.81235 +/- 0.002.
inline constexpr std::string_view kScoreEntry = "%.5g +/- %.5g";
// Five significant digits, not five decimals, so 3723.456 reads 3723.5 s.
inline constexpr std::string_view kTuningDuration = "Parameter tuning: end : Duration: %.5g s";
inline constexpr std::string_view kNoTuningPerformed = "Model and feature tuning leaderboard: No tuning performed";

// The ordering of the population.
inline constexpr std::string_view kNfeaturesMaxList = "nfeatures_max_list: : %s";
inline constexpr std::string_view kCurrentGeneCounts = "current gene counts for re-sorted autotune individuals: %s";
inline constexpr std::string_view kExpectedGeneCounts =
    "expected actual gene counts for re-sorted autotune individuals: %s";
// 1.0 divided by a feature limit that is none.
inline constexpr std::string_view kNoFeatureLimit = "unsupported operand type(s) for /: 'float' and 'NoneType'";
inline constexpr std::string_view kExpectedBoosters = "expected actual boosters for re-sorted autotune individuals: %s";

// The leaderboard and the choice.
inline constexpr std::string_view kLeaderboardHeader = "Model and feature tuning leaderboard (scorer={}):\n";
inline constexpr std::string_view kPickFastest =
    "Picking the fastest model with a score within %.5g (z-score <= %.3f) of the best score";
inline constexpr std::string_view kPickLeastComplex =
    "Picking the least complex model with a score within %.5g (z-score <= %.3f) of the best score";
// With %r a string keeps its quotes, so abc ends the text as 'abc', the wording of Python's own
// float() error.
inline constexpr std::string_view kNotAReal = "could not convert string to float: %r";
inline constexpr std::string_view kNoCandidate =
    "No tuned individual lies within the tolerance of the best score with a measure to compare: taking the best-scoring one";

// The re-sort.
inline constexpr std::string_view kResortedBoosters = "re-sorted pop boosters: %s";
inline constexpr std::string_view kResortedInterpretabilities = "re-sorted pop interpretabilities: %s";
inline constexpr std::string_view kResortedNumAsCats = "re-sorted pop num_as_cats: %s";
inline constexpr std::string_view kResortedBasesimples = "re-sorted pop basesimples: %s";
inline constexpr std::string_view kResortedDoTes = "re-sorted pop do_tes: %s";
inline constexpr std::string_view kNoScoredIndividual = "The tuning population holds no scored individual to re-sort";
inline constexpr std::string_view kMissingBooster = "booster";

// The scoring run.
inline constexpr std::string_view kIterations = "%s iterations: %d";
inline constexpr std::string_view kToBeGeneCounts = "to be gene counts for autotune (%s) individuals: %s";
inline constexpr std::string_view kToBeBoosters = "to be boosters for autotune (%s) individuals: %s";
inline constexpr std::string_view kSeparator =
    "============================================================================";
// Filled through braces; a % formatter would find no place for the number.
inline constexpr std::string_view kStartingIteration = "Starting Iteration: {}";
inline constexpr std::string_view kWhichpopNotUsed = "whichpop not used";
inline constexpr std::string_view kWhichpopD = "whichpop = %d";
inline constexpr std::string_view kWhichpopS = "whichpop = %s";
// This text and the next three tell apart an individual still to be built, one generated but
// unscored, and one already scored.
inline constexpr std::string_view kNotYetGenerated = "pop[%d] not yet generated/scored, so building individual";
inline constexpr std::string_view kBrainNotScored = "pop[%d] was not scored, but already generated from brain import";
inline constexpr std::string_view kBrainScored = "pop[%d] was was scored and generated from brain import";
inline constexpr std::string_view kAlreadyScored = "pop[%d] already generated/scored";
inline constexpr std::string_view kGetPopulationDescription = "get_population %d/%d";
inline constexpr std::string_view kGeneCountsTuned = "gene counts for %s tuned individual num %d: %d";
// The leading space lets this follow another text directly; 2, 0, 4 and 8 give iteration 2, batch
// 0-4 and size 8.
inline constexpr std::string_view kBatchDescription = " (iteration %d batch %d-%d for pop size: %d)";
inline constexpr std::string_view kHardAssertBatch = "Should not hit exception in %s tuning when testing: %s";
// The newline puts the error on a line of its own, so a text of several lines stays aligned.
inline constexpr std::string_view kBatchFailed = "batch=%d failed to run:\n%s";
inline constexpr std::string_view kFinallyStr = "score_tuning_population finally: batch=%d iter_num=%d";
// The trailing space here and in the next text, and the leading one before the seconds, keep
// joined pieces apart.
inline constexpr std::string_view kBegin = "begin ";
inline constexpr std::string_view kEnd = "end ";
inline constexpr std::string_view kEndSeconds = " %.5g";
inline constexpr std::string_view kTunedModels = "Tuned %d/%d %s models. Tuning %s";
inline constexpr std::string_view kScoredBatchSize = "the population scorer gave back a batch of another length";

}  // namespace vennelcore::experiment::param_tuning_messages
