/*
 * Stands in for a search individual whose answers are plain fields a test sets directly, so
 * nothing is trained or scored. The overrides read those fields back, while mutation, copying and
 * the parameter setters leave marks in them: a counter, a longer name, a flag. A test can then
 * read what was done to each member of a population.
 */
#pragma once
// A small individual for the feature-search tests: plain fields behind the
// search interface, a generator of its own, and a count of mutations.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/search_individual.h"

namespace vennelcore::evolution::testing {

struct FakeIndividual : SearchIndividual {
  std::optional<double> score_v;
  std::optional<double> score_sd_v;
  std::optional<int> interp = 5;
  bool nac = true, bs = true, te = true;
  std::optional<std::string> boost = "gbtree";
  std::int64_t ngenes = 3;
  int mutations = 0;
  std::int64_t seed = 0;
  std::string name;
  std::vector<std::string> features;
  bool has_xgb = false, has_special = false;
  std::shared_ptr<BestGenesPool> pool;

  static std::shared_ptr<FakeIndividual> make(std::string name, std::optional<double> score,
                                              std::int64_t ngenes = 3) {
    auto i = std::make_shared<FakeIndividual>();
    i->name = std::move(name);
    i->score_v = score;
    // The deviation exists exactly when the score does: 0.8 gives 0.8 and 0.01, nullopt leaves
    // both unset.
    i->score_sd_v = score ? std::optional<double>(0.01) : std::nullopt;
    i->ngenes = ngenes;
    return i;
  }

  std::optional<double> score() const override { return score_v; }
  std::optional<double> score_sd() const override { return score_sd_v; }
  std::optional<int> interpretability() const override { return interp; }
  bool num_as_cat() const override { return nac; }
  bool basesimple() const override { return bs; }
  bool do_te() const override { return te; }
  std::optional<std::string> booster() const override { return boost; }
  std::int64_t genome_len() const override { return ngenes; }
  void mutate(std::int64_t, bool) override {
    ++mutations;
    // A mutated individual counts as unscored, so both values go together; ngenes and the name
    // stay.
    score_v.reset();
    score_sd_v.reset();
  }
  std::shared_ptr<SearchIndividual> deepcopy_seedupdate(std::int64_t s) const override {
    // The copy keeps the scores and the mutation count, and shares the same pool object through
    // its pointer.
    auto c = std::make_shared<FakeIndividual>(*this);
    c->seed = s;
    // One mark per generation: "a" gives "a'", whose own copy is "a''".
    c->name = name + "'";
    return c;
  }
  bool xgb_parms_empty() const override { return !has_xgb; }
  // The value is dropped; only the fact that parameters were set is kept.
  void set_xgb_parms(const core::Value&) override { has_xgb = true; }
  bool special_parms_empty() const override { return !has_special; }
  void set_special_parms_from_full_params(const core::Value&) override { has_special = true; }
  std::vector<std::string> feature_desc() const override { return features; }
  void set_best_genes_pool(std::shared_ptr<BestGenesPool> p) override { pool = std::move(p); }
  // Empty whatever ngenes says, so genome_len() may report 3 beside no genes.
  std::vector<const genes::Gene*> genes(bool) const override { return {}; }
};

inline std::vector<std::string> names_of(const Population& pop) {
  std::vector<std::string> out;
  // The cast is unchecked: every member must be a non-null FakeIndividual.
  for (const auto& i : pop) out.push_back(static_cast<const FakeIndividual&>(*i).name);
  return out;
}

}  // namespace vennelcore::evolution::testing
