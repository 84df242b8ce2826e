#include "vennelcore/experiment/tuning/population_scorer.h"

namespace vennelcore::experiment {

namespace {

class EngineScorer final : public PopulationScorer {
 public:
  evolution::ScorePopulationResult score_population(evolution::ScorePopulationArgs args,
                                                    const core::Value& kwargs) override {
    return evolution::score_population(std::move(args), kwargs);
  }
};

}  // namespace

PopulationScorerPtr default_population_scorer() {
  return std::make_shared<EngineScorer>();
}

}  // namespace vennelcore::experiment
