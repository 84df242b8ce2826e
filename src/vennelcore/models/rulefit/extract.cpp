/*
 * Walks each tree depth first from node 0, carrying the conditions of the path so far, and turns
 * the path into a rule at each leaf. Walk does this for dump trees and CartWalk for CART arrays;
 * both check node ids and name indices as they go and drop repeated rules. trees_from_xgboost_json
 * supplies the dump trees: it rebuilds the nodes from the booster's parallel arrays, with the
 * hessian sums as the counts from which Walk later computes supports.
 */
#include "vennelcore/models/rulefit/extract.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/rulefit/messages.h"

namespace vennelcore::models {

namespace {

// Holds references to the tree and names, so both must outlive the walk; the rules gather here
// across the whole recursion.
struct Walk {
  const DumpTree& tree;
  const FeatureNames& names;
  std::vector<Rule> rules;

  const DumpNode& node(std::int64_t i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= tree.nodes.size())
      throw KeyError(pyformat(rulefit_messages::kNoSuchNode, Value(i)));
    return tree.nodes[static_cast<std::size_t>(i)];
  }

  // A linear search keeps the first of equal rules and their order, at a cost that grows with the
  // square of the rule count.
  void add(const std::vector<RuleCondition>& path) {
    Rule r(path, std::nullopt);
    if (std::find(rules.begin(), rules.end(), r) == rules.end()) rules.push_back(std::move(r));
  }

  void visit(std::int64_t at, std::optional<double> n_samples, const std::vector<RuleCondition>& path) {
    const DumpNode& nd = node(at);
    // A tree that is a single leaf arrives here with an empty path and yields no rule.
    if (!nd.split) {
      if (!path.empty()) add(path);
      return;
    }
    // The first internal_count met on the way down becomes the total for everything below it,
    // since n_samples is passed by value. When node 0 has a count, all supports are shares of it.
    if (!n_samples && nd.internal_count) n_samples = nd.internal_count;
    std::optional<std::string> name;
    if (names) {
      if (nd.split_feature < 0 || static_cast<std::size_t>(nd.split_feature) >= names->size())
        throw IndexError(rulefit_messages::kNameIndexOutOfRange);
      name = (*names)[static_cast<std::size_t>(nd.split_feature)];
    }
    const std::optional<double> count = nd.internal_count ? nd.internal_count : nd.leaf_count;
    if (!count) throw Exception(rulefit_messages::kInvalidCodePath);
    std::string l_dec, r_dec;
    if (nd.decision_type == "<=") {
      l_dec = "<=";
      r_dec = ">";
    } else if (nd.decision_type == "==") {
      l_dec = "==";
      r_dec = "!=";
    } else if (nd.decision_type == "<") {
      l_dec = "<";
      r_dec = ">=";
    } else {
      throw Exception(rulefit_messages::kInvalidCodePath);
    }
    if (!n_samples) throw TypeError(rulefit_messages::kNoTreeTotal);
    // Both edges get the split node's own share: a node of count 25 under a total of 100 gives
    // 0.25 left and right.
    const double support = *count / *n_samples;
    // Each side extends its own copy of the path, so the left condition does not leak into the
    // right subtree. Missing values pass on just one of the two edges, the one default_left picks.
    std::vector<RuleCondition> left = path;
    left.push_back({.feature_index = nd.split_feature,
                    .threshold = nd.threshold,
                    .op = l_dec,
                    .support = support,
                    .feature_name = name,
                    .include_nans = nd.default_left});
    visit(nd.left, n_samples, left);
    std::vector<RuleCondition> right = path;
    right.push_back({.feature_index = nd.split_feature,
                     .threshold = nd.threshold,
                     .op = r_dec,
                     .support = support,
                     .feature_name = name,
                     .include_nans = !nd.default_left});
    visit(nd.right, n_samples, right);
  }
};

struct CartWalk {
  const CartTree& tree;
  const FeatureNames& names;
  std::vector<Rule> rules;

  template <class T>
  static T at(const std::vector<T>& a, std::int64_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= a.size()) throw IndexError(rulefit_messages::kCartNode);
    return a[static_cast<std::size_t>(i)];
  }

  // op, threshold and feature describe the edge that led into node id, not the node's own split;
  // for node 0 they are placeholders and go unread.
  void visit(std::int64_t id, const std::string& op, float threshold, std::int64_t feature,
             const std::vector<RuleCondition>& path) {
    std::vector<RuleCondition> here;
    if (id != 0) {
      std::optional<std::string> name;
      if (names) {
        if (feature < 0 || static_cast<std::size_t>(feature) >= names->size())
          throw IndexError(rulefit_messages::kNameIndexOutOfRange);
        name = (*names)[static_cast<std::size_t>(feature)];
      }
      // Unlike in Walk, the support counts the child: 40 of the top's 100 samples give 0.4.
      here = path;
      here.push_back({.feature_index = feature,
                      .threshold = threshold,
                      .op = op,
                      .support = at(tree.n_node_samples, id) / at(tree.n_node_samples, 0),
                      .feature_name = std::move(name),
                      .include_nans = true});
    }
    const std::int64_t left = at(tree.children_left, id), right = at(tree.children_right, id);
    // The split's feature and threshold are read only once the node is known to have two different
    // children.
    if (left != right) {
      const std::int64_t f = at(tree.feature, id);
      const float t = at(tree.threshold, id);
      visit(left, "<=", t, f, here);
      visit(right, ">", t, f, here);
    } else if (!here.empty()) {
      Rule r(here, at(tree.value, id));
      if (std::find(rules.begin(), rules.end(), r) == rules.end()) rules.push_back(std::move(r));
    }
  }
};

// Checks before at(), so an absent key or a non-object surfaces as the project's KeyError rather
// than the JSON library's own exception.
const nlohmann::json& member(const nlohmann::json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) throw KeyError(pyformat(rulefit_messages::kJsonMember, Value(key)));
  return j.at(key);
}

}  // namespace

std::vector<Rule> extract_rules_from_lgbm_tree(const DumpTree& tree, const FeatureNames& feature_names) {
  if (tree.nodes.empty()) return {};
  Walk w{.tree = tree, .names = feature_names, .rules = {}};
  w.visit(0, std::nullopt, {});
  // A member of a local is not moved implicitly on return; without std::move the rules would be
  // copied.
  return std::move(w.rules);
}

std::vector<Rule> extract_rules_from_tree(const CartTree& tree, const FeatureNames& feature_names) {
  CartWalk w{.tree = tree, .names = feature_names, .rules = {}};
  w.visit(0, "", 0, 0, {});
  return std::move(w.rules);
}

std::vector<DumpTree> trees_from_xgboost_json(std::string_view text, std::optional<std::size_t> max_trees) {
  const nlohmann::json doc = nlohmann::json::parse(text);
  const nlohmann::json& gb = member(member(doc, "learner"), "gradient_booster");
  // The dart booster nests its tree model one level deeper, under "gbtree"; a plain tree booster
  // has "model" directly.
  const nlohmann::json& model =
      gb.contains("gbtree") ? member(member(gb, "gbtree"), "model") : member(gb, "model");
  const nlohmann::json& trees = member(model, "trees");
  std::vector<DumpTree> out;
  for (const nlohmann::json& t : trees) {
    // Tested before the tree is read, so a limit of 0 gives an empty list and later trees are not
    // converted.
    if (max_trees && out.size() >= *max_trees) break;
    const auto& lc = member(t, "left_children");
    const auto& rc = member(t, "right_children");
    const auto& si = member(t, "split_indices");
    const auto& sc = member(t, "split_conditions");
    const auto& dl = member(t, "default_left");
    const auto& sh = member(t, "sum_hessian");
    const std::size_t n = lc.size();
    // Equal lengths let one index i address the same node in all six arrays.
    if (rc.size() != n || si.size() != n || sc.size() != n || dl.size() != n || sh.size() != n)
      throw ValueError(rulefit_messages::kTreeArrays);
    DumpTree tree;
    tree.nodes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      DumpNode& nd = tree.nodes[i];
      nd.left = lc[i].get<std::int64_t>();
      nd.right = rc[i].get<std::int64_t>();
      // A left child of -1 marks a leaf: left_children [1, -1, -1] gives a split at node 0 and two
      // leaves.
      nd.split = nd.left != -1;
      const double weight = sh[i].get<double>();
      if (!nd.split) {
        // A leaf keeps the default split fields, which Walk does not read because it returns at a
        // leaf first.
        nd.leaf_count = weight;
        continue;
      }
      nd.split_feature = si[i].get<std::int64_t>();
      nd.threshold = sc[i].get<float>();
      nd.decision_type = "<";
      // The flag is accepted as a JSON boolean or as a number, where nonzero means left.
      nd.default_left = dl[i].is_boolean() ? dl[i].get<bool>() : dl[i].get<std::int64_t>() != 0;
      nd.internal_count = weight;
    }
    out.push_back(std::move(tree));
  }
  return out;
}

}  // namespace vennelcore::models
