/*
 * Holds the wording of scoring's log lines and errors as compile-time text, for callers to fill in
 * with their own values. Most literals use percent placeholders and a few use braces, so a literal
 * has to go to the formatter of its own style. The number, order and kind of placeholders form a
 * contract with the call sites: changing one here means changing the arguments there.
 */
#pragma once
// Fixed messages of population scoring, one literal each.

#include <string_view>

namespace vennelcore::evolution::scoring_messages {

inline constexpr std::string_view kFeatureDescNotStrings = "feature descriptions must be a list of strings";
inline constexpr std::string_view kEmptyCols = "Got empty cols for gene: %s";
inline constexpr std::string_view kEmptyTrainCols = "Got empty cols from file for train_X for gene: %s";
inline constexpr std::string_view kEmptyValidCols = "Got empty cols from file for valid_X for gene: %s";
inline constexpr std::string_view kDifferentCols =
    "Got different cols for transform for train_X_t (%s) and valid_X_t (%s) for gene: %s";
// Has no placeholder and ends mid-sentence, so the caller has to append what created the columns.
inline constexpr std::string_view kDuplicateColumns = "duplicate column names created by";
inline constexpr std::string_view kFeatDescCount = "feat_desc and train_X columns differ: %d %d";
inline constexpr std::string_view kTimingCreated = "TIMING Created new feature in %.5g secs (%s cols=%s)";
inline constexpr std::string_view kNoActiveGenes = "no active genes during feature engineering";
// Takes the number of outputs at hand first and the number needed second.
inline constexpr std::string_view kCacheInconsistent =
    "inconsistency in gene caching: have %d gene outputs, but need %d";
inline constexpr std::string_view kEngineering = "Engineering features";
inline constexpr std::string_view kEngineeringTrial = "Engineering features trial %d/%d";
// Takes three numbers, whereas the retry message below takes four, because that one shows the
// trial as a fraction. The two argument lists cannot be swapped.
inline constexpr std::string_view kEngineeringFailed =
    "Failed to engineer features after %d trials completed_work=%d total_active_genes_to_be_scored=%d";
inline constexpr std::string_view kEngineeringAgain =
    "Trying engineering features again %d/%d completed_work=%d total_active_genes_to_be_scored=%d";
// Uses a brace placeholder, unlike its neighbours; a percent formatter would find nothing here to
// fill.
inline constexpr std::string_view kSavingMemory =
    "Saving memory by using only max_workers={} for cache gene.";
inline constexpr std::string_view kBadCacheEntry =
    "Feature cache entry %s could not be read and is computed again: %s";
// The iteration is a %s, so it need not be a number. Each time is padded to seven characters with
// five significant digits: 12.3456789 prints as 12.346 after one space.
inline constexpr std::string_view kIterationTimes =
    "Iteration: %s : Munge time: %7.5g, Train time: %7.5g, Score time: %7.5g";
inline constexpr std::string_view kMissingTargetFile = "Target file %s is missing or unreadable";
inline constexpr std::string_view kTargetNotFinite = "Target of fold %d has missing or infinite values";
// The order is fold, target rows, data rows; swapping the last two would still format but blame
// the wrong side.
inline constexpr std::string_view kTargetRowCount = "Target of fold %d has %d rows but its data have %d";
inline constexpr std::string_view kTrainingFailed =
    "Failed to train models after %d trials model_results=%d num_tasks=%d";
inline constexpr std::string_view kTrainingAgain =
    "Trying training models again %d/%d model_results=%d num_tasks=%d";
inline constexpr std::string_view kScoringAgain = "Trying scoring again";
inline constexpr std::string_view kMissingModelResults = "Model results of individual %d fold %d are missing";
inline constexpr std::string_view kNoFeatures = "No features for individual %d fold %d";
inline constexpr std::string_view kCleanupFailed = "Clean-up after a failed attempt failed too: %s";

}  // namespace vennelcore::evolution::scoring_messages

namespace vennelcore::evolution::scoring_messages {
// Brace style again, with five values: the two lengths come first, then three free ones for
// context.
inline constexpr std::string_view kFeatureDescLength =
    "Feature Description length ({}) disagrees with importance table ({}): {} {} {}";
// Ten values in the order of their labels. The widths are minimums that keep successive lines
// aligned; a longer model name is not cut but shifts the rest of its line.
inline constexpr std::string_view kScoreSummary =
    "indiv_id: %2d, fold_id: %2d, model name: %10s, do_te: %5s, num_as_cat: %5s, interpretability: %2s,model iterations: %4d, model transformed features: %4d, total model time: %7.5g, fit model time: %7.5g";
}  // namespace vennelcore::evolution::scoring_messages

namespace vennelcore::evolution::scoring_messages {
inline constexpr std::string_view kNoSuchTournamentStyle = "No such config.tournament_style=%s setting";
}  // namespace vennelcore::evolution::scoring_messages
