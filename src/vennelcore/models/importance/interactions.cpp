#include "vennelcore/models/importance/interactions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/importance/flat_trees.h"
#include "vennelcore/models/importance/tree_messages.h"
#include "vennelcore/pools/job_pools.h"

namespace vennelcore::models {
namespace {

// The feature names of a set of trees, sorted, each once. A split's feature
// is known by its position here: positions order as the names do, so a
// sorted list of positions is an interaction's name, and equal lists are
// equal names. Walks and merges compare and hash these small integers;
// the names themselves are written once per record, at the end.
class FeatureTable {
 public:
  explicit FeatureTable(std::span<const XgbTree* const> trees) {
    // Each name is kept once as it is first met (a few dozen names against
    // thousands of splits), then the few are sorted.
    std::unordered_set<std::string_view> seen;
    for (const XgbTree* t : trees) gather(*t, seen);
    std::sort(names_.begin(), names_.end());
  }
  std::uint32_t id(const std::string& name) const {
    return static_cast<std::uint32_t>(std::lower_bound(names_.begin(), names_.end(), name) - names_.begin());
  }
  const std::string& name(std::uint32_t id) const { return names_[id]; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  void gather(const XgbTree& tree, std::unordered_set<std::string_view>& seen) {
    if (tree.node.IsLeaf) return;
    if (seen.insert(tree.node.Feature).second) names_.push_back(tree.node.Feature);
    if (tree.left) gather(*tree.left, seen);
    if (tree.right) gather(*tree.right, seen);
  }
  std::vector<std::string> names_;
};

std::int32_t flatten(const XgbTree& tree, const FeatureTable& table, std::vector<FlatNode>& out) {
  const auto at = static_cast<std::int32_t>(out.size());
  out.push_back({.gain = tree.node.Gain,
                 .cover = tree.node.Cover,
                 .leafValue = tree.node.LeafValue,
                 .number = tree.node.Number,
                 .feature = tree.node.IsLeaf ? 0 : table.id(tree.node.Feature),
                 .left = kNoFlatChild,
                 .right = kNoFlatChild,
                 .leaf = tree.node.IsLeaf});
  if (tree.node.IsLeaf) return at;
  if (tree.left) {
    const std::int32_t l = flatten(*tree.left, table, out);
    out[static_cast<std::size_t>(at)].left = l;
  }
  if (tree.right) {
    const std::int32_t r = flatten(*tree.right, table, out);
    out[static_cast<std::size_t>(at)].right = r;
  }
  return at;
}

FlatTree flat_tree(const XgbTree& tree, const FeatureTable& table) {
  FlatTree out;
  flatten(tree, table, out.nodes);
  std::vector<std::int64_t> numbers;
  numbers.reserve(out.nodes.size());
  for (const FlatNode& n : out.nodes) numbers.push_back(n.number);
  std::sort(numbers.begin(), numbers.end());
  out.repeatedNumbers = std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end();
  return out;
}

using Ids = std::span<const std::uint32_t>;

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

std::uint64_t ids_hash(Ids ids) {
  std::uint64_t h = ids.size();
  for (std::uint32_t v : ids) h = mix(h * 31 + v);
  return h;
}

// An open-addressing table of record positions. The caller's hash and test
// decide what a slot stands for, so that keys are never stored twice.
class PositionTable {
 public:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  // The position whose key `same` accepts, or kEmpty.
  template <class Same>
  std::uint32_t find(std::uint64_t hash, Same&& same) const {
    if (slots_.empty()) return kEmpty;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.position == kEmpty) return kEmpty;
      if (s.hash == hash && same(s.position)) return s.position;
    }
  }
  // Stores a position for a key not in the table.
  void insert(std::uint64_t hash, std::uint32_t position) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    place(hash, position);
    ++used_;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t position = kEmpty;
  };
  void place(std::uint64_t hash, std::uint32_t position) {
    std::size_t i = hash & mask_;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask_;
    slots_[i] = {.hash = hash, .position = position};
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old)
      if (s.position != kEmpty) place(s.hash, s.position);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// One interaction while the walk and the merges run: FeatureInteraction's
// statistics under a name of feature positions.
struct IdRecord {
  std::uint32_t begin = 0;  // its name: IdInteractions::ids_[begin, begin + length)
  std::uint32_t length = 0;
  double gain = 0.0;
  double cover = 0.0;
  bool hasLeafStatistics = false;
  double sumLeafValuesLeft = 0.0;
  double sumLeafCoversLeft = 0.0;
  double sumLeafValuesRight = 0.0;
  double sumLeafCoversRight = 0.0;
};

// Records in the order their names were first stored, with
// FeatureInteractions' merge: a known name adds gain and cover, a new one
// is appended whole.
class IdInteractions {
 public:
  static constexpr std::uint32_t kNone = PositionTable::kEmpty;

  std::size_t size() const { return records_.size(); }
  IdRecord& operator[](std::uint32_t at) { return records_[at]; }
  const IdRecord& at(std::uint32_t position) const { return records_[position]; }
  Ids name(const IdRecord& r) const { return Ids(ids_).subspan(r.begin, r.length); }

  std::uint32_t find(Ids ids) const {
    return names_.find(ids_hash(ids), [&](std::uint32_t at) {
      const Ids known = name(records_[at]);
      return std::equal(known.begin(), known.end(), ids.begin(), ids.end());
    });
  }
  std::uint32_t add(Ids ids, const IdRecord& stats) {
    const auto at = static_cast<std::uint32_t>(records_.size());
    IdRecord r = stats;
    r.begin = static_cast<std::uint32_t>(ids_.size());
    r.length = static_cast<std::uint32_t>(ids.size());
    ids_.insert(ids_.end(), ids.begin(), ids.end());
    records_.push_back(r);
    names_.insert(ids_hash(ids), at);
    return at;
  }
  // The record of the name `from`'s name with `feature` added (`from` kNone:
  // the empty name), made with zero statistics when it is new. Steps already
  // taken are remembered, so a walk hashes two numbers per path, not a name.
  std::uint32_t step(std::uint32_t from, std::uint32_t feature) {
    const std::uint64_t key = (static_cast<std::uint64_t>(from) << 32) | feature;
    const std::uint64_t hash = mix(key);
    const std::uint32_t known = steps_.find(hash, [&](std::uint32_t at) { return stepKeys_[at] == key; });
    if (known != kNone) return stepTargets_[known];
    scratch_.clear();
    if (from != kNone) {
      const Ids base = name(records_[from]);
      scratch_.assign(base.begin(), base.end());
    }
    scratch_.insert(std::upper_bound(scratch_.begin(), scratch_.end(), feature), feature);
    std::uint32_t target = find(scratch_);
    if (target == kNone) target = add(scratch_, IdRecord{});
    steps_.insert(hash, static_cast<std::uint32_t>(stepKeys_.size()));
    stepKeys_.push_back(key);
    stepTargets_.push_back(target);
    return target;
  }
  void merge(const IdInteractions& other) {
    for (const IdRecord& r : other.records_) {
      const Ids ids = other.name(r);
      const std::uint32_t kept = find(ids);
      if (kept != kNone) {
        records_[kept].gain += r.gain;
        records_[kept].cover += r.cover;
      } else {
        add(ids, r);
      }
    }
  }
  FeatureInteractions to_records(const std::vector<std::string>& features) const {
    FeatureInteractions out;
    for (const IdRecord& r : records_) {
      InteractionName names;
      names.reserve(r.length);
      for (std::uint32_t id : name(r)) names.push_back(features[id]);
      auto record = std::make_shared<FeatureInteraction>(std::move(names), r.gain, r.cover);
      record->HasLeafStatistics = r.hasLeafStatistics;
      record->SumLeafValuesLeft = r.sumLeafValuesLeft;
      record->SumLeafCoversLeft = r.sumLeafCoversLeft;
      record->SumLeafValuesRight = r.sumLeafValuesRight;
      record->SumLeafCoversRight = r.sumLeafCoversRight;
      out.insert(std::move(record));
    }
    return out;
  }

 private:
  std::vector<IdRecord> records_;
  std::vector<std::uint32_t> ids_;
  PositionTable names_;
  PositionTable steps_;
  std::vector<std::uint64_t> stepKeys_;
  std::vector<std::uint32_t> stepTargets_;
  std::vector<std::uint32_t> scratch_;
};

// One tree's walk, counted straight into the records of its batch. A tree's
// sums are kept apart while it is walked and added to the batch's when it
// ends, as merging the tree's own collection would: a name new to the batch
// takes the tree's sums and leaf sums, a known one adds gain and cover.
struct TreeWalk {
  const InteractionLimits& limits;
  const FlatTree& tree;
  IdInteractions& batch;
  // The records that stood in the batch before this tree.
  std::uint32_t before;
  // This tree's sums by record, valid where stamp equals `stampNow`.
  std::vector<std::uint32_t>& stamp;
  std::vector<double>& treeGain;
  std::vector<double>& treeCover;
  std::vector<std::uint32_t>& touched;
  std::uint32_t stampNow;
  // The nodes of the paths being built: each path is a run at the top,
  // a path started below another one's node running above it.
  std::vector<std::int32_t> stack;
  // Nodes at which new paths have been started. Every route that reaches a
  // node starts them again, with the same depth and the same (non-zero)
  // deepening, so the later starts would only meet paths already counted:
  // each node's are walked once. Every path is then met once, unless node
  // numbers repeat: only then are the counted paths kept, by their numbers.
  std::vector<char> started;
  std::unordered_set<std::string> pathMemo;
};

std::string path_key(const TreeWalk& w, std::size_t base) {
  std::string key((w.stack.size() - base) * sizeof(std::int64_t), '\0');
  for (std::size_t i = base; i < w.stack.size(); ++i)
    std::memcpy(key.data() + (i - base) * sizeof(std::int64_t),
                &w.tree.nodes[static_cast<std::size_t>(w.stack[i])].number, sizeof(std::int64_t));
  return key;
}

// The path is w.stack[base...] once `at` is pushed; `from` is the record of
// the path before `at` (kNone for a new path); `gain` and `cover` are the
// sums over its nodes before `at`.
void walk(TreeWalk& w, std::int32_t at, std::size_t base, std::uint32_t from, double gain, double cover,
          std::int64_t depth, std::int64_t deepening) {
  const FlatNode& node = w.tree.nodes[static_cast<std::size_t>(at)];
  if (node.leaf) return;
  if (node.left == kNoFlatChild || node.right == kNoFlatChild)
    throw ValueError(pyformat(tree_messages::kSplitWithoutChildren, node.number));
  if (node.cover == 0.0) throw ZeroDivisionError(pyformat(tree_messages::kZeroCover, node.number));

  w.stack.push_back(at);
  struct Pop {
    std::vector<std::int32_t>& stack;
    ~Pop() { stack.pop_back(); }
  } pop{w.stack};
  gain += node.gain;
  cover += node.cover;
  const FlatNode& leftChild = w.tree.nodes[static_cast<std::size_t>(node.left)];
  const FlatNode& rightChild = w.tree.nodes[static_cast<std::size_t>(node.right)];

  // New paths start below this node before this path is counted, so the
  // names found lower down are stored first.
  if (depth < w.limits.maxDeepening || w.limits.maxDeepening < 0) {
    const std::size_t top = w.stack.size();
    if (!w.started[static_cast<std::size_t>(node.left)]) {
      w.started[static_cast<std::size_t>(node.left)] = 1;
      walk(w, node.left, top, IdInteractions::kNone, 0.0, 0.0, depth + 1, deepening + 1);
    }
    if (!w.started[static_cast<std::size_t>(node.right)]) {
      w.started[static_cast<std::size_t>(node.right)] = 1;
      walk(w, node.right, top, IdInteractions::kNone, 0.0, 0.0, depth + 1, deepening + 1);
    }
  }

  const std::uint32_t record = w.batch.step(from, node.feature);
  if (record >= w.stamp.size()) {
    w.stamp.resize(w.batch.size(), 0);
    w.treeGain.resize(w.batch.size());
    w.treeCover.resize(w.batch.size());
  }
  if (w.stamp[record] != w.stampNow) {
    w.stamp[record] = w.stampNow;
    w.touched.push_back(record);
    w.treeGain[record] = gain;
    w.treeCover[record] = cover;
    if (w.tree.repeatedNumbers) w.pathMemo.insert(path_key(w, base));
  } else if (w.tree.repeatedNumbers && !w.pathMemo.insert(path_key(w, base)).second) {
    return;  // this path was counted on another route
  } else {
    w.treeGain[record] += gain;
    w.treeCover[record] += cover;
  }

  const std::size_t length = w.stack.size() - base;
  if (static_cast<std::int64_t>(length) - 1 == w.limits.maxInteractionDepth) return;

  // Leaf sums of names the batch knew already are dropped with the tree.
  if (deepening == 0 && record >= w.before) {
    IdRecord& r = w.batch[record];
    if (leftChild.leaf) {
      r.sumLeafValuesLeft += leftChild.leafValue;
      r.sumLeafCoversLeft += leftChild.cover;
      r.hasLeafStatistics = true;
    }
    if (rightChild.leaf) {
      r.sumLeafValuesRight += rightChild.leafValue;
      r.sumLeafCoversRight += rightChild.cover;
      r.hasLeafStatistics = true;
    }
  }

  walk(w, node.left, base, record, gain, cover, depth + 1, deepening);
  walk(w, node.right, base, record, gain, cover, depth + 1, deepening);
}

// The records of a batch of trees: the first tree's records with the
// others merged into them in order.
class BatchWalk {
 public:
  explicit BatchWalk(const InteractionLimits& limits) : limits_(limits) {}

  void add(const FlatTree& flat) {
    touched_.clear();
    TreeWalk w{.limits = limits_,
               .tree = flat,
               .batch = batch_,
               .before = static_cast<std::uint32_t>(batch_.size()),
               .stamp = stamp_,
               .treeGain = treeGain_,
               .treeCover = treeCover_,
               .touched = touched_,
               .stampNow = ++stampNow_,
               .stack = {},
               .started = std::vector<char>(flat.nodes.size(), 0),
               .pathMemo = {}};
    walk(w, 0, 0, IdInteractions::kNone, 0.0, 0.0, 0, 0);
    for (const std::uint32_t r : touched_) {
      IdRecord& rec = batch_[r];
      if (r >= w.before) {
        rec.gain = treeGain_[r];
        rec.cover = treeCover_[r];
      } else {
        rec.gain += treeGain_[r];
        rec.cover += treeCover_[r];
      }
    }
  }
  IdInteractions take() { return std::move(batch_); }

 private:
  const InteractionLimits& limits_;
  IdInteractions batch_;
  std::vector<std::uint32_t> stamp_;
  std::vector<double> treeGain_, treeCover_;
  std::vector<std::uint32_t> touched_;
  std::uint32_t stampNow_ = 0;
};

IdInteractions walk_batch(std::span<const XgbTree* const> trees, const FeatureTable& table,
                          const InteractionLimits& limits) {
  BatchWalk batch(limits);
  for (const XgbTree* tree : trees) batch.add(flat_tree(*tree, table));
  return batch.take();
}

IdInteractions walk_flat_batch(std::span<const FlatTree> trees, const InteractionLimits& limits) {
  BatchWalk batch(limits);
  for (const FlatTree& tree : trees) batch.add(tree);
  return batch.take();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

FeatureInteractions collect_feature_interaction(const XgbTree& tree, const InteractionLimits& limits) {
  const XgbTree* one[] = {&tree};
  const FeatureTable table(one);
  return walk_batch(one, table, limits).to_records(table.names());
}

FeatureInteractions collect_feature_interactions(std::span<const XgbTree* const> trees,
                                                 const InteractionLimits& limits) {
  const FeatureTable table(trees);
  return walk_batch(trees, table, limits).to_records(table.names());
}

namespace {

// The records of `ntrees` trees in batches of trees_per_batch(ntrees,
// threads) trees, `walk_range(begin, end)` walking one batch, on up to
// `threads` threads and merged in batch order; the walks' seconds go to
// `collect_seconds`.
template <class WalkRange>
IdInteractions merged_in_batches(std::size_t ntrees, std::size_t threads, std::size_t workers,
                                 const WalkRange& walk_range, double& collect_seconds) {
  const auto collectStart = std::chrono::steady_clock::now();
  const std::size_t per = trees_per_batch(ntrees, threads);
  struct Batch {
    std::size_t begin, end;
    IdInteractions found;
    std::exception_ptr error;
  };
  std::vector<Batch> batches;
  for (std::size_t i = 0; i < ntrees; i += per)
    batches.push_back(Batch{.begin = i, .end = std::min(i + per, ntrees), .found = {}, .error = nullptr});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t b = next++; b < batches.size(); b = next++) {
      Batch& batch = batches[b];
      try {
        batch.found = walk_range(batch.begin, batch.end);
      } catch (...) {
        batch.error = std::current_exception();
      }
    }
  };
  const std::size_t nworkers = std::min(workers, batches.size());
  if (nworkers <= 1) {
    work();
  } else {
    std::vector<std::jthread> workers;
    for (std::size_t k = 0; k < nworkers; ++k) workers.emplace_back(work);
  }
  for (const Batch& batch : batches)
    if (batch.error) std::rethrow_exception(batch.error);
  collect_seconds = seconds_since(collectStart);
  if (batches.empty()) return {};
  // Merging the first batch into an empty collection would copy it whole.
  IdInteractions all = std::move(batches.front().found);
  for (std::size_t b = 1; b < batches.size(); ++b) all.merge(batches[b].found);
  return all;
}

IdInteractions merged_xgb_trees(std::span<const XgbTree* const> trees, const FeatureTable& table,
                                const InteractionLimits& limits, std::size_t threads, std::size_t workers,
                                double& collect_seconds) {
  return merged_in_batches(
      trees.size(), threads, workers,
      [&](std::size_t begin, std::size_t end) {
        return walk_batch(trees.subspan(begin, end - begin), table, limits);
      },
      collect_seconds);
}

// The records as name texts, in record order.
std::vector<InteractionGain> gains_of(const IdInteractions& all, const std::vector<std::string>& features,
                                      std::string_view separator) {
  std::vector<InteractionGain> out;
  out.reserve(all.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) {
    const IdRecord& r = all.at(i);
    const Ids ids = all.name(r);
    std::size_t length = ids.empty() ? 0 : separator.size() * (ids.size() - 1);
    for (const std::uint32_t id : ids) length += features[id].size();
    std::string name;
    name.reserve(length);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (k) name += separator;
      name += features[ids[k]];
    }
    out.push_back(
        {.name = std::move(name), .depth = static_cast<std::int64_t>(r.length) - 1, .gain = r.gain});
  }
  return out;
}

}  // namespace

BatchedInteractions collect_in_batches(std::span<const XgbTree* const> trees, const InteractionLimits& limits,
                                       std::size_t processors, std::size_t workers) {
  const FeatureTable table(trees);
  BatchedInteractions out;
  const IdInteractions all = merged_xgb_trees(trees, table, limits, processors, workers, out.collect_seconds);
  const auto mergeStart = std::chrono::steady_clock::now();
  out.found = all.to_records(table.names());
  out.merge_seconds = seconds_since(mergeStart);
  return out;
}

std::vector<InteractionGain> interaction_gains(std::span<const XgbTree* const> trees,
                                               const InteractionLimits& limits, std::size_t threads,
                                               std::string_view separator) {
  const FeatureTable table(trees);
  double seconds = 0.0;
  return gains_of(merged_xgb_trees(trees, table, limits, threads, threads, seconds), table.names(),
                  separator);
}

std::vector<InteractionGain> interaction_gains(const FlatForest& forest, const InteractionLimits& limits,
                                               std::size_t threads, std::string_view separator) {
  const std::span<const FlatTree> trees(forest.trees);
  double seconds = 0.0;
  const IdInteractions all = merged_in_batches(
      trees.size(), threads, threads,
      [&](std::size_t begin, std::size_t end) {
        return walk_flat_batch(trees.subspan(begin, end - begin), limits);
      },
      seconds);
  return gains_of(all, forest.features, separator);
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

  std::vector<const XgbTree*> treePtrs;
  for (const XgbTree& t : *trees_) treePtrs.push_back(&t);
  // Batches are cut for the host's logical processors; the walks run on
  // as many threads as this process may use.
  const auto processors = static_cast<std::size_t>(host::logical_cpu_count());
  const auto usable = static_cast<std::size_t>(host::usable_cpu_count());
  const bool inline_pool =
      config::config().get_bool("use_dummy_pool_feature_interactions") || pools::poolbaseclass_is_dummy();
  // Every batch is announced twice: once as it is counted, then as it is
  // handed to a worker.
  if (verbosity_ >= 2) {
    const std::size_t ntrees = treePtrs.size();
    const std::size_t per = trees_per_batch(ntrees, processors);
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = 0; i < ntrees; i += per)
        logging::print_debug(pyformat(tree_messages::kCollectingBatch, static_cast<std::int64_t>(i),
                                      static_cast<std::int64_t>(std::min(i + per, ntrees))));
  }
  BatchedInteractions batched = collect_in_batches(treePtrs, limits, processors, inline_pool ? 1 : usable);
  logging::print_debug(pyformat(tree_messages::kTimeToCollect, batched.collect_seconds));
  logging::print_debug(pyformat(tree_messages::kTimeToMerge, batched.merge_seconds));
  auto result = std::make_shared<FeatureInteractions>(std::move(batched.found));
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
