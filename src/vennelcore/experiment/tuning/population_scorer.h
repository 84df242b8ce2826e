#pragma once
// The scorer the tuning phases hand their trial and tuning populations to.
// The engine's scorer runs the three stages of a scoring pass
// (evolution::score_population); tests install a fake that records what it
// is given and scores without training anything.
//
//   auto scorer = default_population_scorer();
//   auto r = scorer->score_population(std::move(args), kwargs);

#include <memory>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/score_population.h"

namespace vennelcore::experiment {

class PopulationScorer {
 public:
  virtual ~PopulationScorer() = default;
  // Same contract as evolution::score_population: `kwargs` (a dict) holds
  // "description" and "tmp_dir"; the training pool in `args.p_train` is
  // handed back running unless `args.terminate_train` ends it.
  virtual evolution::ScorePopulationResult score_population(evolution::ScorePopulationArgs args,
                                                            const core::Value& kwargs) = 0;
};

using PopulationScorerPtr = std::shared_ptr<PopulationScorer>;

// The engine's scorer over evolution::score_population.
PopulationScorerPtr default_population_scorer();

// The scorer the experiment's tuning phases use: the engine's unless one
// was installed (nullptr puts the engine's back).
PopulationScorerPtr tuning_population_scorer();
void set_tuning_population_scorer(PopulationScorerPtr scorer);

}  // namespace vennelcore::experiment
