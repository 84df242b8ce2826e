#pragma once
// The driver's search over the engine's evolution loop: one iteration of
// `SuggestPipeline` per `next()`, its value turned into the record the
// driver keeps. The loop's own collaborators (population builder, scorer,
// tournaments, ...) come from a factory the program installs.

#include <functional>
#include <memory>
#include <string>

#include "vennelcore/evolution/suggest_pipeline.h"
#include "vennelcore/experiment/driver_hooks.h"

namespace vennelcore::experiment {

// What the loop hands the final pipeline: its last value.
struct SearchState {
  evolution::PipelineValue value;
};

using SearchHooksFactory = std::function<evolution::SearchHooks(const EvolutionRequest&)>;

// The loop for one experiment, with the hooks the factory gives for it.
std::unique_ptr<EvolutionSearch> make_suggest_pipeline_search(const EvolutionRequest& request,
                                                              evolution::SearchHooks hooks);

// Installs the loop as the driver's search (the final-pipeline hook is kept).
void install_suggest_pipeline(SearchHooksFactory factory);

// Model class name of a searched booster ("gbtree" -> "XGBoostModel").
std::string model_type_of_booster(const std::optional<std::string>& booster);

}  // namespace vennelcore::experiment
