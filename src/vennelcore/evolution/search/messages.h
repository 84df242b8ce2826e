/*
 * Holds the wording of errors, log lines and preview text as compile-time constants, without logic
 * or state. The knob and lag-size code copies fixed texts into exceptions and passes texts with
 * placeholders through pyformat together with their values. Placeholders are filled by position,
 * so their order and number must match the arguments at the place of use, and a string view gives
 * the compiler nothing to check that with. Two preview lines use brace placeholders, the other
 * templates percent ones.
 */
#pragma once
// Fixed messages of the feature search's settings, populations, loop and
// feature brain. A message is one literal so that a search for its text
// finds it here.

#include <string_view>

namespace vennelcore::evolution::msg {

// Knobs to settings.
inline constexpr std::string_view kAccuracyRange = "accuracy=%d must be between 0 and 10";
// The limits are written out in the text, so a change to the checks in knobs_to_parameters has to
// be repeated here and in the two neighbouring messages.
inline constexpr std::string_view kTimeToleranceRange = "time_tolerance=%d must be between -1 and 10";
inline constexpr std::string_view kInterpretabilityRange = "interpretability=%d must be between 1 and 10";
// Belongs to the second, narrower time check, made after the configuration step: -1 passes the
// first check but cannot index the time table.
inline constexpr std::string_view kTimeToleranceTable = "Must have 10 >= time_tolerance >= 0.";
inline constexpr std::string_view kSmallAboveLarge =
    "Invalid specification of statistical_threshold_data_size_small, must be <= statistical_threshold_data_size_large.";
// Reports the count after all adjustments. It is checked only without time series and validation
// data, as those set the count to 0 and 1 themselves.
inline constexpr std::string_view kEnsembleFolds = "Number of ensemble folds must be >= 2, but is %d";
// Takes the old population, the new one, the repeats and the folds, in this order. It is also
// logged when rounding changes nothing, for example from 4 to 4.
inline constexpr std::string_view kGpuAdjusted =
    "Adjusted num_individuals from %d to %d for optimal GPU usage (with %d reps and %d folds)";

// Lag sizes.
inline constexpr std::string_view kMalformedLags = "Malformed lag_sizes entry: %s";
// Serves the smallest entry of a list and the limit of the single form; the range form has its own
// text below.
inline constexpr std::string_view kLagsAtLeastOne = "lag-sizes must be greater than or equal to 1";
// Differs from the text above by one word, so a search for one message does not find the other.
inline constexpr std::string_view kLagsRangeAtLeastOne = "lag-sizes must be greater or equal to 1";
// Raised when the text does not split into exactly two parts at the dash, as with "1-5-9".
inline constexpr std::string_view kLagsMinMaxInvalid = "Min-max form invalid";
// Raised when one side of the dash is empty, as in "-5". Letters in a bound fail later, in the
// integer parser, with a different message.
inline constexpr std::string_view kLagsNegative =
    "Cannot give range with negative numbers or other characters";
// Equal bounds such as "5-5" are refused with this text too, since the first must be strictly
// smaller.
inline constexpr std::string_view kLagsMinMaxOrder = "Lag-ranges must be given in min-max form";

// Model-count estimate and report.
inline constexpr std::string_view kEstIndividuals = "Number of individuals: %d";
inline constexpr std::string_view kEstTargetIters = "Estimated target transform tuning iterations: %d";
inline constexpr std::string_view kEstTuningIters =
    "Estimated model and feature parameter tuning iterations: %d";
inline constexpr std::string_view kEstTotalIters =
    "Estimated total (tuning + feature evolution) number of iterations: %d";
// Counts models, whereas the total above counts iterations, and its sum names two further phases,
// backend and final.
inline constexpr std::string_view kEstTotalModels =
    "Estimated total (backend + tuning + feature evolution + final) number of models to train: %d";
// Takes the phase name first and its count second, the same order as kRepPhase.
inline constexpr std::string_view kEstPhase = "%s: %d model(s)";
inline constexpr std::string_view kRepFeatures = "Number of features created: %d";
inline constexpr std::string_view kRepTuningIters = "Number of model and feature tuning iterations: %d";
inline constexpr std::string_view kRepEvolutionIters = "Number of feature evolution iterations: %d";
// Has no placeholder and so cannot carry a number; name and count fit the indented kRepPhase text
// instead.
inline constexpr std::string_view kRepModelsTrained = "Number of models trained";
inline constexpr std::string_view kRepPhase = "  %s: %d";

// Tournament and mutation steps of the evolution loop.
inline constexpr std::string_view kNoScoredSurvivor = "the tournament left no survivor with a score";
// The first index is the place among the survivors, the second the place in the population they
// came from.
inline constexpr std::string_view kSurvivedWas = "survived[%d] was pop[%d]";
// The list is one text argument here and in the five messages below, so it has to be turned into
// text as a whole.
inline constexpr std::string_view kSurvivedScores = "survived pop scores: %s";
inline constexpr std::string_view kSurvivedBoosters = "survived pop boosters: %s";
inline constexpr std::string_view kSurvivedInterpretabilities = "survived pop interpretabilities: %s";
inline constexpr std::string_view kSurvivedNumAsCats = "survived pop num_as_cats: %s";
inline constexpr std::string_view kSurvivedBasesimples = "survived pop basesimples: %s";
inline constexpr std::string_view kSurvivedDoTes = "survived pop do_tes: %s";
inline constexpr std::string_view kAboutToStopEarly =
    "Best Score not improving enough, about to stop early: mutation_rate=%d best_id=%d worst_id=%d";
// Takes the same three values in the same order as kAboutToStopEarly, so the two can be swapped
// without touching the arguments.
inline constexpr std::string_view kNotImproving =
    "Best Score not improving: mutation_rate=%d best_id=%d worst_id=%d";
inline constexpr std::string_view kMutatingStage = "mutating: mutation_rate = %d";
// The duration prints with up to six significant digits, so 12.34567 appears as 12.3457; the epoch
// follows as an integer.
inline constexpr std::string_view kEndMutating = "end mutating: Duration: %g s epoch=%d";
inline constexpr std::string_view kMutatedBoosters = "mutated pop boosters: %s";
inline constexpr std::string_view kMutatedInterpretabilities = "mutated pop interpretabilities: %s";
inline constexpr std::string_view kMutatedNumAsCats = "mutated pop num_as_cats: %s";
inline constexpr std::string_view kMutatedBasesimples = "mutated pop basesimples: %s";
inline constexpr std::string_view kMutatedDoTes = "mutated pop do_tes: %s";

// Dead-gene cache clean-up.
inline constexpr std::string_view kRemovingDeadGeneCache = "Removing dead gene cache: %s";
// Takes one name and then three counts, in the order active, dead, superdead.
inline constexpr std::string_view kDeadGenesCount =
    "Number of active / dead / superdead genes for %s: %d / %d / %d";
// Same argument layout as the gene message above, but for paths.
inline constexpr std::string_view kDeadPathsCount =
    "Number of active / dead / superdead paths for %s: %d / %d / %d";

// Evolution loop.
inline constexpr std::string_view kWrongPopulationSize = "wrong population size";
inline constexpr std::string_view kNoIndividuals =
    "the feature search needs at least one individual (num_individuals=%d)";
inline constexpr std::string_view kStrategyIgnored =
    "Strategy ignored: Population created with %d autotune individuals (scores=%s)";
// The default individual is part of the fixed wording, so the number passed covers the tuned ones
// alone: 3 tuned make a population of 4.
inline constexpr std::string_view kCreatedTunedAndDefault =
    "Population created with %d tuned individuals (scores=%s) and 1 default individual";
inline constexpr std::string_view kNoSuchStrategy = "No such strategy %s";
// Names the strategy asked for and also states the fallback, so the wording holds only while the
// default builder steps in.
inline constexpr std::string_view kStrategyNotAvailable =
    "Strategy %s is not available in this build: the default population builder makes the new individuals";
inline constexpr std::string_view kUsingStrategy = "Using strategy: %s";
// The scores stand between the two counts. The total is the first count plus the last plus the one
// default individual: 2 tuned and 5 fresh make 8.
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

// Feature brain.
inline constexpr std::string_view kBrainOverCap =
    "Brain has exceeded toml set capacity of brain_max_size_GB=%d, clearing old files by ctime until not exceeding that limit.";
inline constexpr std::string_view kExportInfoPickle = "Exporting best individual info pickle %s";
inline constexpr std::string_view kExportIndivPickle = "Exporting best individual pickle %s";
inline constexpr std::string_view kExportPopulation =
    "Exporting best population for model-feature caching to %s";
inline constexpr std::string_view kExportPopulationInfo = "Exporting best population info pickle %s";
inline constexpr std::string_view kExportGenes = "Exporting best genes for model-feature caching to %s";
// %r stands for the quoted form of a value in Python formatting, which makes blanks in an id
// visible. The characters listed have to agree with the check that raises this.
inline constexpr std::string_view kBadBrainId =
    "experiment id %r cannot name a feature-brain file: use letters, digits, '_' and '-'";
inline constexpr std::string_view kPostProcessNoSort =
    "Couldn't sort/log in post_process_best_brain_population (expected for preview)";
// The first number is how many were found, the second how many were needed.
inline constexpr std::string_view kBrainNotEnough =
    "Brain cache with %d matching individuals did not contain enough (%d) individuals for this experiment, may tune for rest.";
// Here the second number is how many will be used, not how many were needed as in the message
// above.
inline constexpr std::string_view kBrainFound =
    "Brain cache found %d matching individuals and will use best %d individuals for this experiment.";
inline constexpr std::string_view kBrainOriginalScores = "Brain original scores [which will be re-scored]:";
// Both numbers print with five significant digits, so 0.1234567 appears as 0.12346; the brackets
// take free text.
inline constexpr std::string_view kBrainScoreItem = "%.5g +/- %.5g [%s]";
// Follows the wording of Python's error for a missing file. The error number is fixed in the text,
// so it fits no other kind of file failure.
inline constexpr std::string_view kBrainFileGone = "[Errno 2] No such file or directory: '%s'";
inline constexpr std::string_view kNotAccepted =
    "trial_individual not accepted during Vennel brain caching level %d: %s";
inline constexpr std::string_view kImportingBest = "Importing best individual for Vennel brain caching %s";
// Takes the same two arguments as kNotAccepted, the level and then a text, and only adds the
// reason.
inline constexpr std::string_view kNotAcceptedDuplicate =
    "trial_individual not accepted (duplicate) during Vennel brain caching level %d: %s";
// The first number is the size of the resumed population, the second the size of the subset kept
// from it.
inline constexpr std::string_view kResumedSubset =
    "Resumed experiment with %d individuals had duplicate or unscored individuals, will still resume using subset of size %d with no additional tuning or creation of new individuals.";
inline constexpr std::string_view kImportingFromPopulation =
    "Importing best individual (from population) for Vennel brain caching level %d : %s";
// Needs the position of the individual as an extra first argument, before the level and text that
// kNotAccepted takes.
inline constexpr std::string_view kPopNotAccepted =
    "trial_individual %d (from population) not accepted during Vennel brain caching level %d: %s";

// Initial population and gene limits.
inline constexpr std::string_view kNgenesMaxBelowMin = "ngenes_max cannot be less than ngenes_min";
// Each limit has its own text so that the error names the setting to correct.
inline constexpr std::string_view kNfeaturesStartZero = "nfeatures_start cannot be 0";
inline constexpr std::string_view kNfeaturesMinZero = "nfeatures_min cannot be 0";
inline constexpr std::string_view kNfeaturesMaxZero = "nfeatures_max cannot be 0";
inline constexpr std::string_view kNfeaturesMaxBelowMin = "nfeatures_max cannot be less than nfeatures_min";
inline constexpr std::string_view kHaveEmptyGenome =
    "Have empty genome.  Check gene/transformer black list, feature engineering effort, and column types provided";
// The number of genes to add comes first and the number already active second; the pruning text
// below uses the same order.
inline constexpr std::string_view kPreAdding = "Pre-adding %d gene(s) to %d active base genes";
inline constexpr std::string_view kPrePruning = "Pre-pruning %d gene(s) from %d active base genes";
// The two numbers carry no labels in the output, so the order at the place of use is all that
// gives them meaning.
inline constexpr std::string_view kWrongCount = "reduced number of active genes to the wrong count: %d %d";
inline constexpr std::string_view kGetPopulationSeed = "get_population(seed=%d)";
// Expects an integer and then two texts, so the lists of transformers and genes have to arrive in
// printable form.
inline constexpr std::string_view kEmptyBaseGenome =
    "cannot have individual with empty genome.  Check if only have cateogricals but chose to only include numerics, for example: config.feature_engineering_effort=%d config.black_list_transformers=%s config.black_list_genes=%s.";
inline constexpr std::string_view kCreatedBase = "Created base individual with genome of length=%d";
// Longer form of the message above, with the gene list as a second argument.
inline constexpr std::string_view kCreatedBaseGenes =
    "Created base individual with genome of length=%d and genes %s";
inline constexpr std::string_view kCreatedIndiv = "Created %s individual with genome of length=%d";
inline constexpr std::string_view kCreatedIndivGenes =
    "Created %s individual with genome of length=%d and genes %s";

// Experiment preview.
inline constexpr std::string_view kPreviewAccuracy = "ACCURACY [%d/10]:";
// Brace placeholders need brace-style formatting. The one with a comma groups thousands, so
// 1234567 prints as 1,234,567, and the last one takes text placed after the closing asterisk.
inline constexpr std::string_view kPreviewTrainingSize = "- Training data size: *{:,} rows, {:,} cols*{}";
// The first placeholder follows "size" without a blank, so any text put there has to bring its
// own.
inline constexpr std::string_view kPreviewSampleSize = "- Feature evolution sample size{}: *{:,} rows*";
inline constexpr std::string_view kPreviewFeatureEvolution = "- Feature evolution: *%s*";
// Starts with a comma because it is a fragment to be appended to a line, like the validation texts
// that follow.
inline constexpr std::string_view kPreviewOneSplit = ", *1/%d validation split*";
inline constexpr std::string_view kPreviewFoldCv = ", *%d-fold CV*";
inline constexpr std::string_view kPreviewExternal = ", *external validation*";
inline constexpr std::string_view kPreviewOneTimeSplit = ", *1 time-based validation split*";
inline constexpr std::string_view kPreviewTimeSplits = ", *%d time-based validation splits*";
inline constexpr std::string_view kPreviewReps = "*, %d reps*";
inline constexpr std::string_view kPreviewFinal = "- Final pipeline:";
// The leading blank separates it from the text it is appended to. The second placeholder sits
// directly after "model" and takes the plural ending, which may be empty.
inline constexpr std::string_view kPreviewEnsembleCv = " *Ensemble (%s model%s), %d-fold CV*";
inline constexpr std::string_view kPreviewEnsembleExternal = " *Ensemble (%s model%s), external validation*";
inline constexpr std::string_view kPreviewModels = " *%s*";
inline constexpr std::string_view kPreviewModelsExternal = " *%s, external validation*";
// The top of the scale is fixed text and matches the upper limit of 10 that knobs_to_parameters
// enforces.
inline constexpr std::string_view kPreviewTime = "TIME [%d/10]:";
// Individuals come first and iterations second; the latter is worded as an upper bound because
// early stopping can end the search sooner.
inline constexpr std::string_view kPreviewIndividuals =
    "- Feature evolution: *%d individuals*, up to *%d iterations*";
inline constexpr std::string_view kPreviewEarlyStopping =
    "- Early stopping: After *%d* iterations of no improvement";
// Separate from the text above because it has no number of rounds to report.
inline constexpr std::string_view kPreviewEarlyStoppingOff = "- Early stopping: disabled";
inline constexpr std::string_view kPreviewInterpretability = "INTERPRETABILITY [%d/10]:";
// The trailing blank is part of the text, so the strategy name can be appended directly.
inline constexpr std::string_view kPreviewStrategy = "- Feature pre-pruning strategy: ";
inline constexpr std::string_view kPreviewMonotonicity = "- XGBoost Monotonicity constraints: %s";
inline constexpr std::string_view kPreviewSearchSpace =
    "- Feature engineering search space (where applicable): %s";
inline constexpr std::string_view kPreviewModelsToTrain = "%s models to train:";
// Takes the phase name and then its count; the asterisks are part of the output.
inline constexpr std::string_view kPreviewPhase = "- %s: *%d*";
inline constexpr std::string_view kPreviewRuntime = "Estimated runtime: *%s*";
inline constexpr std::string_view kPreviewCacheHit = "Cache hit for preview.";
inline constexpr std::string_view kPreviewComputing = "Computing batch previews.";
inline constexpr std::string_view kPreviewNoRuntimeModel = "no runtime estimation model in this build";
inline constexpr std::string_view kPreviewIndexRange = "index out of range";

}  // namespace vennelcore::evolution::msg
