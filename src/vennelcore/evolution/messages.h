/*
 * Gives each message one shared definition, as an inline constexpr pointer to a string literal, so
 * that several source files can include the same text. Placeholders are matched by position, so
 * reordering them in a text means reordering the arguments where it is used. Those with a format
 * such as {:g} need numbers, while a plain {} also takes text. Several texts repeat the wording of
 * Python's or NumPy's own exceptions.
 */
#pragma once
// Fixed texts of the individual, its genome, the ladder and the best-genes
// pool: errors, assertions and debug lines. Placeholders are filled in
// order; each "{}" takes the next argument.

namespace vennelcore::evolution::messages {

// Genome.
inline constexpr const char* kUnknownAction = "Unknown action: {}";
inline constexpr const char* kPerturbedInstead = "Peturbed instead of pruned {} {}";
inline constexpr const char* kPruned = "Pruned {}";
inline constexpr const char* kPrunedByCount = "Prunedbycount {} {}";
inline constexpr const char* kFailedPruneByCount = "Failed to prune by count {} {}";
inline constexpr const char* kNoGeneId = "gene id {} is not in the genome";

// Individual construction and record.
inline constexpr const char* kNeedSeed = "need to be deterministic - please pass a seed";
inline constexpr const char* kNeedColumns = "an individual needs its column map";
inline constexpr const char* kNeedGenepool = "an individual needs a gene pool";
// By this text both ends are valid seeds: 0 and 4294967295 are in range, 4294967296 is not.
inline constexpr const char* kBadSeed = "seed must be between 0 and 2**32 - 1, got {}";
inline constexpr const char* kNoGenesAfterBooster = "No genes after applying booster library: {}";
inline constexpr const char* kBoosterCleanUp = "for booster, clean_up_genome dropped: {}";
inline constexpr const char* kNotAMap = "{}: expected a dict or None, got {}";
// The inner quotes belong to the text: Python shows a KeyError as the quoted key, here the booster
// entry.
inline constexpr const char* kNoBooster = "'booster'";
inline constexpr const char* kNoSpecialParms = "special parameters are None";
inline constexpr const char* kScorerWithoutName = "the scorer function has no registered name";
inline constexpr const char* kFeatureDescDeadNone = "add_feature_desc_dead: expected a dict, got None";

// Activation and mutation.
inline constexpr const char* kAddDefaultGene = "MUTATE: adding new gene RND 1: {}";
// The number after RND tells this line from the default-gene text above, which has RND 1; the
// slow-grow text further down carries a 3 before its last value.
inline constexpr const char* kAddRandomGene = "MUTATE: adding new gene RND 2: {}";
inline constexpr const char* kAddImpGene = "MUTATE: adding new gene IMP: {}";
inline constexpr const char* kFastGrowFailed = "Failed to add gene fast_grow, trying fast_grow=False";
inline constexpr const char* kFailedAddGene = "Failed to add gene";
inline constexpr const char* kAddedForLowerLimit =
    "MUTATE: added features due to lower limit on genes {} of {} gene_min={} active_len={}";
inline constexpr const char* kFailedAddBest = "Failed to add_best gene";
inline constexpr const char* kFailedAddGeneRndAtAll = "Failed to add_gene_rnd at all: {} {}";
inline constexpr const char* kFailedAddGeneRnd = "Failed to add_gene_rnd";
// The timings are printed with five significant digits, so 0.1234567 becomes 0.12346, and must be
// numbers; the plain placeholders from trial on also take text.
inline constexpr const char* kSlowGrowAdded =
    "MUTATE: adding new gene RND in time={:.5g} per_trial_addtimes={:.5g} {:.5g} {:.5g} {:.5g} {:.5g} {:.5g} {:.5g} trial={} trial_inner={} (ogain type: {}) 3: {}";
inline constexpr const char* kDeactivateDuplicate = "Deactivating duplicate gene after mutation: {}";
inline constexpr const char* kLimitedFeatures =
    "Limited features, pruning {} for original active_len={} active_len_reduced={} and gene_max={}";
inline constexpr const char* kNoActiveAfterPrune = "No active genes after pruning";
// The gain is passed twice, first for the comparison and again after feat, so the call needs five
// arguments: gain, threshold, feature, gain, gene_id. {:g} drops trailing zeros and turns to an
// exponent for small values: 0.00001 prints as 1e-05.
inline constexpr const char* kDropByGain =
    "adding to output_features_to_drop by gain={:g} < {:g} = threshold: feat={} gain={:g} gene_id={}";
// Here the value reported is above its limit, where the gain text reports one below its threshold;
// there are four arguments and none is repeated.
inline constexpr const char* kDropByDesc =
    "adding to output_features_to_drop by desc={} > {} = nfeatures_max: feat={} gene_id={}";
inline constexpr const char* kMutateChoice = "MUTATE: {} {}";
inline constexpr const char* kUnablePerturbXgb = "MUTATE: Unable to perturb_xgb";
inline constexpr const char* kAddedBest = "MUTATE: added_best";
inline constexpr const char* kAddedEach = "MUTATE: added_each: {} of {}";
inline constexpr const char* kPrunedEach = "MUTATE: pruned_each {} of {}";
inline constexpr const char* kUnablePutBack =
    "MUTATE: unable to put back pruned genes (reached limit?) {} {} {}";
inline constexpr const char* kMutationFailed = "MUTATE: selected action of mutation failed";

// Drop lists.
inline constexpr const char* kSimpleDropped = "simple: dropped {}";
inline constexpr const char* kDropListNotUnique = "output_features_to_drop isn't unique";
inline constexpr const char* kNoFeaturesLeft =
    "No features left in remove_top_feature_from_output_features_to_drop()";

// Ladder.
inline constexpr const char* kLadderThreshold = "ladder threshold: {:f}";
inline constexpr const char* kNoBootstrappedScores = "wasn't able to get bootstrapped scores";
inline constexpr const char* kPredictionsNotArray = "ladder predictions must be a numeric array";
inline constexpr const char* kBootstrapTasks =
    "bootstrap num_tasks={} iters={} p.max_workers={} p.num_tasks={} parent_max_workers={} poolclass={}";
inline constexpr const char* kNotFiniteBootstrap = "not finite bootstrap: {}";
inline constexpr const char* kExceptionA = "ExceptionA in score_samples: {}";
inline constexpr const char* kExceptionB = "ExceptionB in score_samples: {}";
inline constexpr const char* kSeedsLength =
    "score_samples needs one seed per iteration: {} seeds for {} iterations";
// The first placeholder takes the name of the size that must be above zero, the second the value
// that was given.
inline constexpr const char* kBadBootstrapSize = "bootstrap needs a positive {}, got {}";
inline constexpr const char* kNoLadder = "no ladder for holdout set {}";

// Stored individuals.
inline constexpr const char* kBadStoredIndividual = "stored individual is damaged: {}";

// Further texts.
inline constexpr const char* kGeneratingFeatures =
    "Generating features from no less(more) than {}({}) genes and no less(more) than {}({}) features : with actual_total_mem={} overhead={} xgboost_mem_usage={:g}";
inline constexpr const char* kNoMemoryEstimate = "the XGBoost memory estimate is not available in this build";
inline constexpr const char* kImperfectTimeSeries = "Imperfect match for time series";
inline constexpr const char* kBrainNoGenesLeft =
    "Clean-up of genome left similar individual without any genes.";
inline constexpr const char* kCleanUpGenomeDropped = "clean_up_genome dropped: {}";
inline constexpr const char* kDataAndIndivNone = "data and indiv are None";
// Python's wording for reading an attribute of None; the placeholder takes the attribute's name
// without quotes, as the text already has them.
inline constexpr const char* kNoneHasNoAttribute = "'NoneType' object has no attribute '{}'";
inline constexpr const char* kTargetTransformerNoClasses =
    "the target transformer of a classification has no attribute 'classes_'";
// Python's TypeError wording for an ordering between unlike types: the left operand's type name
// goes first, then the right one's.
inline constexpr const char* kInterpretabilityNotComparable =
    "'>' not supported between instances of '{}' and '{}'";
inline constexpr const char* kBrainNeedsColDict = "set_as_brain needs the current column map col_dict";
inline constexpr const char* kNoTargetTransform = "target transform {} is not available in this build";
inline constexpr const char* kNotFrameTransformer = "gene {} does not make a frame transformer";
inline constexpr const char* kNoImportance = "the individual has no importance table";
inline constexpr const char* kDropListNotList = "output_features_to_drop must be a list";
// Python's wording when int() is given text that is not a whole number. Python shows that text in
// quotes, and this string has none of its own, so they must come with the argument.
inline constexpr const char* kNotAnInteger = "invalid literal for int() with base 10: {}";
// There are no placeholders here: both type names are fixed, so the text fits just a None compared
// with an int.
inline constexpr const char* kNoneAccuracy = "'<=' not supported between instances of 'NoneType' and 'int'";
inline constexpr const char* kUnknownScorer = "cannot store a scorer that is not in the scorer catalogue";
// NumPy's wording, with the index first and the length second: a length of 5 allows indexes up to
// 4, so index 5 is reported with size 5.
inline constexpr const char* kIndexOutOfBounds = "index {} is out of bounds for axis 0 with size {}";
inline constexpr const char* kDivisionByZero = "float division by zero";

}  // namespace vennelcore::evolution::messages
