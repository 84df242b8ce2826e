#include "vennelcore/experiment/driver/evolution_search.h"

#include <ctime>
#include <limits>
#include <map>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/featsel/strategy_hook.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/evolution/search/default_hooks.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/genes_summary.h"
#include "vennelcore/experiment/outputs/local_time.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/target/choice.h"
#include "vennelcore/genes/gene.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/models/xgboost/memory_estimate.h"
#include "vennelcore/process/trace_events.h"

namespace vennelcore::experiment {

namespace {

// The genes collection as the genes summary reads it: info path -> the
// record's eight items, and "features_created".
Value genes_collection_value(const evolution::GenesCollectionPtr& gc) {
  if (!gc) return Value();
  ValueMap out;
  Value::List created;
  for (const auto& f : gc->features_created) created.emplace_back(f);
  out.set(Value("features_created"), Value::list(std::move(created)));
  for (const auto& [path, e] : gc->entries) {
    Value::List gains;
    for (const auto& g : e.gainslist) {
      Value::List one;
      for (double x : g) one.emplace_back(x);
      gains.push_back(Value::list(std::move(one)));
    }
    out.set(
        Value(path),
        Value::list({Value(e.tuning == utils::TuneLevel::LARGE ? "tunelevel.large" : "tunelevel.small"),
                     e.description, Value(e.train_X_path), Value(e.valid_X_path), Value(e.feature_desc_path),
                     e.gene_store, Value(e.munge_time), Value::list(std::move(gains))}));
  }
  return Value(std::move(out));
}

// The population as the genes summary reads it: each gene's info paths, in
// genome order, and the feature and active-gene counts.
std::vector<GenesSummaryIndividual> summary_population_of(const evolution::Population& pop) {
  std::vector<GenesSummaryIndividual> out;
  for (const auto& ind : pop) {
    GenesSummaryIndividual g;
    for (const auto& [id, gene] : ind->genome.genes()) {
      const auto* paths = gene ? gene->info().find("info_path") : nullptr;
      g.gene_info_paths.push_back(paths ? *paths : std::vector<std::string>{});
    }
    g.nfeatures = ind->feature_desc() ? static_cast<std::int64_t>(ind->feature_desc()->size()) : 0;
    g.active_len = static_cast<std::int64_t>(ind->genome.len_active());
    out.push_back(std::move(g));
  }
  return out;
}

// What the search's closing genes summary needs of the request.
struct SummaryFacts {
  logging::LoggerArg logger;
  std::string experiment_id;
  std::int64_t num_validation_splits = 1;
  std::pair<std::int64_t, std::int64_t> train_shape{0, 0};
};

class SuggestPipelineSearch final : public EvolutionSearch {
 public:
  SuggestPipelineSearch(evolution::SuggestPipelineArgs args, evolution::SearchHooks hooks, SummaryFacts facts)
      : search_(std::move(args), std::move(hooks)), facts_(std::move(facts)) {}

  std::optional<IterationRecord> next() override {
    auto v = search_.next();
    if (!v) {
      log_genes_summary();
      return std::nullopt;
    }
    IterationRecord r;
    r.iter_num = v->iter_num;
    r.models_trained_evolution = v->models_trained_evolution;
    r.models_evolution = v->models_evolution;
    r.total_num_features_survived2 = v->total_num_features_survived2;
    r.models_fs = v->models_fs;
    r.population_size = static_cast<std::int64_t>(v->pop.size());
    if (v->best_id >= 0 && v->best_id < r.population_size) {
      const auto& best = v->pop[static_cast<std::size_t>(v->best_id)];
      r.best_score = best->score().value_or(std::numeric_limits<double>::quiet_NaN());
      r.best_score_sd = best->score_sd().value_or(std::numeric_limits<double>::quiet_NaN());
      r.best_model_type = model_type_of_booster(best->get_booster());
      r.best_nfeatures = best->feature_desc() ? static_cast<std::int64_t>(best->feature_desc()->size()) : 0;
      r.best_ntransformers = static_cast<std::int64_t>(best->genome.genes().size());
    }
    if (v->genes_collection)
      r.features_created = static_cast<std::int64_t>(v->genes_collection->features_created.size());
    r.best_id = v->best_id;
    r.genes_collection = genes_collection_value(v->genes_collection);
    r.summary_population = summary_population_of(v->pop);
    r.population = v->pop;
    r.genes = v->genes_collection;
    r.state = std::make_shared<SearchState>(SearchState{*v});
    last_ = *v;
    return r;
  }

 private:
  // Once the search has ended with a best individual: the genes summary of
  // its last population, to the log at debug level only (the driver writes
  // "gene_summary.txt" after the final pipeline).
  void log_genes_summary() {
    if (!last_ || last_->best_id < 0 || last_->best_id >= static_cast<std::int64_t>(last_->pop.size()))
      return;
    const auto sections =
        make_genes_summary(facts_.experiment_id, facts_.num_validation_splits, last_->iter_num + 1,
                           summary_population_of(last_->pop), last_->best_id, facts_.train_shape,
                           genes_collection_value(last_->genes_collection), local_time_minutes());
    std::string text;
    for (const auto& section : sections)
      for (const auto& line : section) text += line + "\n";
    logging::loggerdebug(facts_.logger, text);
    last_.reset();
  }

  evolution::SuggestPipeline search_;
  SummaryFacts facts_;
  // The search's last value (its population and genes collection are shared, not copied).
  std::optional<evolution::PipelineValue> last_;
};

}  // namespace

std::string model_type_of_booster(const std::optional<std::string>& booster) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"gbtree", "XGBoostModel"},    {"dart", "XGBoostModel"},          {"gblinear", "GLMModel"},
      {"lightgbm", "LightGBMModel"}, {"tensorflow", "TensorFlowModel"}, {"rulefit", "RuleFitModel"},
      {"ftrl", "FTRLModel"},
  };
  const auto it = kTypes.find(booster.value_or("gbtree"));
  return it == kTypes.end() ? *booster + "Model" : it->second;
}

Value run_model_params(const RunModelFacts& f) {
  const auto shape = [](const std::pair<std::int64_t, std::int64_t>& s) -> models::Shape {
    if (s.first == 0 && s.second == 0) return std::nullopt;
    return s;
  };
  Value params = models::get_params_any(
      {.num_classes = f.num_classes,
       .seed = f.seed,
       .disable_gpus = f.disable_gpus,
       .score_f_name = f.score_f_name.empty() ? std::nullopt : std::optional<std::string>(f.score_f_name),
       .monotonicity_constraints = f.monotonicity_constraints,
       .silent = Value(),
       .accuracy = models::Knob(f.accuracy),
       .time_tolerance = models::Knob(f.time_tolerance),
       .interpretability = models::Knob(f.interpretability),
       .min_child_weight = f.min_child_weight,
       .ensemble_level = f.ensemble_level,
       .train_shape = shape(f.train_shape),
       .valid_shape = shape(f.valid_shape)});
  const std::string booster = params.get("booster").as_string();
  // "dart" is the XGBoost family under its switch.
  if (!models::enabled_booster(booster == "dart" ? "gbtree" : booster).value_or(false))
    throw ValueError(core::pyformat(kNoTrainableFamily, Value(booster)));
  return params;
}

std::unique_ptr<EvolutionSearch> make_suggest_pipeline_search(const EvolutionRequest& r,
                                                              evolution::SearchHooks hooks, Value param) {
  evolution::SuggestPipelineArgs a;
  a.logger = r.logger;
  a.experiment_id = r.experiment_id;
  a.tmp_dir = r.tmp_dir;
  a.param =
      param.is_null() ? Value(ValueMap{{"booster", config::config().get_string("default_booster")}}) : param;
  a.iter_num = r.iter_num;
  a.num_individuals = r.num_individuals;
  a.iterations = r.iterations;
  a.random_state = r.seed;
  a.strategy = r.strategy;
  a.maximize = r.maximize;
  a.accuracy = r.accuracy;
  a.time_tolerance = r.time_tolerance;
  a.interpretability = r.interpretability;
  a.pop = r.initial_population;
  a.base_indiv = r.base_individual;
  a.best_ngenes = r.best_ngenes;
  a.best_nfeatures = r.best_nfeatures;
  a.genes_collection = r.genes_collection;
  a.stop_early_scale = r.stop_early_scale
                           ? std::shared_ptr<const std::vector<double>>(r.stop_early_scale)
                           : std::make_shared<const std::vector<double>>(std::vector<double>{0.0, 0.0});
  if (!hooks.is_aborted && r.task) hooks.is_aborted = [task = r.task] { return task->is_aborted(); };
  if (!hooks.is_stopped && r.task) hooks.is_stopped = [task = r.task] { return task->is_stopped(); };
  if (!hooks.trace && r.task)
    hooks.trace = [task = r.task, id = r.experiment_id](bool begin, const std::string& d,
                                                        const ValueMap& args) {
      process::trace_point(begin, d, task, Value(id), args);
    };
  SummaryFacts facts{.logger = r.logger,
                     .experiment_id = r.experiment_id,
                     .num_validation_splits = static_cast<std::int64_t>(r.evolve_folds.size()),
                     .train_shape = r.train_shape};
  return std::make_unique<SuggestPipelineSearch>(std::move(a), std::move(hooks), std::move(facts));
}

RunModelFacts run_model_facts(const RundriverArgs& args, const RundriverState& st) {
  return {.num_classes = st.data.num_classes,
          .seed = st.setup.seed,
          .accuracy = args.accuracy,
          .time_tolerance = args.time_tolerance,
          .interpretability = args.interpretability,
          .score_f_name = st.data.score_f_name,
          .monotonicity_constraints = st.data.monotonicity_constraints,
          .min_child_weight = st.data.min_child_weight,
          .ensemble_level = args.ensemble_level,
          .train_shape = st.data.train_dt_shape,
          .valid_shape = st.data.valid_dt_shape.value_or(Shape{0, 0}),
          .disable_gpus = st.setup.dummy ? st.setup.disable_gpus : true};
}

Value search_params(const EvolutionRequest& r) {
  if (!r.model_params.is_null()) return r.model_params;
  return run_model_params({.num_classes = r.num_classes,
                           .seed = r.seed,
                           .accuracy = r.accuracy,
                           .time_tolerance = r.time_tolerance,
                           .interpretability = r.interpretability,
                           .score_f_name = r.score_f_name,
                           .train_shape = r.train_shape,
                           .valid_shape = r.valid_shape});
}

evolution::SetNgeneArgs search_limits_args(const EvolutionRequest& r, const Value& param) {
  evolution::SetNgeneArgs a;
  a.disable_gpus = r.disable_gpus;
  // The columns the individuals work on: all but the target and the weights.
  a.train_df_shape = {r.train_shape.first, r.train_shape.second - 1 - (r.weight_column ? 1 : 0)};
  if (r.test_shape.first > 0) a.test_df_shape = genes::TrainShape{r.test_shape.first, r.test_shape.second};
  if (r.valid_shape.first > 0)
    a.valid_df_shape = genes::TrainShape{r.valid_shape.first, r.valid_shape.second};
  a.num_validation_splits = std::max<std::int64_t>(1, static_cast<std::int64_t>(r.evolve_folds.size()));
  // Without folds every training row is predicted after the fit.
  a.max_fold_valid_rows = r.train_shape.first;
  if (!r.evolve_folds.empty()) {
    a.max_fold_valid_rows = 0;
    for (const auto& [train_rows, valid_rows] : r.evolve_folds)
      a.max_fold_valid_rows =
          std::max<std::int64_t>(a.max_fold_valid_rows, static_cast<std::int64_t>(valid_rows.size()));
  }
  a.num_classes = r.num_classes;
  a.logger = r.logger;
  a.param = param;
  return a;
}

evolution::StrategyCtx strategy_base_ctx(const EvolutionRequest& r, const Value& param,
                                         evolution::ColumnMapPtr col_dict) {
  evolution::StrategyCtx base;
  base.logger = r.logger;
  base.context = r.context;
  base.classes = r.num_classes;
  base.score_f = r.score_f_name;
  base.maximize = r.maximize;
  if (!col_dict) {
    col_dict = std::make_shared<genes::ColumnMap>();
    if (r.col_dict.is_dict())
      for (const auto& [k, v] : r.col_dict.as_dict()) {
        std::vector<std::string> names;
        if (v.is_sequence())
          for (const auto& n : v.as_list()) names.push_back(n.as_string());
        col_dict->emplace_back(k.as_string(), std::move(names));
      }
  }
  base.col_dict = std::move(col_dict);
  base.param = param;
  base.df_path = r.train_dt_path;
  base.target = r.target;
  base.folds = {r.evolve_folds};
  base.tsgi = r.tsgi;
  base.target_transform = individual_target_step(r.classification, r.num_classes, r.target_transform);
  base.random_state = r.seed;
  base.accuracy = r.accuracy;
  base.time_tolerance = r.time_tolerance;
  base.interpretability = r.interpretability;
  // Columns besides the target (and the weight column).
  base.train_shape =
      genes::TrainShape{r.train_shape.first, r.train_shape.second - 1 - (r.weight_column ? 1 : 0)};
  if (r.classification) {
    Value::List codes;
    for (std::size_t i = 0; i < r.labels.size(); ++i) codes.emplace_back(static_cast<std::int64_t>(i));
    base.labels = Value::list(std::move(codes));
  }
  base.optimal_n_estimators = r.optimal_n_estimators;
  base.kwargs.set(Value("experiment_id"), Value(r.experiment_id));
  base.kwargs.set(Value("tmp_dir"), Value(r.tmp_dir));
  return base;
}

evolution::ProgressFn strategy_progress(const EvolutionRequest& r) {
  if (!r.task) return nullptr;
  return [task = r.task, id = r.experiment_id](const std::string& m) { send_update(*task, id, m); };
}

namespace {

// The feature-selection schemes over the experiment's data. What a scheme
// gives is handed on as it came: a short population (the permutation
// scheme's fallback gives none) fails the search's size check.
evolution::StrategyPopulationFn strategy_population_hook(const EvolutionRequest& r,
                                                         const evolution::GetPopulationArgs& population) {
  evolution::StrategyCtx base = strategy_base_ctx(r, population.param, population.col_dict);
  return evolution::make_strategy_population(std::move(base), strategy_progress(r));
}

}  // namespace

evolution::SearchHooks engine_search_hooks(const EvolutionRequest& r, const Value& param) {
  evolution::DefaultSearchInputs in;
  in.population.logger = r.logger;
  in.population.num_classes = r.num_classes;
  auto columns = std::make_shared<genes::ColumnMap>();
  if (r.col_dict.is_dict())
    for (const auto& [k, v] : r.col_dict.as_dict()) {
      std::vector<std::string> names;
      if (v.is_sequence())
        for (const auto& n : v.as_list()) names.push_back(n.as_string());
      columns->emplace_back(k.as_string(), std::move(names));
    }
  in.population.col_dict = columns;
  in.population.target = r.target;
  // Columns besides the target (and the weight column).
  in.population.train_shape =
      genes::TrainShape{r.train_shape.first, r.train_shape.second - 1 - (r.weight_column ? 1 : 0)};
  in.population.accuracy = r.accuracy;
  in.population.time_tolerance = r.time_tolerance;
  in.population.interpretability = r.interpretability;
  in.population.param = param;
  // Fresh individuals of a time series (the search's when the tuning gave
  // it none to start from) need the series' facts for their lag genes.
  in.population.tsgi = r.tsgi;
  in.population.target_transform =
      individual_target_step(r.classification, r.num_classes, r.target_transform);
  auto scoring = std::make_shared<evolution::ScorePopulationArgs>();
  scoring->tuning = utils::TuneLevel::LARGE;
  scoring->context = r.context ? Value(r.context->to_value()) : Value();
  scoring->logger = r.logger;
  scoring->shape = {r.train_shape.first, r.train_shape.second};
  scoring->train_shape = std::vector<std::int64_t>{r.train_shape.first, r.train_shape.second};
  scoring->target = r.target;
  scoring->weight_column = r.weight_column;
  scoring->num_validation_splits = static_cast<std::int64_t>(r.folds.size());
  scoring->score_f = r.score_f_name;
  if (r.classification) {
    Value::List codes;
    for (std::size_t i = 0; i < r.labels.size(); ++i) codes.emplace_back(static_cast<std::int64_t>(i));
    scoring->labels = Value::list(std::move(codes));
  }
  scoring->seed = r.seed;
  scoring->accuracy = r.accuracy;
  scoring->time_tolerance = r.time_tolerance;
  scoring->interpretability = r.interpretability;
  scoring->param = param;
  if (r.task) scoring->task_aborted = [task = r.task] { return task->is_aborted(); };
  in.scoring = scoring;
  in.scoring_kwargs = Value::dict({{Value("tmp_dir"), Value(r.tmp_dir)}});
  in.ngene = search_limits_args(r, param);
  if (r.task) {
    in.is_aborted = [task = r.task] { return task->is_aborted(); };
    in.is_stopped = [task = r.task] { return task->is_stopped(); };
  }
  const evolution::GetPopulationArgs population = in.population;
  evolution::SearchHooks h = evolution::default_search_hooks(std::move(in));
  h.strategy_population = strategy_population_hook(r, population);
  return h;
}

void install_search_memory_estimate() {
  evolution::set_xgboost_memory_estimate([](const evolution::SetNgeneArgs& a) {
    std::optional<models::MemoryShape> valid;
    if (a.valid_df_shape) valid = models::MemoryShape{a.valid_df_shape->first, a.valid_df_shape->second};
    const models::MemoryEstimate e = models::xgboost_memory_estimate(
        a.disable_gpus, {a.train_df_shape.first, a.train_df_shape.second}, valid, a.num_classes,
        a.max_fold_valid_rows, a.max_depth ? Value(*a.max_depth) : Value(),
        a.max_bin ? Value(*a.max_bin) : Value(), a.param);
    return evolution::XgbMemoryEstimate{.actual_total_mem = e.actual_total_mem,
                                        .nfeatures_max = static_cast<double>(e.nfeatures_max),
                                        .nfeatures_min = static_cast<double>(e.nfeatures_min),
                                        .overhead = e.overhead,
                                        .xgboost_mem_usage = e.xgboost_memory_usage};
  });
}

void install_engine_search() {
  install_search_memory_estimate();
  // The feature brain offers other runs' entries only once those finished.
  evolution::set_brain_entry_finished(brain_entry_of_finished_run);
  DriverHooks h = driver_hooks();
  h.make_search = [](const EvolutionRequest& r) {
    const Value param = search_params(r);
    return make_suggest_pipeline_search(r, engine_search_hooks(r, param), param);
  };
  set_driver_hooks(std::move(h));
}

void install_suggest_pipeline(SearchHooksFactory factory) {
  DriverHooks h = driver_hooks();
  h.make_search = [factory = std::move(factory)](const EvolutionRequest& r) {
    return make_suggest_pipeline_search(r, factory(r));
  };
  set_driver_hooks(std::move(h));
}

}  // namespace vennelcore::experiment
