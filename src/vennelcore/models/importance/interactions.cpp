#include "vennelcore/models/importance/interactions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/importance/tree_messages.h"

namespace vennelcore::models {
namespace {

using Path = std::vector<const XgbTreeNode*>;

// An interaction's name as the ranks of its features among the tree's
// feature names, in ascending order: two paths share a name exactly when
// their rank lists are equal, and the ranks sort as the names do.
using RankName = std::vector<std::uint32_t>;

struct RankNameHash {
  std::size_t operator()(const RankName& r) const noexcept {
    std::size_t h = r.size();
    for (std::uint32_t v : r) h = h * 1000003u ^ v;
    return h;
  }
};

// State shared by every call of one tree's walk.
struct TreeWalk {
  const InteractionLimits& limits;
  // Each node's rank among the tree's feature names.
  std::unordered_map<const XgbTreeNode*, std::uint32_t> rank;
  // The paths counted, by their node numbers.
  std::unordered_set<std::string> pathMemo;
  std::unordered_map<RankName, FeatureInteractionPtr, RankNameHash> byRanks;
  FeatureInteractions found;
  // Nodes at which new paths have been started. Every route that reaches a
  // node starts them again, with the same depth and the same (non-zero)
  // deepening, so the later starts would only meet paths already counted:
  // each node's are walked once.
  std::unordered_set<const XgbTree*> started;
};

void collect_features(const XgbTree& tree, std::vector<const XgbTreeNode*>& splits) {
  if (tree.node.IsLeaf) return;
  splits.push_back(&tree.node);
  if (tree.left) collect_features(*tree.left, splits);
  if (tree.right) collect_features(*tree.right, splits);
}

void rank_features(TreeWalk& w, const XgbTree& tree) {
  std::vector<const XgbTreeNode*> splits;
  collect_features(tree, splits);
  std::vector<std::string> names;
  names.reserve(splits.size());
  for (const XgbTreeNode* n : splits) names.push_back(n->Feature);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const XgbTreeNode* n : splits)
    w.rank[n] =
        static_cast<std::uint32_t>(std::lower_bound(names.begin(), names.end(), n->Feature) - names.begin());
}

std::string path_key(const Path& path) {
  std::string key(path.size() * sizeof(std::int64_t), '\0');
  for (std::size_t i = 0; i < path.size(); ++i)
    std::memcpy(key.data() + i * sizeof(std::int64_t), &path[i]->Number, sizeof(std::int64_t));
  return key;
}

// `ranks` holds the ranks of `current`'s nodes, in path order.
void walk(TreeWalk& w, const XgbTree& tree, Path current, RankName ranks, double gain, double cover,
          double pathProbability, std::int64_t depth, std::int64_t deepening) {
  const XgbTreeNode& node = tree.node;
  if (node.IsLeaf) return;
  if (!tree.left || !tree.right)
    throw ValueError(pyformat(tree_messages::kSplitWithoutChildren, node.Number));
  if (node.Cover == 0.0) throw ZeroDivisionError(pyformat(tree_messages::kZeroCover, node.Number));

  current.push_back(&node);
  ranks.push_back(w.rank.at(&node));
  gain += node.Gain;
  cover += node.Cover;
  const XgbTreeNode& leftChild = tree.left->node;
  const XgbTreeNode& rightChild = tree.right->node;
  const double probabilityLeft = pathProbability * (leftChild.Cover / node.Cover);
  const double probabilityRight = pathProbability * (rightChild.Cover / node.Cover);

  // New paths start below this node before this path is counted, so the
  // names found lower down are stored first.
  if (depth < w.limits.maxDeepening || w.limits.maxDeepening < 0) {
    if (w.started.insert(tree.left.get()).second)
      walk(w, *tree.left, {}, {}, 0.0, 0.0, probabilityLeft, depth + 1, deepening + 1);
    if (w.started.insert(tree.right.get()).second)
      walk(w, *tree.right, {}, {}, 0.0, 0.0, probabilityRight, depth + 1, deepening + 1);
  }

  RankName name = ranks;
  std::sort(name.begin(), name.end());
  std::string path = path_key(current);
  auto known = w.byRanks.find(name);
  FeatureInteractionPtr record;
  if (known == w.byRanks.end()) {
    record = std::make_shared<FeatureInteraction>(current, gain, cover);
    w.found.insert(record);
    w.byRanks.emplace(std::move(name), record);
    w.pathMemo.insert(std::move(path));
  } else if (w.pathMemo.contains(path)) {
    return;  // this path was counted on another route
  } else {
    record = known->second;
    w.pathMemo.insert(std::move(path));
    record->Gain += gain;
    record->Cover += cover;
  }

  if (static_cast<std::int64_t>(current.size()) - 1 == w.limits.maxInteractionDepth) return;

  if (deepening == 0) {
    if (leftChild.IsLeaf) {
      record->SumLeafValuesLeft += leftChild.LeafValue;
      record->SumLeafCoversLeft += leftChild.Cover;
      record->HasLeafStatistics = true;
    }
    if (rightChild.IsLeaf) {
      record->SumLeafValuesRight += rightChild.LeafValue;
      record->SumLeafCoversRight += rightChild.Cover;
      record->HasLeafStatistics = true;
    }
  }

  walk(w, *tree.left, current, ranks, gain, cover, probabilityLeft, depth + 1, deepening);
  walk(w, *tree.right, std::move(current), std::move(ranks), gain, cover, probabilityRight, depth + 1,
       deepening);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

FeatureInteractions collect_feature_interaction(const XgbTree& tree, const InteractionLimits& limits) {
  TreeWalk w{.limits = limits, .rank = {}, .pathMemo = {}, .byRanks = {}, .found = {}, .started = {}};
  rank_features(w, tree);
  walk(w, tree, {}, {}, 0.0, 0.0, 1.0, 0, 0);
  return std::move(w.found);
}

FeatureInteractions collect_feature_interactions(std::span<const XgbTree* const> trees,
                                                 const InteractionLimits& limits) {
  FeatureInteractions batch;
  for (const XgbTree* tree : trees) batch.merge(collect_feature_interaction(*tree, limits));
  return batch;
}

std::size_t trees_per_batch(std::size_t ntrees, std::size_t processors) {
  const double n = static_cast<double>(ntrees);
  const double per = n / (4.0 * static_cast<double>(std::max<std::size_t>(processors, 1)));
  return static_cast<std::size_t>(std::ceil(std::min(n, std::max(per, 5.0))));
}

XgbModel::XgbModel(int verbosity, std::ostream* out) : verbosity_(verbosity), out_(out ? out : &std::cout) {}

void XgbModel::add_tree(XgbTree tree) {
  if (!trees_) throw RuntimeError(tree_messages::kTreesCollected);
  trees_->push_back(std::move(tree));
}

const std::vector<XgbTree>& XgbModel::trees() const {
  if (!trees_) throw RuntimeError(tree_messages::kTreesCollected);
  return *trees_;
}

std::shared_ptr<FeatureInteractions> XgbModel::get_feature_interactions(std::int64_t maxInteractionDepth,
                                                                        std::int64_t maxDeepening) {
  if (result_) return result_;
  const InteractionLimits limits{.maxInteractionDepth = maxInteractionDepth, .maxDeepening = maxDeepening};
  if (verbosity_ >= 1) {
    if (maxInteractionDepth == -1)
      logging::print_debug(tree_messages::kCollecting);
    else
      logging::print_debug(pyformat(tree_messages::kCollectingUpTo, maxInteractionDepth));
  }

  const auto collectStart = std::chrono::steady_clock::now();
  const std::size_t ntrees = trees_->size();
  const std::size_t processors = static_cast<std::size_t>(host::usable_cpu_count());
  const std::size_t perBatch = trees_per_batch(ntrees, processors);
  struct Batch {
    std::size_t begin, end;
    FeatureInteractions found;
    std::exception_ptr error;
  };
  std::vector<Batch> batches;
  for (std::size_t i = 0; i < ntrees; i += perBatch)
    batches.push_back(
        Batch{.begin = i, .end = std::min(i + perBatch, ntrees), .found = {}, .error = nullptr});
  std::vector<const XgbTree*> treePtrs;
  for (const XgbTree& t : *trees_) treePtrs.push_back(&t);

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t b = next++; b < batches.size(); b = next++) {
      Batch& batch = batches[b];
      try {
        batch.found = collect_feature_interactions(
            std::span<const XgbTree* const>(treePtrs).subspan(batch.begin, batch.end - batch.begin), limits);
      } catch (...) {
        batch.error = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    const std::size_t nworkers = std::min(processors, batches.size());
    for (std::size_t k = 0; k < nworkers; ++k) workers.emplace_back(work);
  }
  for (const Batch& batch : batches) {
    if (verbosity_ >= 2)
      logging::print_debug(pyformat(tree_messages::kCollectingBatch, static_cast<std::int64_t>(batch.begin),
                                    static_cast<std::int64_t>(batch.end)));
    if (batch.error) std::rethrow_exception(batch.error);
  }
  logging::print_debug(pyformat(tree_messages::kTimeToCollect, seconds_since(collectStart)));

  const auto mergeStart = std::chrono::steady_clock::now();
  auto result = std::make_shared<FeatureInteractions>();
  for (const Batch& batch : batches) result->merge(batch.found);
  logging::print_debug(pyformat(tree_messages::kTimeToMerge, seconds_since(mergeStart)));
  if (verbosity_ >= 1)
    *out_ << pyformat(tree_messages::kCollected, static_cast<std::int64_t>(result->size())) << '\n'
          << std::flush;

  // Only a finished collection is kept; the trees are no longer needed.
  result_ = result;
  limits_ = limits;
  trees_.reset();
  return result_;
}

}  // namespace vennelcore::models
