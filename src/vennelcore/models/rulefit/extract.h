#pragma once
// Rule extraction from the trees of a fitted booster: every edge from a
// split node to a child becomes a condition, every leaf reached through at
// least one edge a rule of the conditions on its path. The trees are read
// from the booster's own JSON model (XGBoost's node arrays), turned into
// the node form of a LightGBM dump, which is also what the tests build.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/models/rulefit/rules.h"

namespace vennelcore::models {

// One node of a dump tree; children by position in the tree's node list.
struct DumpNode {
  bool split = false;
  std::int64_t split_feature = 0;
  float threshold = 0;
  // "<=" (numeric, left "<=", right ">"), "==" (category: "==", "!="), or
  // XGBoost's "<" (left "<", right ">=").
  std::string decision_type = "<=";
  // Missing values go left.
  bool default_left = true;
  std::optional<double> internal_count;
  std::optional<double> leaf_count;
  std::int64_t left = -1;
  std::int64_t right = -1;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(split, split_feature, threshold, decision_type, default_left, internal_count, leaf_count, left, right);
  }
};

// Node 0 is the top.
struct DumpTree {
  std::vector<DumpNode> nodes;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(nodes);
  }
};

using FeatureNames = std::optional<std::vector<std::string>>;

// The rules of one tree, each once, in walk order (left subtree first).
// A split with neither count, or another decision type, is the general
// error "invalid code path"; a feature index outside the names an IndexError.
std::vector<Rule> extract_rules_from_lgbm_tree(const DumpTree& tree, const FeatureNames& feature_names);

// The node arrays of a fitted CART decision tree, indexed by node id (node
// 0 is the top); a node whose two children are equal is a leaf.
struct CartTree {
  std::vector<std::int64_t> children_left;
  std::vector<std::int64_t> children_right;
  std::vector<std::int64_t> feature;
  std::vector<float> threshold;
  std::vector<double> n_node_samples;
  // The node's value for the first output and the first class.
  std::vector<double> value;
};

// The rules of one CART tree, each once, in walk order: the edge into the
// left child tests "<=", into the right one ">", each with the share of the
// top's rows that reach the child it leads into, missing values passing;
// each rule carries its leaf's value.
// An array shorter than a node id, or a feature index outside the names,
// is an IndexError.
std::vector<Rule> extract_rules_from_tree(const CartTree& tree, const FeatureNames& feature_names);

// The trees of XGBoost's JSON model (`XgbBooster::save_raw("json")`), in
// booster order, at most `max_trees` of them. The node weight
// (`sum_hessian`) stands for the row count the trees do not hold.
std::vector<DumpTree> trees_from_xgboost_json(std::string_view json,
                                              std::optional<std::size_t> max_trees = {});

}  // namespace vennelcore::models
