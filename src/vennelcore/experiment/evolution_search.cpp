/*
 * Adapts the evolution loop to the driver's search interface. Installing it puts a make_search
 * hook in place, which builds the loop's arguments from a request and wraps the loop in an
 * EvolutionSearch. Each next() then advances the loop once and flattens its value into an
 * IterationRecord, keeping a copy of the whole value as the record's state.
 */
#include "vennelcore/experiment/evolution_search.h"

#include <limits>
#include <map>

#include "vennelcore/config/config.h"
#include "vennelcore/experiment/driver_task.h"
#include "vennelcore/genes/gene.h"

namespace vennelcore::experiment {

namespace {

class SuggestPipelineSearch final : public EvolutionSearch {
 public:
  SuggestPipelineSearch(evolution::SuggestPipelineArgs args, evolution::SearchHooks hooks)
      : search_(std::move(args), std::move(hooks)) {}

  // An empty result means the loop has ended; it is passed on as such.
  std::optional<IterationRecord> next() override {
    auto v = search_.next();
    if (!v) return std::nullopt;
    IterationRecord r;
    r.iter_num = v->iter_num;
    r.models_trained_evolution = v->models_trained_evolution;
    r.models_evolution = v->models_evolution;
    r.total_num_features_survived2 = v->total_num_features_survived2;
    r.models_fs = v->models_fs;
    r.population_size = static_cast<std::int64_t>(v->pop.size());
    // With best_id outside the population, say 8 of 8 individuals, the best_* details keep their
    // defaults, though best_id itself is still copied below.
    if (v->best_id >= 0 && v->best_id < r.population_size) {
      const auto& best = v->pop[static_cast<std::size_t>(v->best_id)];
      // A missing score becomes NaN, so it can't be mistaken for a real score of 0.
      r.best_score = best->score().value_or(std::numeric_limits<double>::quiet_NaN());
      r.best_score_sd = best->score_sd().value_or(std::numeric_limits<double>::quiet_NaN());
      r.best_model_type = model_type_of_booster(best->get_booster());
      r.best_nfeatures = best->feature_desc() ? static_cast<std::int64_t>(best->feature_desc()->size()) : 0;
      r.best_ntransformers = static_cast<std::int64_t>(best->genome.genes().size());
    }
    if (v->genes_collection.is_dict())
      if (const Value* fc = v->genes_collection.as_dict().find(Value("features_created"));
          fc && fc->is_sequence())
        r.features_created = static_cast<std::int64_t>(fc->as_list().size());
    r.best_id = v->best_id;
    r.genes_collection = v->genes_collection;
    for (const auto& ind : v->pop) {
      GenesSummaryIndividual g;
      for (const auto& [id, gene] : ind->genome.genes()) {
        // A gene that is null or has no info_path still adds an empty list, which keeps one entry
        // per gene in genome order.
        const auto* paths = gene ? gene->info().find("info_path") : nullptr;
        g.gene_info_paths.push_back(paths ? *paths : std::vector<std::string>{});
      }
      g.nfeatures = ind->feature_desc() ? static_cast<std::int64_t>(ind->feature_desc()->size()) : 0;
      g.active_len = static_cast<std::int64_t>(ind->genome.len_active());
      r.summary_population.push_back(std::move(g));
    }
    r.state = std::make_shared<SearchState>(SearchState{*v});
    return r;
  }

 private:
  evolution::SuggestPipeline search_;
};

}  // namespace

std::string model_type_of_booster(const std::optional<std::string>& booster) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"gbtree", "XGBoostModel"},    {"dart", "XGBoostModel"},          {"gblinear", "GLMModel"},
      {"lightgbm", "LightGBMModel"}, {"tensorflow", "TensorFlowModel"}, {"rulefit", "RuleFitModel"},
      {"ftrl", "FTRLModel"},
  };
  // No booster counts as "gbtree", which is in the table, so the dereference below is reached only
  // with a value set. An unlisted name gets a suffix: "foo" gives "fooModel".
  const auto it = kTypes.find(booster.value_or("gbtree"));
  return it == kTypes.end() ? *booster + "Model" : it->second;
}

std::unique_ptr<EvolutionSearch> make_suggest_pipeline_search(const EvolutionRequest& r,
                                                              evolution::SearchHooks hooks) {
  evolution::SuggestPipelineArgs a;
  a.logger = r.logger;
  a.experiment_id = r.experiment_id;
  a.tmp_dir = r.tmp_dir;
  a.param = Value(ValueMap{{"booster", config::config().get_string("default_booster")}});
  a.iter_num = r.iter_num;
  a.num_individuals = r.num_individuals;
  a.iterations = r.iterations;
  a.random_state = r.seed;
  a.strategy = r.strategy;
  a.maximize = r.maximize;
  a.accuracy = r.accuracy;
  a.time_tolerance = r.time_tolerance;
  a.interpretability = r.interpretability;
  a.genes_collection = Value(ValueMap{});
  a.stop_early_scale = std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 0.0});
  // Stop and abort checks already set by the factory win; the task fills only the empty ones. Each
  // lambda captures its own copy of the task handle because it outlives this call's reference to
  // the request.
  if (!hooks.is_aborted && r.task) hooks.is_aborted = [task = r.task] { return task->is_aborted(); };
  if (!hooks.is_stopped && r.task) hooks.is_stopped = [task = r.task] { return task->is_stopped(); };
  return std::make_unique<SuggestPipelineSearch>(std::move(a), std::move(hooks));
}

void install_suggest_pipeline(SearchHooksFactory factory) {
  // Starts from the hooks already installed and changes only make_search, so set_driver_hooks
  // doesn't wipe the others. The factory runs anew for each request.
  DriverHooks h = driver_hooks();
  h.make_search = [factory = std::move(factory)](const EvolutionRequest& r) {
    return make_suggest_pipeline_search(r, factory(r));
  };
  set_driver_hooks(std::move(h));
}

}  // namespace vennelcore::experiment
