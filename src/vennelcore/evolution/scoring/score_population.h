#pragma once
// One scoring pass over a population: the feature stage, the training
// stage and the scoring stage, one after the other.
//
//   evolution::register_scoring_tasks();            // every worker program too
//   auto r = evolution::score_population(std::move(args),
//                                        Value::dict({{"description", "iteration 3 score"},
//                                                     {"tmp_dir", tmp_dir}}));
//   population = r.new_pop; p_train = std::move(r.p_train);

#include <cstdint>
#include <memory>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"

namespace vennelcore::evolution {

struct ScorePopulationResult {
  Population new_pop;
  GenesCollectionPtr genes_collection{};
  std::int64_t num_tasks = 0;
  std::unique_ptr<pools::mppool> p_train;
};

// `kwargs` (a dict) must hold "description" and "tmp_dir"; every other key
// reaches the stages' tasks. The caller's map is not changed.
ScorePopulationResult score_population(ScorePopulationArgs a, const core::Value& kwargs);

// The three task bodies of the stages, in the pools' registry.
void register_scoring_tasks();

}  // namespace vennelcore::evolution
