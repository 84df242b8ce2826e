#pragma once
// The driver's search over the engine's evolution loop: one iteration of
// `SuggestPipeline` per `next()`, its value turned into the record the
// driver keeps. The loop's own collaborators (population builder, scorer,
// tournaments, ...) come from a factory the program installs.

#include <functional>
#include <memory>
#include <string>

#include "vennelcore/evolution/featsel/strategy_hook.h"
#include "vennelcore/evolution/search/gene_limits.h"
#include "vennelcore/evolution/search/suggest_pipeline.h"
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// What the loop hands the final pipeline: its last value.
struct SearchState {
  evolution::PipelineValue value;
};

using SearchHooksFactory = std::function<evolution::SearchHooks(const EvolutionRequest&)>;

// The loop for one experiment, with the hooks the factory gives for it.
// `param`: the model parameters of the search (none: the default booster alone).
std::unique_ptr<EvolutionSearch> make_suggest_pipeline_search(const EvolutionRequest& request,
                                                              evolution::SearchHooks hooks,
                                                              Value param = Value());

// The engine's own steps for the loop (population builder, scoring passes,
// tournaments, best-genes pool) for one experiment.
evolution::SearchHooks engine_search_hooks(const EvolutionRequest& request, const Value& param);
// The loop over the engine's steps as the driver's search.
void install_engine_search();
// The gene and feature limits' inputs of a search (the XGBoost memory
// estimate over the request's shapes and folds), and the estimate they use,
// which install_engine_search installs.
evolution::SetNgeneArgs search_limits_args(const EvolutionRequest& request, const Value& param);
// The feature-selection schemes' arguments over the experiment's data (the
// column map: the one given, else a new one from the request's), and the
// progress messages they send through the task handle.
evolution::StrategyCtx strategy_base_ctx(const EvolutionRequest& request, const Value& param,
                                         evolution::ColumnMapPtr col_dict = nullptr);
evolution::ProgressFn strategy_progress(const EvolutionRequest& request);
void install_search_memory_estimate();

// Installs the loop as the driver's search (the final-pipeline hook is kept).
void install_suggest_pipeline(SearchHooksFactory factory);

// What the run's model parameters are made from.
struct RunModelFacts {
  std::int64_t num_classes = 1;
  std::int64_t seed = 0;
  std::int64_t accuracy = 5, time_tolerance = 5, interpretability = 5;
  std::string score_f_name;
  bool monotonicity_constraints = false;
  double min_child_weight = 1;
  std::int64_t ensemble_level = 0;
  std::pair<std::int64_t, std::int64_t> train_shape{0, 0}, valid_shape{0, 0};
  // Without a tuned backend a run asks for the defaults without GPUs; a
  // dummy run passes its own choice.
  bool disable_gpus = true;
};

// The model parameters the search trains with when no backend was tuned: the
// defaults of the family the availability rules choose for the knobs, the
// data's shapes, the scorer and the smallest weight (the family the preview
// names), without GPUs unless the facts allow them. ValueError when that choice falls back to a family
// that is switched off or that this build cannot build, so that a run never
// trains a family other than the one it describes.
Value run_model_params(const RunModelFacts& facts);
// The facts of one run, once its data checks are done.
RunModelFacts run_model_facts(const RundriverArgs& args, const RundriverState& st);

// Model class name of a searched booster ("gbtree" -> "XGBoostModel").
std::string model_type_of_booster(const std::optional<std::string>& booster);

}  // namespace vennelcore::experiment
