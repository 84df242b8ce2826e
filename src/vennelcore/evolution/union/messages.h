/*
 * Holds the log and exception texts as compile-time constants that callers fill in at the point of
 * use. The union's run passes a text with placeholders through fmt::runtime, so placeholders and
 * arguments meet only when that line executes: a missing or wrongly typed argument builds and then
 * throws fmt::format_error. The number, order and format of the placeholders are therefore a
 * contract with the callers. The namespace is reopened several times but stays one scope, so a
 * name can be defined once.
 */
#pragma once
// The fixed messages of the evolution layer, one literal each.
#include <string_view>

namespace vennelcore::evolution::union_messages {

// Feature union: runs.
inline constexpr std::string_view kNoRows = "No rows during fit_transform_or_transform";
inline constexpr std::string_view kNoColumns = "No columns during fit_transform_or_transform";
// Raised only when fitting, in two cases: no target was given, or the target column is of str or
// obj type. A transform does not look at the target's type.
inline constexpr std::string_view kResponseNumeric = "response must be numeric in MyFeatureUnion";
inline constexpr std::string_view kNoTransformers = "No transformers to fit";
inline constexpr std::string_view kRepeatedKeyword =
    "fit_transform_or_transform() got multiple values for keyword argument '{}'";
inline constexpr std::string_view kNoTransformerList = "MyFeatureUnion needs at least one pipeline entry";
// Raised at the first gene that needs its fitted state. Filter genes and cache hits are answered
// before that test, so a transform made up of those alone does not reach it.
inline constexpr std::string_view kNotFitted =
    "MyFeatureUnion was never fitted: fit_transform it before transform";
inline constexpr std::string_view kBadOperation =
    "operation must be 'fit_transform' or 'transform', not '{}'";
// Takes the word "enabled" or "disabled". Enabled needs the setting and also both "tmp_dir" and
// "data_uuid" among the fit parameters.
inline constexpr std::string_view kCaching = "Caching is {}";
// Python's own wording for a None path. The run throws it for a "tmp_dir" that is present but
// null; an absent key falls back to a default folder instead.
inline constexpr std::string_view kNoneDirectory = "expected str, bytes or os.PathLike object, not NoneType";
// The number is the one left after all caps. With a budget of 8 and 5 genes, 2 of them filters, it
// is at most 3.
inline constexpr std::string_view kParallelWorkers = "Using {} parallel workers for {}.";
// Takes the gene's key, its index in the transformer list and its cache id. The index is not the
// processing position, since TensorFlow genes are moved to the end.
inline constexpr std::string_view kMappingCache = "Mapping cache: {}, {} -> {}";
// Takes the first five characters of the data identity, the operation and the gene's key. The
// miss, bad-entry and caching-for texts start with the same three in the same order.
inline constexpr std::string_view kCacheHit = "cache hit for {} {} gene <<<{}>>>";
inline constexpr std::string_view kCacheMiss = "cache miss for {} {} gene <<<{}>>>";
// A warning, not a failure: the run deletes the gene's files and goes on to count a miss, so the
// miss text follows for the same gene.
inline constexpr std::string_view kCacheBad =
    "cache entry for {} {} gene <<<{}>>> is not used and is computed again: {}";
inline constexpr std::string_view kCacheMarkUnreadable = "its completion mark is not one this engine writes";
inline constexpr std::string_view kCacheOtherGene = "its files belong to another gene";
inline constexpr std::string_view kCacheFilesChanged = "its files changed after the gene was computed";
// Logged when the task is queued. The entry can be served only once the pool has finished and the
// gene's mark is written.
inline constexpr std::string_view kCachingFor = "caching for {} {} gene <<<{}>>>";
// Hits and misses together cover the genes that are not filters. Five genes with 2 filters and 1
// cached entry give 2, 1 and 2.
inline constexpr std::string_view kCacheSummary = "{}: filter hits: {}, cache hits: {}, cache misses: {}";
inline constexpr std::string_view kTimingHeader = "TIMING pipeline {}";
// Widths are minimums, right-aligned: "transform" gets six leading spaces, and a longer action is
// not cut. Durations arrive as text already rounded to five significant digits; raw doubles would
// print in full.
inline constexpr std::string_view kTimingLine =
    "operation: {:>15} action: {:>5} duration: {:>7} duration_outer: {:>7} key: {}";
inline constexpr std::string_view kDuplicateFeature = "feature '{}' was created more than once during {}";
// Takes the count of outputs not on the drop list, the count of outputs, then both sets. Outputs
// a, b, c with b listed for dropping start with "2 3".
inline constexpr std::string_view kDropInconsistency =
    "output_features_to_drop_more inconsistency {} {} : {} {}";
inline constexpr std::string_view kTryingAgain = "Trying {} again after exception={}";
inline constexpr std::string_view kFailedAgain = "Failed {} again after exception={}";
inline constexpr std::string_view kFramekitThreads = "framekit uses {} threads in {}";
inline constexpr std::string_view kRecovering =
    "Recovering from 0 features, taking first transformer's first feature.";
// A gene's frame without columns is exempt, whatever its row count.
inline constexpr std::string_view kRowsDiffer = "MyFeatureUnion: gene '{}' gave {} rows for {} input rows";

// Gene task.
inline constexpr std::string_view kAtLeastOneTransformer = "must have at least one transformer";
inline constexpr std::string_view kDuplicateColName = "Duplicate col name created {}";
inline constexpr std::string_view kWrongTtaRows =
    "wrong number of rows of test-time augmented predictions: {} vs {}";
inline constexpr std::string_view kUpdatingFittedState = "Updating fitted state for transformer: {}";
inline constexpr std::string_view kFitTransformGenerated = "transformer.fit_transform generated: {}";
inline constexpr std::string_view kTransformGenerated = "transformer.transform generated: {}";
inline constexpr std::string_view kUpdateHistoryGenerated =
    "transformer.update_history + transform generated: {}";

// Worker output naming and drops.
inline constexpr std::string_view kPostDropped = "dt transformer.(fit)transform post-dropped: action={} {}";
inline constexpr std::string_view kDroppingName =
    "Dropping dt name {} in _fit_transform_subprocess during operation={}";
inline constexpr std::string_view kDroppingDesc =
    "Dropping desc {} in _fit_transform_subprocess during operation={}";

// Transformer output check.
inline constexpr std::string_view kAllConstant =
    "Transformer generated all constant columns from non-constant input: {} {} pickle_file={} pickle_script={}";
inline constexpr std::string_view kCachePickle = "cache pickle filename={}";

}  // namespace vennelcore::evolution::union_messages

namespace vennelcore::evolution::union_messages {
// The braces mark the object file's name. Any literal brace added to this text must be doubled, or
// formatting fails. The closing newline is part of the text.
inline constexpr std::string_view kReproducerText =
    "Reproducer of a transformer fit. The object file {} holds an evolution::TransformerReproducer (gene, transformer, train_X, valid_X, train_y, kwargs): load it with storage::load_obj and call transformer->fit_transform(train_X, train_y, kwargs).\n";
}  // namespace vennelcore::evolution::union_messages

namespace vennelcore::evolution::union_messages {
// Column-name sanitising.
inline constexpr std::string_view kSanitized = "Sanitized: {} -> {}";
inline constexpr std::string_view kCantSanitizeNone = "can't sanitize None";
// Test-frame preparation.
inline constexpr std::string_view kShapeChanged = "prep_test_inplace changes frame shape";
inline constexpr std::string_view kMarkersNotText = "missing-value markers must be a list of texts";
// Prediction column names.
inline constexpr std::string_view kNeedColumnNames = "Need column names of transformed data";
}  // namespace vennelcore::evolution::union_messages

namespace vennelcore::evolution::union_messages {
// Batch munging.
inline constexpr std::string_view kTrainTooSmallSplit =
    "Training data is too small, must have at least {} rows. Pass allow_small_data=True if you want to override this.";
// The same limit as the text above, without the hint that allow_small_data can override it.
inline constexpr std::string_view kTrainTooSmall = "Training data is too small, must have at least {} rows";
inline constexpr std::string_view kValidEmpty = "Validation data must have at least 1 row";
inline constexpr std::string_view kTestEmpty = "Test data must have at least 1 row";
inline constexpr std::string_view kTrainNoTarget = "Training data is missing the target column <<<{}>>>";
inline constexpr std::string_view kValidNoTarget = "Validation data is missing the target column <<<{}>>>";
inline constexpr std::string_view kTrainTargetMissing =
    "Training data target column <<<{}>>> contains missing values";
inline constexpr std::string_view kValidTargetMissing =
    "Validation data target column <<<{}>>> contains missing values";
inline constexpr std::string_view kTimingFitTrain =
    "TIMING parallel fit_transform on training data took {:.5g} secs";
inline constexpr std::string_view kTimingValid =
    "TIMING parallel transform on validation data took {:.5g} secs";
// Like the two timings above, this needs a floating-point argument, because fmt rejects a
// precision on integers. 12.345678 prints as 12.346.
inline constexpr std::string_view kTimingTest = "TIMING parallel transform on test data took {:.5g} secs";
inline constexpr std::string_view kTryingBatch = "Trying fit_transform_batch again after exception={}";
inline constexpr std::string_view kFailedBatch = "Failed fit_transform_batch again after exception={}";
inline constexpr std::string_view kExported = "Exported transformed frames: ({}, {}, {})";
inline constexpr std::string_view kPathOutside =
    "{} lies outside the data directory {}: pipelines are read only from there";
// Splitting.
inline constexpr std::string_view kFoldIgnoresTarget =
    "fold column provided for frame_splitter: Ignoring target column.";
inline constexpr std::string_view kFoldIgnoresClasses =
    "fold column provided for frame_splitter: Ignoring num_classes.";
inline constexpr std::string_view kTimeIgnoresTarget =
    "time column provided for frame_splitter: Ignoring target column.";
inline constexpr std::string_view kTimeIgnoresFold =
    "time column provided for frame_splitter: Ignoring fold column.";
inline constexpr std::string_view kDetectedTimeFormat = "Detected time format: {}";
// The limit comes first, then the two row counts: 10, 95 and 5 end in "(< min_rows_per_split=10):
// 95 / 5."
inline constexpr std::string_view kTooFewRows =
    "Split created frames with too few rows (< min_rows_per_split={}): {} / {}.";
inline constexpr std::string_view kSplitAlongTime = "Split into {} / {} rows based on cut along time axis";
inline constexpr std::string_view kNoTimeAxisSplitter =
    "a time-axis split needs the time-series record, which the engine's start-up wires in";
inline constexpr std::string_view kFractionZero = "float division by zero";
// Export.
inline constexpr std::string_view kUnionNotFitted = "the feature union has no fitted transformers to export";
}  // namespace vennelcore::evolution::union_messages
