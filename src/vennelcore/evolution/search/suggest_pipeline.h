#pragma once
// The genetic feature search of one experiment as an explicit state machine.
// Creating it stores the arguments; every piece of work runs inside `next()`,
// which gives the next value or the end (nullopt):
//
//   SuggestPipeline search(args, hooks);
//   while (auto v = search.next()) { ... v->pop[v->best_id] ... }
//
// The first request builds the initial population (the tuned individuals,
// one default individual, new ones from the builder) and may give up to two
// early values (no iterations or an aborted task; a stopped task). Then each
// request runs one iteration, numbered from `iter_num` to `iterations`, both
// included: the first only scores the population it was handed, every later
// one selects survivors, mutates them and scores the new population. The
// object owns the training pool between iterations and ends its workers when
// the iterations are over or when it is destroyed early.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/evolution/search/pop_steps.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// What the population builder is asked for (the initial-population builder
// over the experiment's gene pools; each individual it makes is new).
struct PopulationRequest {
  std::int64_t num = 1;
  IndividualPtr base_indiv;  // the default individual is based on it when given
  bool basesimple = true;
  std::int64_t random_state = 0;
  std::int64_t ngenes_min = 1, ngenes_max = 100000000;
  std::optional<std::int64_t> ngenes_start;
  std::int64_t nfeatures_min = 1, nfeatures_max = 100000000;
  std::optional<std::int64_t> nfeatures_start;
  std::optional<int> accuracy, time_tolerance, interpretability;
  core::Value param;
  // The search's genes collection, for a feature-selection strategy to add
  // the features it created to (the default builder does not read it).
  GenesCollectionPtr genes_collection;
};

struct ScoreRequest {
  Population population;
  GenesCollectionPtr genes_collection;
  TrainPool p_train;  // none: the scorer starts one
  std::int64_t iter_num = 0;
  std::string description;
  bool always_rescore = false;
  bool terminate_train = false;
};
struct ScoreOutcome {
  Population population;
  GenesCollectionPtr genes_collection;
  std::int64_t models_trained = 0;
  TrainPool p_train;  // kept for the next scoring; none when ended
};

struct NgeneLimits {
  std::int64_t ngenes_min = 1, ngenes_max = 100000000, nfeatures_min = 1, nfeatures_max = 100000000;
};

// The steps of the search that live with other parts of the engine.
struct SearchHooks {
  std::function<Population(const PopulationRequest&)>
      get_population;                                          // required when individuals are missing
  std::function<ScoreOutcome(ScoreRequest)> score_population;  // required
  TournamentFn tournament;                                     // default: `tournament`
  BestGenesPoolFn best_genes_pool;                             // default: no pool
  std::function<NgeneLimits()> set_ngene;                      // default: no limits
  std::function<bool()> is_aborted, is_stopped;                // default: never
  // The genes summary of an iteration (lines logged at debug level); the
  // population and the position in it of the best individual.
  std::function<std::vector<std::string>(const Population&, std::int64_t best_pos, std::int64_t epochs)>
      genes_summary;
  // A population of a feature-selection strategy ("FS", "ML", "DL", "DL2"):
  // new individuals and the models trained for them. Empty: the strategy is
  // not available and the default builder runs.
  std::function<std::pair<Population, std::int64_t>(const std::string& strategy, const PopulationRequest&)>
      strategy_population;
  // A trace point of the experiment: the begin or end of a step named by
  // `description`, with the event's `args` ({"description": description}
  // when empty). Default: none.
  std::function<void(bool begin, const std::string& description, const core::ValueMap& args)> trace;
};

struct SuggestPipelineArgs {
  logging::LoggerArg logger;
  std::string experiment_id;
  std::string tmp_dir;  // the experiment's temporary directory (cached gene outputs)
  core::Value param;    // the tuned model parameters
  std::int64_t iter_num = 0;
  std::int64_t num_individuals = 10;
  std::int64_t iterations = 10;
  std::int64_t random_state = 0;
  std::optional<std::string> strategy;
  bool maximize = false;
  int accuracy = 5, time_tolerance = 5, interpretability = 5;
  Population pop;  // the tuned individuals, taken over as the start of the population
  IndividualPtr base_indiv;
  std::optional<std::int64_t> best_ngenes, best_nfeatures;
  GenesCollectionPtr genes_collection;  // none: a new empty one
  // Shared with the caller, who overwrites it with its early-stopping scale.
  std::shared_ptr<const std::vector<double>> stop_early_scale;
};

// One value of the search.
struct PipelineValue {
  Population pop;  // the scored individuals of the step (the population's own objects)
  std::int64_t best_id = 0;
  std::int64_t models_trained_evolution = 0;
  std::int64_t models_evolution = 0;
  std::int64_t total_num_features_survived2 = 0;
  GenesCollectionPtr genes_collection;
  std::int64_t models_fs = 0;
  std::int64_t iter_num = 0;
};

class SuggestPipeline {
 public:
  SuggestPipeline(SuggestPipelineArgs args, SearchHooks hooks);
  SuggestPipeline(const SuggestPipeline&) = delete;
  SuggestPipeline& operator=(const SuggestPipeline&) = delete;
  ~SuggestPipeline();

  // The next value, or nullopt once the search has ended. A failing step
  // ends the search and its error reaches the caller.
  std::optional<PipelineValue> next();

  // The current population (after the last step that changed it).
  const Population& population() const { return pop_; }
  // The description the running step sees ("Rundriver feature engineering
  // (iteration N) score", ...).
  const std::string& description() const { return description_; }
  bool holds_train_pool() const { return p_train_ != nullptr; }

 private:
  enum class Phase { created, after_early_empty, after_early_stopped, iterating, ended };

  // The begin or end mark of the running step (`description_`).
  void trace(bool begin) const;
  void trace_fits(const std::set<const Individual*>& scored_before) const;

  std::optional<PipelineValue> start();
  std::optional<PipelineValue> after_early_empty();
  void prepare_iterations();
  std::optional<PipelineValue> iterate();
  void build_initial_population();
  PipelineValue early_value(Population pop) const;
  // Whether the best individual scored before scores better than `now`,
  // the best of the iteration; otherwise `now` becomes that individual.
  bool keep_best_seen(const IndividualPtr& now);

  SuggestPipelineArgs a_;
  SearchHooks h_;
  Phase phase_ = Phase::created;

  Population pop_;
  NgeneLimits limits_;
  std::int64_t models_trained0_ = 0;
  std::int64_t models_fs_ = 0;
  std::string proctitle_;
  std::string description_;
  std::set<std::string> features_survived_;
  std::int64_t iter_num_ = 0;
  bool did_score_ = false;
  TrainPool p_train_;
  std::optional<double> best_score_last_;
  std::int64_t mutation_rate_ = 1;
  std::int64_t max_mutation_rate_ = 1;
  std::int64_t do_extra_mutation_ = 0;
  std::int64_t total_models_trained_evolution_ = 0;
  IndividualPtr best_seen_;
};

}  // namespace vennelcore::evolution
