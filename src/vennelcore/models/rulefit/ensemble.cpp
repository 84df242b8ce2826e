/*
 * Collects the distinct rules of a set of trees and turns a data matrix into a sparse boolean
 * matrix with one column per rule used. The constructor extracts the rules, the filters shrink the
 * list in place, and transform evaluates what is left. Coefficients are matched to rules by
 * position, so they must belong to the list as it stands after filtering.
 */
#include "vennelcore/models/rulefit/ensemble.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/rulefit/messages.h"

namespace vennelcore::models {

RuleEnsemble::RuleEnsemble(const std::vector<DumpTree>& trees, std::string type, FeatureNames names)
    : tree_list(trees), tree_type(std::move(type)), feature_names(std::move(names)) {
  if (tree_type == "sklearn") throw NotImplementedError(rulefit_messages::kSklearnTreeType);
  if (tree_type != "lgbm") return;
  // Keeps the first of equal rules, so rule order follows tree order and does not depend on
  // hashing.
  std::unordered_set<Rule, RuleHash> seen;
  for (const DumpTree& t : tree_list)
    for (Rule& r : extract_rules_from_lgbm_tree(t, feature_names))
      if (seen.insert(r).second) rules.push_back(std::move(r));
}

void RuleEnsemble::filter_rules(const std::function<bool(const Rule&)>& keep) {
  std::vector<Rule> kept;
  for (const Rule& r : rules)
    if (keep(r)) kept.push_back(r);
  rules = std::move(kept);
}

// Rules with exactly k conditions are dropped too: k = 1 leaves those with two or more.
void RuleEnsemble::filter_short_rules(std::size_t k) {
  filter_rules([k](const Rule& r) { return r.conditions.size() > k; });
}

learnkit::BoolCsr RuleEnsemble::transform(const FloatMatrixView& X, const std::vector<double>* coefs,
                                          int threads) const {
  std::vector<const Rule*> work;
  if (coefs && coefs->size() < rules.size()) throw IndexError(rulefit_messages::kCoefsTooShort);
  // Rules with a zero coefficient get no column, so columns are numbered among the kept rules: {0,
  // 2, 0, 1} gives two columns, for rules 1 and 3.
  for (std::size_t i = 0; i < rules.size(); ++i)
    if (!coefs || (*coefs)[i] != 0) work.push_back(&rules[i]);
  // Each rule has its own slot, so the threads write to separate elements and need no lock.
  std::vector<std::vector<std::int32_t>> columns(work.size());
  const std::size_t n_threads = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                                        std::max<std::size_t>(work.size(), 1));
  if (n_threads <= 1) {
    for (std::size_t j = 0; j < work.size(); ++j) columns[j] = work[j]->rows_where(X);
  } else {
    std::vector<std::exception_ptr> errors(n_threads);
    {
      // The inner scope joins all threads before the errors and columns are read.
      std::vector<std::jthread> pool;
      for (std::size_t t = 0; t < n_threads; ++t)
        pool.emplace_back([&, t] {
          try {
            // Rules are dealt out in strides: with 2 threads and 5 rules, one takes 0, 2, 4 and
            // the other 1, 3.
            for (std::size_t j = t; j < work.size(); j += n_threads) columns[j] = work[j]->rows_where(X);
          } catch (...) {
            // An exception leaving a thread would end the program, so it is stored and rethrown
            // after the join; the lowest thread index wins.
            errors[t] = std::current_exception();
          }
        });
    }
    for (const auto& e : errors)
      if (e) std::rethrow_exception(e);
  }
  return learnkit::BoolCsr::from_columns(X.rows, columns);
}

std::vector<std::string> RuleEnsemble::texts() const {
  std::vector<std::string> out;
  out.reserve(rules.size());
  for (const Rule& r : rules) out.push_back(r.text());
  return out;
}

}  // namespace vennelcore::models
