#pragma once
// The walk that finds a tree's feature interactions, the batch collection over
// several trees, and the tree model that collects the interactions of all its
// trees once.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/models/importance/flat_trees.h"
#include "vennelcore/models/importance/tree_records.h"

namespace vennelcore::models {

// Limits of the walk. maxDeepening: deepest level at whose split nodes new
// paths start (negative: every level). maxInteractionDepth: longest path, as
// its node count minus 1 (negative: no limit).
struct InteractionLimits {
  std::int64_t maxInteractionDepth = -1;
  std::int64_t maxDeepening = -1;
};

// The interactions of one tree: every distinct downward path of split nodes
// within the limits, summed per name, with leaf sums for paths from the root.
FeatureInteractions collect_feature_interaction(const XgbTree& tree, const InteractionLimits& limits);

// The interactions of a batch of trees: the first tree's collection with the
// others merged into it in order. An empty batch gives an empty collection.
FeatureInteractions collect_feature_interactions(std::span<const XgbTree* const> trees,
                                                 const InteractionLimits& limits);

// The interactions of `trees` in batches of trees_per_batch(trees,
// processors) trees, walked on up to `workers` threads (1: one after another
// on the calling thread) and merged in batch order, with the seconds the
// walks and the merge took. A batch that failed raises its error, the first
// in batch order.
struct BatchedInteractions {
  FeatureInteractions found;
  double collect_seconds = 0.0;
  double merge_seconds = 0.0;
};
BatchedInteractions collect_in_batches(std::span<const XgbTree* const> trees, const InteractionLimits& limits,
                                       std::size_t processors, std::size_t workers);

// collect_in_batches' records as name texts alone: each name's features
// joined by `separator`, its depth and its gain, in record order.
struct InteractionGain {
  std::string name;
  std::int64_t depth = 0;
  double gain = 0.0;
};
std::vector<InteractionGain> interaction_gains(std::span<const XgbTree* const> trees,
                                               const InteractionLimits& limits, std::size_t threads,
                                               std::string_view separator);
// The same of trees laid out already: the trees of `forest` give what
// parsed trees of the same nodes give.
std::vector<InteractionGain> interaction_gains(const FlatForest& forest, const InteractionLimits& limits,
                                               std::size_t threads, std::string_view separator);

// Trees per batch for `ntrees` trees on `processors` logical processors:
// about four batches per processor, at least 5 trees in every batch but the last.
std::size_t trees_per_batch(std::size_t ntrees, std::size_t processors);

// The parsed trees of one dump, in dump order, and their interactions.
class XgbModel {
 public:
  // `out` takes the closing line of the collection (standard output by default).
  explicit XgbModel(int verbosity = 0, std::ostream* out = nullptr);

  // Appends a tree; fails once the interactions have been collected.
  void add_tree(XgbTree tree);
  const std::vector<XgbTree>& trees() const;
  int verbosity() const { return verbosity_; }

  // Collects the interactions of all trees on the first successful call, in
  // batches run on worker threads (on the calling thread, one batch after
  // another, under the setting "use_dummy_pool_feature_interactions" or an
  // inline pool set-up) and merged in batch order; later calls return the
  // same collection whatever their limits. A failed call caches nothing and
  // keeps the trees, so it can be retried.
  std::shared_ptr<FeatureInteractions> get_feature_interactions(std::int64_t maxInteractionDepth,
                                                                std::int64_t maxDeepening);
  const std::optional<InteractionLimits>& limits() const { return limits_; }

 private:
  int verbosity_;
  std::ostream* out_;
  std::optional<std::vector<XgbTree>> trees_{std::in_place};
  std::optional<InteractionLimits> limits_;
  std::shared_ptr<FeatureInteractions> result_;
};

}  // namespace vennelcore::models
