#pragma once
// A population scorer for the tuning tests: records every population it is
// handed and scores it without training, through a scripted outcome.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/tuning/population_scorer.h"

namespace vennelcore::experiment::testing {

class RecordingScorer final : public PopulationScorer {
 public:
  struct Call {
    std::string description;
    utils::TuneLevel tuning = utils::TuneLevel::LARGE;
    core::Value param;  // a deep copy of the map the pass was given
    evolution::Population population;
    bool terminate_train = false;
    bool got_pool = false;
    core::Value kwargs;
  };

  // Scores one individual of call `call` (counted from 0); may throw, which
  // fails the whole pass as a failing stage would. The default gives every
  // individual the score 0.5, deviation 0.01 and one feature "f<call>".
  using Outcome = std::function<void(std::size_t call, std::size_t position, evolution::Individual&)>;

  explicit RecordingScorer(Outcome outcome = {}) : outcome_(std::move(outcome)) {}

  std::vector<Call> calls;
  // Model tasks reported per individual (one per validation split by default).
  std::int64_t tasks_per_individual = -1;

  evolution::ScorePopulationResult score_population(evolution::ScorePopulationArgs args,
                                                    const core::Value& kwargs) override {
    const std::size_t n = calls.size();
    calls.push_back({.description = kwargs.get("description", core::Value("")).as_string(),
                     .tuning = args.tuning,
                     .param = args.param.deep_copy(),
                     .population = args.population,
                     .terminate_train = args.terminate_train,
                     .got_pool = args.p_train != nullptr,
                     .kwargs = kwargs.deep_copy()});
    for (std::size_t i = 0; i < args.population.size(); ++i) {
      auto& ind = *args.population[i];
      if (!evolution::needs_scoring(ind, args.always_rescore)) continue;
      if (outcome_) {
        outcome_(n, i, ind);
      } else {
        ind.set_score(0.5);
        ind.set_score_sd(0.01);
        auto desc = std::make_shared<transformers::DescMap>();
        desc->set("f" + std::to_string(n), "feature");
        ind.set_feature_desc(desc);
      }
    }
    evolution::ScorePopulationResult r;
    r.new_pop = args.population;
    r.genes_collection = args.genes_collection;
    r.num_tasks = static_cast<std::int64_t>(args.population.size()) *
                  (tasks_per_individual >= 0 ? tasks_per_individual
                                             : std::max<std::int64_t>(1, args.num_validation_splits));
    if (!args.terminate_train) r.p_train = std::move(args.p_train);
    return r;
  }

 private:
  Outcome outcome_;
};

// While it lives, the model and feature tuning of a run scores none of its
// individuals, so the run goes on with its default parameters and features
// (for tests of what follows the tuning); every other tuning scores as the
// engine does.
class TuningScoresNothing {
 public:
  TuningScoresNothing() { set_tuning_population_scorer(std::make_shared<Scorer>()); }
  ~TuningScoresNothing() { set_tuning_population_scorer(nullptr); }
  TuningScoresNothing(const TuningScoresNothing&) = delete;
  TuningScoresNothing& operator=(const TuningScoresNothing&) = delete;

 private:
  struct Scorer final : PopulationScorer {
    evolution::ScorePopulationResult score_population(evolution::ScorePopulationArgs args,
                                                      const core::Value& kwargs) override {
      if (!kwargs.get("description", core::Value("")).as_string().starts_with("Parameter"))
        return engine->score_population(std::move(args), kwargs);
      for (const auto& ind : args.population)
        if (evolution::needs_scoring(*ind, args.always_rescore)) ind->set_score(std::nan(""));
      evolution::ScorePopulationResult r;
      r.new_pop = args.population;
      r.genes_collection = args.genes_collection;
      if (!args.terminate_train) r.p_train = std::move(args.p_train);
      return r;
    }
    PopulationScorerPtr engine = default_population_scorer();
  };
};

}  // namespace vennelcore::experiment::testing
