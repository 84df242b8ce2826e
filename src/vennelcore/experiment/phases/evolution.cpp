// The feature evolution: resumes the search one iteration at a time,
// records the best score, reports progress and decides when to stop (disk
// limit, convergence, the user's stop or abort, a "STOP" file).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/experiment/driver/early_stopping.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/progress_report.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/gpu_checks.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/importance/dumps.h"
#include "vennelcore/process/trace_events.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/bytes2human.h"

namespace vennelcore::experiment {

namespace {

EvolutionRequest make_request(const RundriverArgs& args, const RundriverState& st) {
  EvolutionRequest r;
  r.experiment_id = st.setup.experiment_id;
  r.tmp_dir = st.setup.tmp_dir;
  r.logger = st.logger;
  r.context = st.context;
  r.task = st.task;
  r.train_dt_path = st.data.train_dt_path;
  r.train_shape = st.data.train_dt_shape;
  r.valid_shape = st.data.valid_dt_shape.value_or(Shape{0, 0});
  r.test_shape = st.data.test_dt_shape.value_or(Shape{0, 0});
  r.target = args.target;
  r.weight_column = st.data.weight_column;
  r.num_classes = st.data.num_classes;
  r.labels = st.data.label_classes;
  r.classification = args.classification;
  r.folds = st.folds.fold_files;
  r.evolve_folds = st.folds.evolve_folds;
  r.score_f_name = st.data.score_f_name;
  r.maximize = st.data.maximize;
  r.accuracy = static_cast<int>(args.accuracy);
  r.time_tolerance = static_cast<int>(args.time_tolerance);
  r.interpretability = static_cast<int>(args.interpretability);
  r.iterations = st.setup.iterations;
  r.iter_num = st.evolution.iter_num;
  r.num_individuals = st.evolution.num_individuals > 0 ? st.evolution.num_individuals : args.num_individuals;
  r.seed = st.setup.seed;
  r.strategy = args.strategy;
  r.tsgi = st.data.tsgi;
  r.disable_gpus = st.setup.disable_gpus;
  r.col_dict = st.data.col_dict;
  r.initial_population = st.evolution.population;
  r.base_individual = st.evolution.best_individual_tune_params;
  r.optimal_n_estimators = st.evolution.optimal_n_estimators;
  r.best_ngenes = st.evolution.best_ngenes;
  r.best_nfeatures = st.evolution.best_nfeatures;
  r.genes_collection = st.evolution.genes;
  r.target_transform = st.evolution.tuned_target_transform ? st.evolution.tuned_target_transform : args.target_transform;
  // The tuned parameters, else the defaults of the knobs.
  r.model_params = st.evolution.xgb_params.is_dict() ? st.evolution.xgb_params : run_model_params(run_model_facts(args, st));
  return r;
}

bool is_perfect(const logging::LoggerArg& logger, const std::string& score_f_name, double score) {
  if (score_f_name.empty() || !metrics::has_scorer(score_f_name) || !std::isfinite(score)) return false;
  return metrics::is_perfect_score(logger, metrics::scorer_entry(score_f_name).score_f, score);
}

// The best individual's importance files of the iteration and the
// feature-brain checkpoint of its population; nothing for a search that
// keeps no individuals.
void dump_iteration(RundriverState& st, const IterationRecord& rec) {
  if (!rec.best_id || *rec.best_id < 0 || *rec.best_id >= static_cast<std::int64_t>(rec.population.size()))
    return;
  const evolution::IndividualPtr& best = rec.population[static_cast<std::size_t>(*rec.best_id)];
  if (!best) return;
  const models::ImportanceView view{.importance = best->importance().get(),
                                    .feature_desc = best->feature_desc().get()};
  // The best individual is serialised once for the iteration's copy and the
  // checkpoint's, which hold the same bytes.
  std::optional<std::string> best_file;
  st.evolution.best_indiv_paths = models::dump_varimp(
      view, files::in_dir(st.setup.tmp_dir, files::kBestIndividual), rec.iter_num, st.logger, true, true,
      [&best, &best_file](const std::string& path) {
        best_file = evolution::dumps_individual(*best);
        storage::save_envelope(*best_file, path);
      });
  if (!st.setup.brain_paths) return;
  evolution::dump_best_brain(st.logger, *best, rec.population,
                             rec.genes ? rec.genes : std::make_shared<evolution::GenesCollection>(),
                             *st.setup.brain_paths, best_file);
}

// The GPU tool that worked at set-up and no longer does: a warning at every iteration.
void recheck_gpu_tool(RundriverState& st) {
  // A tool that did not work at set-up is not asked again.
  if (!st.setup.got_nvidia_smi_start || !*st.setup.got_nvidia_smi_start) return;
  host::SmiStatus now;
  try {
    now = host::nvidia_smi_working(st.logger, false, false);
  } catch (const std::exception& e) {
    now.err = e.what();
  }
  if (now.got_nvidia_smi) return;
  const std::string w = core::pyformat(kGpuToolLost, Value(now.err));
  send_warning(*st.task, st.setup.experiment_id, w);
  logging::loggerwarning(st.logger, w);
}

// What the driver keeps of an iteration's record: the search state, the best
// individual and its score (the first finite one is the baseline), and the
// population when the record carries one.
void take_record(EvolutionState& ev, const IterationRecord& rec) {
  ev.search_state = rec.state;
  ev.summary_population = rec.summary_population;
  ev.best_id = rec.best_id;
  ev.genes_collection = rec.genes_collection;
  if (!rec.population.empty()) {
    ev.population = rec.population;
    ev.genes = rec.genes;
  }
  ev.best_scores.emplace_back(rec.best_score);
  ev.best_score_sds.emplace_back(rec.best_score_sd);
  ev.best_types.push_back(rec.best_model_type);
  if (!ev.baseline_score && std::isfinite(rec.best_score)) {
    ev.baseline_score = rec.best_score;
    ev.baseline_score_sd = rec.best_score_sd;
  }
}

// Without iterations the final model is fitted on the first individual of
// the starting population (one the feature brain gave, else the default
// one), scored once as a tuning pass would score it so that the final
// pipeline has its score to fall back on. No iteration is counted or
// reported.
void take_first_individual(const RundriverArgs& args, RundriverState& st) {
  auto& ev = st.evolution;
  EvolutionRequest req = make_request(args, st);
  req.num_individuals = 1;
  req.iterations = req.iter_num + 1;
  if (!req.initial_population.empty()) req.initial_population.resize(1);
  auto search = driver_hooks().make_search(req);
  const auto rec = search->next();
  if (!rec) return;
  take_record(ev, *rec);
  ev.total_num_models_trained += rec->models_evolution;
}

}  // namespace

EvolutionRequest evolution_request(const RundriverArgs& args, const RundriverState& st) {
  return make_request(args, st);
}

void phase_evolution(const RundriverArgs& args, RundriverState& st) {
  auto& ev = st.evolution;
  const std::string& id = st.setup.experiment_id;
  ev.iter_num_before_evolution = ev.iter_num;
  // The count goes on from the tuning's models; the features are those the
  // genes made so far.
  ev.total_num_models_trained = ev.total_num_models_trained_tune;
  ev.total_num_features_created = ev.genes ? static_cast<std::int64_t>(ev.genes->features_created.size()) : 0;
  const auto& hooks = driver_hooks();
  if (st.setup.iterations <= 0) {
    if (hooks.make_search && hooks.fit_final) take_first_individual(args, st);
    send_progress(*st.task, id, ValueMap{{"type", "update"}, {"max_iterations", ev.iter_num}});
    return;
  }
  if (!hooks.make_search) {
    logging::loggerwarning(st.logger, std::string(kEvolutionNotAvailable));
    send_warning(*st.task, id, std::string(kEvolutionNotAvailable));
    send_progress(*st.task, id, ValueMap{{"type", "update"}, {"max_iterations", ev.iter_num}});
    return;
  }
  ev.available = true;
  ev.message = "Feature Evolution...";
  status_message(st, ev.message);
  send_progress(*st.task, id, ValueMap{{"type", "update"}, {"max_iterations", st.setup.iterations}});
  Timer& timer = timer_of(st.timers, "Feature evolution");
  timer.start(ev.expected_search_models);
  EvolutionRequest request = make_request(args, st);
  request.stop_early_scale = std::make_shared<std::vector<double>>(std::vector<double>{0.0, 0.0});
  const std::shared_ptr<std::vector<double>> stop_early_scale = request.stop_early_scale;
  auto search = hooks.make_search(request);
  const std::string stop_file = files::in_dir(st.setup.tmp_dir, files::kStop);
  while (auto rec = search->next()) {
    ev.iter_num = rec->iter_num;
    // The driver's own work on the iteration, between two trace events.
    const auto t0 = std::chrono::steady_clock::now();
    const std::string finally_str = core::pyformat(kSuggestPipelineYield, Value(ev.iter_num));
    logging::loggerdebug(st.logger, "begin " + finally_str);
    process::trace_point(true, finally_str, st.task, Value(id));
    recheck_gpu_tool(st);
    take_record(ev, *rec);
    ev.models_evolution = rec->models_evolution;
    ev.models_fs = rec->models_fs;
    // The running count goes on from the tuning's models: the backend, the
    // target-transform and the parameter tuning's, then the search's so far.
    ev.total_num_models_trained = ev.total_num_models_trained_tune + rec->models_evolution;
    // The new estimate is logged before the iteration's files are written.
    if (ev.iter_num > ev.iter_num_before_evolution) {
      const std::int64_t old = ev.total_num_models_to_train;
      ev.total_num_models_to_train = ev.total_num_models_trained +
                                     rec->models_trained_evolution * (st.setup.iterations - ev.iter_num) +
                                     ev.models_final;
      if (ev.total_num_models_to_train != old)
        logging::loggerinfo(
            st.logger,
            core::pyformat(kUpdatedModelsToTrain, {Value(old), Value(ev.total_num_models_to_train),
                                                   Value(ev.num_individuals), Value(rec->population_size)}));
    }
    ev.total_num_features_created = rec->features_created;
    dump_iteration(st, *rec);
    const auto disk = host::diskinfo();
    ev.out_of_disk = disk.measured && disk.avail_disk < disk.limit_disk;
    ProgressInput pin{.report_type = "evolution",
                      .experiment_id = id,
                      .score_f_name = st.data.score_f_name,
                      .maximize = st.data.maximize,
                      .iter_num = ev.iter_num,
                      .iterations = st.setup.iterations,
                      .total_num_models_trained = ev.total_num_models_trained,
                      .total_num_models_to_train = ev.total_num_models_to_train,
                      .total_num_features_created = ev.total_num_features_created,
                      .best = &*rec,
                      .best_scores = &ev.best_scores,
                      .best_types = &ev.best_types,
                      .plot_df = &ev.plot_df,
                      .models_shown = &ev.models_shown};
    report_progress_rundriver(*st.task, st.logger, pin);
    const auto [stop_early, scale] =
        should_stop_early(st.logger, args.accuracy, args.early_stopping_rounds, ev.iter_num,
                          ev.iter_num_before_evolution, ev.best_scores, ev.best_score_sds);
    ev.stop_early = stop_early;
    *stop_early_scale = scale;  // the search's next mutation step reads it
    const bool perfect = is_perfect(st.logger, st.data.score_f_name, rec->best_score);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    logging::loggerdebug(st.logger, "end " + finally_str + core::pyformat(" %.5g", Value(secs)));
    process::trace_point(false, finally_str, st.task, Value(id));
    const bool stop_file_seen = stop_requested(stop_file, st.setup.start_time);
    ev.should_finish = ev.out_of_disk || ev.stop_early || st.task->is_stopped() || st.task->is_aborted() ||
                       stop_file_seen || perfect;
    if (!ev.should_finish) continue;
    // A later reason replaces an earlier one; the STOP file names itself
    // only when nothing else ended the search.
    if (stop_file_seen) ev.message = std::string(kStopFile);
    if (ev.out_of_disk) ev.message = core::pyformat(kStopDisk, Value(system::bytes2human(disk.limit_disk)));
    if (ev.stop_early) ev.message = std::string(kStopConverged);
    if (perfect) ev.message = std::string(kStopPerfect);
    if (st.task->is_aborted() || st.task->is_stopped())
      ev.message =
          std::string("Training is ") + (st.task->is_aborted() ? "aborted" : "stopped") + " by user.";
    send_warning(*st.task, id, ev.message);
    logging::loggerwarning(st.logger, ev.message);
    // Only the final models are left to train.
    ev.total_num_models_to_train = ev.total_num_models_trained + ev.models_final;
    if (st.task->is_stopped()) {
      logging::loggerinfo(st.logger, core::pyformat("Now only training %d models in total.",
                                                    Value(ev.total_num_models_to_train)));
    }
    break;
  }
  ev.iterations_evolution = ev.iter_num - ev.iter_num_before_evolution;
  send_progress(*st.task, id, ValueMap{{"type", "update"}, {"max_iterations", ev.iter_num}});
  timer.stop(ev.models_evolution);
}

}  // namespace vennelcore::experiment
