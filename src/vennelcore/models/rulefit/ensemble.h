#pragma once
// The rule ensemble: the rules of every tree of a fitted booster, each
// once, in first-insertion order (tree order, left subtree first), so the
// column order of the rule matrix never depends on hash seeds; and its
// evaluation on a data matrix as a boolean CSR rule matrix, one column per
// rule.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/linear/bool_csr.h"
#include "vennelcore/models/rulefit/extract.h"
#include "vennelcore/models/rulefit/rules.h"

namespace vennelcore::models {

class RuleEnsemble {
 public:
  RuleEnsemble() = default;
  // Tree type "lgbm" extracts the rules of every tree; "sklearn" is a
  // NotImplementedError; any other type yields no rules.
  RuleEnsemble(const std::vector<DumpTree>& trees, std::string tree_type, FeatureNames feature_names);

  // The trees the rules were drawn from, as given; kept with the model.
  std::vector<DumpTree> tree_list;
  std::string tree_type;
  FeatureNames feature_names;
  std::vector<Rule> rules;

  // Keeps the rules for which `keep` is true, in their order.
  void filter_rules(const std::function<bool(const Rule&)>& keep);
  // Keeps the rules with more than `k` conditions.
  void filter_short_rules(std::size_t k);

  // One column per rule (with `coefs`, per rule whose coefficient is not 0;
  // `coefs` needs an entry per rule, IndexError otherwise), rules evaluated
  // on up to `threads` threads. No rules: a matrix without columns.
  learnkit::BoolCsr transform(const FloatMatrixView& X, const std::vector<double>* coefs = nullptr,
                              int threads = 1) const;
  std::vector<std::string> texts() const;

  // The type, names and rules; the record that stores an ensemble keeps
  // its trees beside them (see RuleFitRecord).
  template <class Archive>
  void serialize(Archive& ar) {
    ar(tree_type, feature_names, rules);
  }
};

}  // namespace vennelcore::models
