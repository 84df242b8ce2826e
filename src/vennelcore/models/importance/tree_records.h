#pragma once
// Records of parsed boosted trees and of the feature interactions found on
// their split paths.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vennelcore::models {

// One node of a parsed tree, a split or a leaf, as read from one dump line.
struct XgbTreeNode {
  std::string Feature{};
  double Gain = 0.0;
  double Cover = 0.0;
  std::int64_t Number = -1;
  std::optional<std::int64_t> LeftChild{};
  std::optional<std::int64_t> RightChild{};
  double LeafValue = 0.0;
  double SplitValue = 0.0;
  bool IsLeaf = false;

  // Nodes order by their number within the tree.
  friend bool operator<(const XgbTreeNode& a, const XgbTreeNode& b) { return a.Number < b.Number; }
};

// One position of a parsed tree: its node and the subtrees below it.
struct XgbTree {
  explicit XgbTree(XgbTreeNode n) : node(std::move(n)) {}
  std::unique_ptr<XgbTree> left;
  std::unique_ptr<XgbTree> right;
  XgbTreeNode node;
};

// Split values counted, in the order they were first seen.
class SplitValueHistogram {
 public:
  void add_value(double splitValue, double count);
  void merge(const SplitValueHistogram& histogram);
  const std::vector<std::pair<double, double>>& values() const { return values_; }

 private:
  std::vector<std::pair<double, double>> values_;
};

// An interaction's identity: its nodes' feature names in ascending order,
// duplicates kept. std::vector's ordering is the order of names.
using InteractionName = std::vector<std::string>;

// Statistics of one combination of split features met on a downward path.
struct FeatureInteraction {
  FeatureInteraction(const std::vector<const XgbTreeNode*>& interaction, double gain, double cover);
  // `name` already in ascending order.
  FeatureInteraction(InteractionName name, double gain, double cover);

  SplitValueHistogram Histogram;
  InteractionName Name;
  std::int64_t Depth = -1;
  double Gain = 0.0;
  double Cover = 0.0;
  bool HasLeafStatistics = false;
  double SumLeafValuesLeft = 0.0;
  double SumLeafCoversLeft = 0.0;
  double SumLeafValuesRight = 0.0;
  double SumLeafCoversRight = 0.0;

  friend bool operator<(const FeatureInteraction& a, const FeatureInteraction& b) { return a.Name < b.Name; }
};

using FeatureInteractionPtr = std::shared_ptr<FeatureInteraction>;

// Interaction records keyed by name, in the order the names were first stored.
// A merge may store the very record of another collection, so records are shared.
class FeatureInteractions {
 public:
  std::int64_t Count = 0;

  FeatureInteractionPtr find(const InteractionName& name) const;
  // Stores `record` under its name, last in order; the name must be new.
  void insert(FeatureInteractionPtr record);
  std::size_t size() const { return order_.size(); }
  const std::vector<FeatureInteractionPtr>& records() const { return order_; }

  std::vector<FeatureInteractionPtr> get_feature_interactions_of_depth(std::int64_t depth) const;
  std::vector<FeatureInteractionPtr> get_feature_interactions_with_leaf_statistics() const;
  // New names take the incoming record itself; known names add its gain and cover.
  void merge(const FeatureInteractions& other);

 private:
  // Keyed by the stored record's own name (records never change their
  // names), hashed and compared by value: lookups copy no names.
  struct NameHash {
    std::size_t operator()(const InteractionName* n) const noexcept;
  };
  struct NameEqual {
    bool operator()(const InteractionName* a, const InteractionName* b) const noexcept { return *a == *b; }
  };
  std::unordered_map<const InteractionName*, FeatureInteractionPtr, NameHash, NameEqual> index_;
  std::vector<FeatureInteractionPtr> order_;
};

}  // namespace vennelcore::models
