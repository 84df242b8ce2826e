/*
 * Keeps one process-wide scorer behind a mutex, built on first request as a plain pass-through to
 * evolution::score_population and replaceable through the setter.
 */
#include "vennelcore/experiment/tuning/population_scorer.h"

#include <mutex>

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

namespace {
// The function-local statics are built on first use, so a call made during another file's static
// initialisation finds them ready.
std::mutex& scorer_mutex() {
  static std::mutex m;
  return m;
}
PopulationScorerPtr& installed_scorer() {
  static PopulationScorerPtr s;
  return s;
}
}  // namespace

PopulationScorerPtr tuning_population_scorer() {
  std::lock_guard lock(scorer_mutex());
  if (!installed_scorer()) installed_scorer() = default_population_scorer();
  // Returns a shared pointer of its own, so a scorer replaced during a run lives until its holders
  // drop it.
  return installed_scorer();
}

void set_tuning_population_scorer(PopulationScorerPtr scorer) {
  std::lock_guard lock(scorer_mutex());
  installed_scorer() = std::move(scorer);
}

}  // namespace vennelcore::experiment
