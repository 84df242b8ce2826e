#pragma once
// The fixed messages of the evolution layer, one literal each.
#include <string_view>

namespace vennelcore::evolution::messages {

// Feature union: runs.
inline constexpr std::string_view kNoRows = "No rows during fit_transform_or_transform";
inline constexpr std::string_view kNoColumns = "No columns during fit_transform_or_transform";
inline constexpr std::string_view kResponseNumeric = "response must be numeric in MyFeatureUnion";
inline constexpr std::string_view kNoTransformers = "No transformers to fit";
inline constexpr std::string_view kNoTransformerList = "MyFeatureUnion needs at least one pipeline entry";
inline constexpr std::string_view kNotFitted = "MyFeatureUnion was never fitted: fit_transform it before transform";
inline constexpr std::string_view kBadOperation = "operation must be 'fit_transform' or 'transform', not '{}'";
inline constexpr std::string_view kCaching = "Caching is {}";
inline constexpr std::string_view kParallelWorkers = "Using {} parallel workers for {}.";
inline constexpr std::string_view kMappingCache = "Mapping cache: {}, {} -> {}";
inline constexpr std::string_view kCacheHit = "cache hit for {} {} gene <<<{}>>>";
inline constexpr std::string_view kCacheMiss = "cache miss for {} {} gene <<<{}>>>";
inline constexpr std::string_view kCachingFor = "caching for {} {} gene <<<{}>>>";
inline constexpr std::string_view kCacheSummary = "{}: filter hits: {}, cache hits: {}, cache misses: {}";
inline constexpr std::string_view kTimingHeader = "TIMING pipeline {}";
inline constexpr std::string_view kTimingLine =
    "operation: {:>15} action: {:>5} duration: {:>7} duration_outer: {:>7} key: {}";
inline constexpr std::string_view kDuplicateFeature = "feature '{}' was created more than once during {}";
inline constexpr std::string_view kDropInconsistency = "output_features_to_drop_more inconsistency {} {} : {} {}";
inline constexpr std::string_view kTryingAgain = "Trying {} again after exception={}";
inline constexpr std::string_view kFailedAgain = "Failed {} again after exception={}";
inline constexpr std::string_view kFramekitThreads = "framekit uses {} threads in {}";
inline constexpr std::string_view kRecovering =
    "Recovering from 0 features, taking first transformer's first feature.";
inline constexpr std::string_view kRowsDiffer = "MyFeatureUnion: gene '{}' gave {} rows for {} input rows";

// Gene task.
inline constexpr std::string_view kAtLeastOneTransformer = "must have at least one transformer";
inline constexpr std::string_view kDuplicateColName = "Duplicate col name created {}";
inline constexpr std::string_view kWrongTtaRows =
    "wrong number of rows of test-time augmented predictions: {} vs {}";
inline constexpr std::string_view kUpdatingFittedState = "Updating fitted state for transformer: {}";
inline constexpr std::string_view kFitTransformGenerated = "transformer.fit_transform generated: {}";
inline constexpr std::string_view kTransformGenerated = "transformer.transform generated: {}";
inline constexpr std::string_view kUpdateHistoryGenerated = "transformer.update_history + transform generated: {}";

// Worker output naming and drops.
inline constexpr std::string_view kPostDropped = "dt transformer.(fit)transform post-dropped: action={} {}";
inline constexpr std::string_view kDroppingName = "Dropping dt name {} in _fit_transform_subprocess during operation={}";
inline constexpr std::string_view kDroppingDesc = "Dropping desc {} in _fit_transform_subprocess during operation={}";

// Transformer output check.
inline constexpr std::string_view kAllConstant =
    "Transformer generated all constant columns from non-constant input: {} {} pickle_file={} pickle_script={}";
inline constexpr std::string_view kCachePickle = "cache pickle filename={}";

}  // namespace vennelcore::evolution::messages

namespace vennelcore::evolution::messages {
inline constexpr std::string_view kPrivateDirFailed = "cannot create a private directory under {}: {}";
inline constexpr std::string_view kReproducerText =
    "Reproducer of a transformer fit. The object file {} holds an evolution::TransformerReproducer (gene, transformer, train_X, valid_X, train_y, kwargs): load it with storage::load_obj and call transformer->fit_transform(train_X, train_y, kwargs).\n";
}  // namespace vennelcore::evolution::messages
