// The model and feature tuning of a run: after the feature-brain import,
// when the population the search starts from is not full yet. Its tuned
// parameters, population and counters go to the search; without it the
// leaderboard files say that no tuning was done.
#include <algorithm>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/individual/ncol_effectives.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/run_plan.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/phases/tuning_steps.h"
#include "vennelcore/experiment/target/choice.h"
#include "vennelcore/experiment/tuning/leaderboard.h"
#include "vennelcore/experiment/tuning/tune_params.h"

namespace vennelcore::experiment {

TuneParamsArgs param_tuning_args(const RundriverArgs& args, RundriverState& st) {
  auto& ev = st.evolution;
  const EvolutionRequest r = evolution_request(args, st);
  const Value param =
      ev.xgb_params.is_dict() ? ev.xgb_params.deep_copy() : run_model_params(run_model_facts(args, st));
  const ValueMap kwargs{{Value("experiment_id"), Value(st.setup.experiment_id)},
                        {Value("tmp_dir"), Value(st.setup.tmp_dir)}};
  TuneParamsArgs a;
  auto& p = a.population;
  p.parameter_tuning_num_models = args.parameter_tuning_num_models;
  p.param = param;
  p.target_transform =
      individual_target_step(r.classification, r.num_classes,
                             ev.tuned_target_transform ? ev.tuned_target_transform : r.target_transform);
  if (!st.setup.random_seed) p.random_state = r.seed;
  p.accuracy = r.accuracy;
  p.time_tolerance = r.time_tolerance;
  p.interpretability = r.interpretability;
  p.maximize = r.maximize;
  p.score_f_name = r.score_f_name;
  p.disable_gpus = r.disable_gpus;
  p.train_shape = r.train_shape;  // the training frame's own shape
  p.test_shape = shape_of(st.data.test_dt_shape);
  p.valid_shape = shape_of(st.data.valid_dt_shape);
  p.classes = r.num_classes;
  p.col_dict = columns_of(r.col_dict);
  p.ncol_effective = static_cast<double>(evolution::get_ncol_effectives(*p.col_dict).ncol_effective);
  p.target = r.target;
  p.imbalance_ratio = st.data.imbalance_ratio;
  p.num_validation_splits = static_cast<std::int64_t>(r.folds.size());
  p.max_fold_valid_rows = st.folds.max_fold_valid_rows;
  p.logger = st.logger;
  p.best_individual_orig = ev.tuning_best_individual;
  p.population = ev.population;
  p.genes_collection = ev.genes;
  p.best_brain_paths_and_files = st.setup.brain_paths;
  p.ensemble_level = run_ensemble_level(args.ensemble_level);
  p.kwargs = kwargs;
  p.tsgi = st.data.tsgi;

  auto& s = a.run;
  s.context = st.context;
  s.plot_df = &ev.plot_df;
  s.models_shown = &ev.models_shown;
  s.best_scores = &ev.best_scores;
  s.best_types = &ev.best_types;
  s.best_score_sds = &ev.best_score_sds;
  s.iter_num = ev.iter_num;
  // The search's own iterations follow the tuning's batches: the run adds
  // the batches it plans to what it is given.
  s.iterations = st.setup.iterations_feature_evolution_planned + ev.iterations_target_transform_tuning;
  s.param = param;
  s.shape = {r.train_shape.first, r.train_shape.second};
  s.target = r.target;
  s.weight_column = r.weight_column;
  s.random_state = r.seed;
  s.logger = st.logger;
  s.maximize = r.maximize;
  s.num_validation_splits = p.num_validation_splits;
  s.score_f = r.score_f_name;
  s.score_f_name = r.score_f_name;
  if (r.classification) {
    Value::List codes;
    for (std::size_t i = 0; i < r.labels.size(); ++i) codes.emplace_back(static_cast<std::int64_t>(i));
    s.labels = Value::list(std::move(codes));
  }
  // The running count goes on from every model the tuning trained so far:
  // the backend's and the target transform's.
  s.total_num_models_trained1 = ev.total_num_models_trained_tune;
  s.total_num_models_to_train = ev.total_num_models_to_train;
  s.total_num_features_survived1 = ev.total_num_features_survived;
  s.disable_gpus = r.disable_gpus;
  s.accuracy = r.accuracy;
  s.time_tolerance = r.time_tolerance;
  s.interpretability = r.interpretability;
  s.train_shape = r.train_shape;
  s.best_brain_paths_and_files = st.setup.brain_paths;
  s.task = st.task;
  s.experiment_id = st.setup.experiment_id;
  s.stop_file = files::in_dir(st.setup.tmp_dir, files::kStop);
  s.run_start = st.setup.start_time;
  s.tsgi = st.data.tsgi;
  s.kwargs = kwargs;
  s.scorer = tuning_population_scorer();
  a.leaderboard_file = files::in_dir(st.setup.tmp_dir, files::kTuningLeaderboard);
  a.leaderboard_simple_file = files::in_dir(st.setup.tmp_dir, files::kTuningLeaderboardSimple);
  return a;
}

void phase_param_tuning(const RundriverArgs& args, RundriverState& st) {
  auto& ev = st.evolution;
  if (static_cast<std::int64_t>(ev.population.size()) >= ev.num_individuals || task_aborted(st)) {
    write_no_tuning_leaderboard(files::in_dir(st.setup.tmp_dir, files::kTuningLeaderboard),
                                files::in_dir(st.setup.tmp_dir, files::kTuningLeaderboardSimple));
    return;
  }
  set_stage(st, "rundriver:parameter tuning");
  status_message(st, "Model and feature tuning...");
  TuneParamsArgs a = param_tuning_args(args, st);
  const TuneParamsResult r = tune_params(a);
  ev.genes = r.genes_collection;
  ev.iterations_tuning = r.iter_num - ev.iter_num;
  ev.iter_num = r.iter_num;
  st.setup.iterations = r.iterations;
  // A tuning that scored no individual counts no models of its own.
  if (!r.tuned) return;
  ev.models_tuning = r.models_trained;
  // The search's default individual is built from the tuned one.
  ev.best_individual_tune_params = r.best_individual;
  ev.xgb_params = r.best_params;
  ev.optimal_n_estimators = r.optimal_n_estimators;
  // A count of 0 cannot start an individual: none.
  if (r.best_ngenes > 0) ev.best_ngenes = r.best_ngenes;
  if (r.best_nfeatures > 0) ev.best_nfeatures = r.best_nfeatures;
  ev.population = r.pop_likebest;
  ev.total_num_models_trained_tune += r.models_trained;
  ev.total_num_models_to_train = std::max(ev.total_num_models_to_train, ev.total_num_models_trained_tune);
  ev.total_num_features_survived += r.features_survived_num;
  // The first score recorded is the baseline when nothing set one before,
  // the score the experiment started from (a score that is no number is
  // passed over, as the search passes it over); its deviation is the best
  // tuned individual's.
  for (const auto& s : ev.best_scores) {
    if (ev.baseline_score) break;
    if (s && std::isfinite(*s)) ev.baseline_score = s;
  }
  if (r.best_individual && !ev.baseline_score_sd) ev.baseline_score_sd = r.best_individual->score_sd();
}

}  // namespace vennelcore::experiment
