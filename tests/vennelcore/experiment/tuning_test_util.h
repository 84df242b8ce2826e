#pragma once
// Bare individuals for the tuning tests: a booster, counts, knobs and a score,
// without a genome unless one is asked for.
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"

namespace vennelcore::experiment::testing {

struct BareIndividual {
  std::string booster = "gbtree";
  std::optional<double> score{};
  std::optional<double> score_sd{};
  std::int64_t ngene = 3;
  std::int64_t nfeatures_max = 100;
  std::int64_t ngenes_max = 10;
  bool from_brain = false;
  std::optional<int> interpretability = 5;
  bool num_as_cat = true, basesimple = true, do_te = true;
  std::int64_t seed = 1;
};

inline evolution::IndividualPtr bare(const BareIndividual& b) {
  auto ind = std::make_shared<evolution::Individual>();
  ind->special_parms() = core::Value::dict({{"booster", b.booster}, {"max_depth", 6}, {"max_leaves", 0}});
  if (b.score) ind->set_score(*b.score);
  if (b.score_sd) ind->set_score_sd(*b.score_sd);
  ind->ngene = b.ngene;
  ind->nfeatures_max = b.nfeatures_max;
  ind->ngenes_max = b.ngenes_max;
  ind->from_brain = b.from_brain;
  ind->interpretability = b.interpretability;
  ind->num_as_cat = b.num_as_cat;
  ind->basesimple = b.basesimple;
  ind->do_te = b.do_te;
  ind->random_state = b.seed;
  return ind;
}

}  // namespace vennelcore::experiment::testing
