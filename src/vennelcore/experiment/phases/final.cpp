// The final pipeline: fitted on the best individual of the search when the
// final-pipeline provider is installed; otherwise the log and the task say
// the phase is not available (and the fold files stay for whoever fits it).
#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/search/tournaments.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/progress_report.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/genes_summary.h"
#include "vennelcore/experiment/outputs/local_time.h"
#include "vennelcore/experiment/outputs/scoring_package_builder.h"
#include "vennelcore/experiment/outputs/scoring_schema.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/outputs/vexo_builder.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/device_probes.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/model_loading.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {

namespace {

void write_genes_summary(RundriverState& st) {
  set_stage(st, "rundriver:summary2");
  const auto sections =
      make_genes_summary(st.setup.experiment_id, st.folds.num_validation_splits, st.setup.iterations,
                         st.evolution.summary_population, st.evolution.best_id, st.data.train_dt_shape,
                         st.evolution.genes_collection, local_time_minutes());
  std::string text;
  for (const auto& section : sections)
    for (const auto& line : section) text += line + "\n";
  logging::loggerdebug(st.logger, text);
  write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kGeneSummary), text);
}

// Where each individual of the final population came from.
void log_provenance(RundriverState& st) {
  const std::string best = st.evolution.best_id ? std::to_string(*st.evolution.best_id) : "None";
  const auto& pop = st.evolution.population;
  for (std::size_t i = 0; i < pop.size(); ++i) {
    if (!pop[i]) continue;
    const auto& ind = *pop[i];
    const Value args[] = {Value(static_cast<std::int64_t>(i)), Value(best), Value(ind.from_brain_count),
                          Value(ind.derived_from_brain_count)};
    if (ind.derived_from_brain)
      logging::loggerinfo(st.logger,
                          core::pyformat(kIndividualDerivedFromBrain, {args[0], args[1], args[2], args[3]}));
    else if (ind.from_brain)
      logging::loggerinfo(st.logger,
                          core::pyformat(kIndividualFromBrain, {args[0], args[1], args[2], args[3]}));
    else
      logging::loggerinfo(st.logger, core::pyformat(kIndividualNotFromBrain, {args[0], args[1]}));
  }
}

// The last iteration's importance files take their final names.
void export_importance_files(RundriverState& st) {
  const auto& p = st.evolution.best_indiv_paths;
  const auto& dir = st.setup.tmp_dir;
  auto move = [](const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!from.empty() && std::filesystem::exists(from, ec)) std::filesystem::rename(from, to);
  };
  if (!p[1].empty()) {
    const std::string features = files::in_dir(dir, files::kFeaturesTxt);
    move(p[1], features);
    move(p[2], files::in_dir(dir, files::kCoefsTxt));
    move(p[3], files::in_dir(dir, files::kFeaturesTabTxt));
    move(p[5], files::in_dir(dir, files::kFeaturesJson));
    move(p[6], files::in_dir(dir, files::kCoefsJson));
    logging::loggerinfo(st.logger, core::pyformat(kExportingImportances, Value(features)));
  }
  if (!p[4].empty()) {
    const std::string orig = files::in_dir(dir, files::kFeaturesOrigTxt);
    move(p[4], orig);
    move(p[7], files::in_dir(dir, files::kFeaturesOrigJson));
    logging::loggerinfo(st.logger, core::pyformat(kExportingOrigImportances, Value(orig)));
  }
}

// The best individual's score and deviation as the search left them.
std::pair<std::optional<double>, std::optional<double>> best_scores(const RundriverState& st) {
  const auto& ev = st.evolution;
  if (ev.best_id && *ev.best_id >= 0 && *ev.best_id < static_cast<std::int64_t>(ev.population.size())) {
    const auto& best = ev.population[static_cast<std::size_t>(*ev.best_id)];
    if (best) return {best->score(), best->score_sd()};
  }
  if (ev.best_scores.empty()) return {};
  return {ev.best_scores.back(), ev.best_score_sds.empty() ? std::nullopt : ev.best_score_sds.back()};
}

// The final pipeline's scores are usable: a missing validation score falls
// back to the best individual's, and a final pipeline clearly worse than the
// baseline is a warning.
void check_final_scores(const RundriverArgs& args, RundriverState& st) {
  set_stage(st, "rundriver:summary1");
  if (task_aborted(st)) return;
  const bool any = !st.evolution.best_scores.empty() || !st.evolution.population.empty();
  VZ_ASSERT(any, kBestIndividualNone);
  const auto [score, sd] = best_scores(st);
  VZ_ASSERT(score, kBestScoreNone);
  VZ_ASSERT(std::isfinite(*score), kBestScoreInf);
  VZ_ASSERT(sd, kBestScoreSdNone);
  VZ_ASSERT(std::isfinite(*sd), kBestScoreSdInf);
  auto& fr = st.final.result;
  if (!fr.valid_score || std::isnan(*fr.valid_score)) {
    logging::loggerwarning(
        st.logger, core::pyformat(kValidScoreUnavailable, fr.valid_score ? Value(*fr.valid_score) : Value()));
    fr.valid_score = score;
    fr.valid_score_sd = sd;
    // The curves that go with the score are the best individual's too.
    const auto& ev = st.evolution;
    if (ev.best_id && *ev.best_id >= 0 && *ev.best_id < static_cast<std::int64_t>(ev.population.size())) {
      if (const auto& best = ev.population[static_cast<std::size_t>(*ev.best_id)]) {
        if (args.classification) {
          fr.valid_gains = best->gains();
          fr.valid_roc = best->roc();
        } else {
          fr.valid_act_vs_pred = best->act_vs_pred();
        }
      }
    }
    logging::loggerwarning(st.logger, core::pyformat(kValidScoreFromBest, Value(*fr.valid_score)));
  }
  VZ_ASSERT(fr.valid_score, kValidScoreNone);
  VZ_ASSERT(std::isfinite(*fr.valid_score), kValidScoreInf);
  VZ_ASSERT(fr.valid_score_sd, kValidScoreSdNone);
  VZ_ASSERT(std::isfinite(*fr.valid_score_sd), kValidScoreSdInf);
  auto text = [](const std::optional<double>& v) { return v ? Value(*v) : Value(); };
  if (st.data.test_dt_shape) {
    VZ_ASSERT(!fr.test_score || std::isfinite(*fr.test_score),
              core::pyformat(kInvalidTestScore, text(fr.test_score)));
    VZ_ASSERT(!fr.test_score_sd || std::isfinite(*fr.test_score_sd),
              core::pyformat(kInvalidTestScoreSd, text(fr.test_score_sd)));
  } else {
    VZ_ASSERT(!fr.test_score && !fr.test_score_sd, "");
  }
  const auto& base = st.evolution.baseline_score;
  const auto& base_sd = st.evolution.baseline_score_sd;
  if (!base || !base_sd) return;
  const double v = *fr.valid_score, vs = *fr.valid_score_sd, b = *base, bs = *base_sd;
  const bool good = (st.data.maximize && v + vs >= b - bs) || (!st.data.maximize && v - vs <= b + bs) ||
                    std::abs(v - b) < bs + vs;
  if (good) return;
  const std::string warning = core::pyformat(
      kWorseThanBaseline, {Value(st.data.score_f_name), Value(v), Value(st.data.score_f_name), Value(b)});
  logging::loggerwarning(st.logger, warning);
  send_warning(*st.task, st.setup.experiment_id, warning);
}

// The best individual of the last iteration, or none for a search that
// keeps no individuals.
evolution::IndividualPtr best_individual(const RundriverState& st) {
  const auto& ev = st.evolution;
  if (!ev.best_id || *ev.best_id < 0 || *ev.best_id >= static_cast<std::int64_t>(ev.population.size()))
    return nullptr;
  return ev.population[static_cast<std::size_t>(*ev.best_id)];
}

// "schema.pickle": the training columns any individual of the last
// population reads, the target, weight and fold columns, and what the best
// individual makes of them.
void write_schema(const RundriverArgs& args, RundriverState& st, const evolution::Individual& best) {
  logging::loggerdebug(st.logger, std::string(kWritingSchema));
  ScoringSchemaInputs in;
  in.columns_for_schema = &st.data.schema;
  in.input_features = population_input_features(st.evolution.population);
  // The target's record describes the values the scorers show and check.
  in.special_cols.push_back(args.target);
  if (st.data.weight_column) in.special_cols.push_back(*st.data.weight_column);
  if (args.fold_column) in.special_cols.push_back(*args.fold_column);
  // The names of the final pipeline's features, in the order of its
  // description map; empty when there is none.
  Value::List transformed;
  if (best.feature_desc())
    for (const auto& [name, desc] : *best.feature_desc()) transformed.emplace_back(name);
  in.transformed_features = Value::list(std::move(transformed));
  in.target = args.target;
  in.classification = args.classification;
  // The scorers name their probability columns by these labels, in the
  // order of the model's class codes (numbers by value): the natural order
  // of the labels' texts puts "1" before "-1".
  if (args.classification) in.labels = st.data.label_classes;
  in.missing_values = config::config().get("missing_values");
  const auto schema = make_scoring_schema(in);
  write_scoring_schema(*schema, files::in_dir(st.setup.tmp_dir, files::kSchema));
  logging::loggerdebug(st.logger, std::string(kDoneWritingSchema));
}

// The final population: the search's last population narrowed by the same
// tournament style as the search, to one individual for a single model and
// to one base model per level (the final model count over the ensemble
// folds) for a stacked ensemble.
evolution::Population sample_final_population(const RundriverArgs& args, RundriverState& st) {
  const auto& ev = st.evolution;
  logging::loggerinfo(st.logger, core::pyformat(kFinalPopulationBefore,
                                                Value(static_cast<std::int64_t>(ev.population.size()))));
  // The lag-based time-series recipe fits no ensemble over folds.
  const std::int64_t folds = st.data.tsgi ? 1 : std::max<std::int64_t>(args.num_ensemble_folds, 1);
  const std::int64_t pop_size_to_return = final_ensemble_level(args, st) > 0 ? ev.models_final / folds : 1;
  const std::int64_t num_individuals = ev.num_individuals > 0 ? ev.num_individuals : args.num_individuals;
  evolution::Population scored;
  for (const auto& ind : ev.population)
    if (ind) scored.push_back(ind);
  evolution::Population sampled =
      evolution::tournament(scored,
                            {.num_individuals = num_individuals,
                             .maximize = st.data.maximize,
                             .random_state = st.setup.seed,
                             .pop_size_to_return = pop_size_to_return},
                            args.accuracy, args.time_tolerance, args.interpretability);
  const auto size = static_cast<std::int64_t>(sampled.size());
  if (size > pop_size_to_return)
    throw AssertionError(core::pyformat(kFinalPopulationTooLarge, {Value(size), Value(pop_size_to_return)}));
  logging::loggerinfo(
      st.logger, core::pyformat(kFinalPopulationAfter, {Value(size), Value(ev.models_final), Value(folds)}));
  return sampled;
}

// The final model as one more point of the score history, reported like an
// iteration of the search; its model-type entry names the model type of
// each individual the final model was fitted from, in their order.
void report_final_progress(RundriverState& st, const evolution::Population& fitted) {
  const auto& fin = st.final.result.final_individual;
  if (!fin) return;
  // A validation score the final pipeline could not compute is no point of
  // the history (the individual holds it as the scorer's worst value); the
  // final score checks that follow warn of it and take the search's score.
  // Any other final score is reported, and the report refuses one that is
  // not a finite number.
  if (const auto& valid = st.final.result.valid_score; valid && std::isnan(*valid)) return;
  auto& ev = st.evolution;
  // A refit of a resumed experiment is judged against its own final model:
  // the histories of this run's tuning start over, and the final model is
  // not one more iteration.
  const bool refit = st.setup.doing_refit;
  if (refit) {
    ev.baseline_score = fin->score();
    ev.baseline_score_sd = fin->score_sd();
    ev.best_scores.clear();
    ev.best_score_sds.clear();
    ev.best_types.clear();
  }
  IterationRecord rec;
  rec.population = {fin};
  rec.best_id = 0;
  rec.best_score = fin->score().value_or(std::nan(""));
  rec.best_score_sd = fin->score_sd().value_or(std::nan(""));
  const auto booster = fin->get_booster();
  rec.best_model_type = std::string(
      models::get_feature_evolution_model_type_from_booster(booster ? Value(*booster) : Value()).name);
  rec.best_nfeatures = fin->feature_desc() ? static_cast<std::int64_t>(fin->feature_desc()->size()) : 0;
  rec.best_ntransformers = static_cast<std::int64_t>(fin->genome.size());
  ev.best_scores.push_back(fin->score());
  ev.best_score_sds.push_back(fin->score_sd());
  auto short_type = [](std::string type) {
    for (auto p = type.find("Model"); p != std::string::npos; p = type.find("Model")) type.erase(p, 5);
    return type;
  };
  std::string types;
  for (const auto& ind : fitted) {
    if (!ind) continue;
    const auto b = ind->get_booster();
    types += (types.empty() ? "" : ", ") +
             short_type(std::string(
                 models::get_feature_evolution_model_type_from_booster(b ? Value(*b) : Value()).name));
  }
  ev.best_types.push_back("[" + (fitted.empty() ? short_type(rec.best_model_type) : types) + "]");
  // Otherwise the final model counts as one more iteration.
  ProgressInput pin{.report_type = "final",
                    .experiment_id = st.setup.experiment_id,
                    .score_f_name = st.data.score_f_name,
                    .maximize = st.data.maximize,
                    .iter_num = refit ? ev.iter_num : ev.iter_num + 1,
                    .iterations = refit ? st.setup.iterations : st.setup.iterations + 1,
                    .total_num_models_trained = ev.total_num_models_trained,
                    .total_num_models_to_train = ev.total_num_models_to_train,
                    .total_num_features_created = ev.total_num_features_created,
                    .best = &rec,
                    .best_scores = &ev.best_scores,
                    .best_types = &ev.best_types,
                    .plot_df = &ev.plot_df,
                    .models_shown = &ev.models_shown};
  report_progress_rundriver(*st.task, st.logger, pin);
}

}  // namespace

std::filesystem::path scoring_base(const RundriverArgs& args) {
  return tmp_dir_base_of(args);
}

namespace {

std::string relative_to(const std::filesystem::path& base, const std::string& p) {
  return std::filesystem::relative(std::filesystem::absolute(p), std::filesystem::absolute(base)).string();
}

// The first line of an error's text, for the console.
std::string final_console_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

// The standalone scoring package, when it is requested, under its phase
// timer. A failed build is logged and the experiment goes on without a
// package, unless the model gave values JSON cannot hold (an unstable model:
// InvalidDataError) or `hard_asserts` asks for the error.
void create_scoring_package(const RundriverArgs& args, RundriverState& st, bool have_pred_contribs) {
  const Value requested =
      make_scoring_pipeline_of(args);
  auto& fr = st.final.result;
  Timer& timer = timer_of(st.timers, python_timer_key);
  timer.start();
  if (requested.truthy() && scoring_package_builder() && !fr.fitted_model_path.empty()) {
    logging::loggerinfo(st.logger, std::string(kBuildingScoringPackage));
    send_update(*st.task, st.setup.experiment_id, std::string(kBuildingScoringPackage));
    const std::filesystem::path base = scoring_base(args);
    // Interruptions and exit requests are no std::exception: they pass.
    try {
      const auto path = scoring_package_builder()(
          {.unfitted_pipeline_path = relative_to(
               base, fr.unfitted_pipeline_path.empty() ? fr.fitted_model_path : fr.unfitted_pipeline_path),
           .fitted_model_path = relative_to(base, fr.fitted_model_path),
           .tmp_dir_base = base.string(),
           .experiment_id = st.setup.experiment_id,
           .num_classes = st.data.num_classes,
           .time_series = st.data.tsgi != nullptr,
           .have_pred_contribs = have_pred_contribs,
           .logger = st.logger});
      fr.scoring_pipeline_path = path.value_or("");
      logging::loggerinfo(st.logger, std::string(kBuiltScoringPackage));
    } catch (const std::exception& e) {
      logging::loggerwarning(st.logger,
                             core::pyformat(kScoringPackageFailed, Value(logging::current_exception_text())));
      // The console has one line of it: the build was announced there.
      send_warning(*st.task, st.setup.experiment_id,
                   core::pyformat(kScoringPackageFailed, Value(final_console_line(e.what()))));
      fr.scoring_pipeline_path = "";
      if (std::string_view(e.what()).find(kScoringPackageNaNCause) != std::string_view::npos)
        throw InvalidDataError(std::string(kScoringPackageNaN));
      if (config::config().get_bool("hard_asserts")) throw;
    }
  }
  timer.stop(0);
}

// The standalone scoring pipelines: the scoring package when it is
// requested, then the vexo pipeline when it is requested and the final
// pipeline can be written into one, each under its phase timer.
namespace {

void create_scoring_pipelines_body(const RundriverArgs& args, RundriverState& st) {
  system::set_proctitle_in_parent(st.setup.experiment_id, "rundriver:create_scoring_pipelines");
  const Value requested = make_vexo_pipeline_of(args);
  const bool make_vexo_old = requested.truthy();
  bool make_vexo = make_vexo_old;
  auto& fr = st.final.result;
  // A vexo pipeline the final pipeline cannot make is dropped first: it
  // alone does not start the scoring pipelines' work.
  if (make_vexo && !fr.pipeline_can_vexo) {
    const std::string message(kCannotVexo);
    send_warning(*st.task, st.setup.experiment_id, message);
    logging::loggerwarning(st.logger, message);
    make_vexo = false;
    // Under hard_asserts a requested vexo pipeline given up fails the end.
    if (config::config().get_bool("hard_asserts") && make_vexo != make_vexo_old) {
      st.final.soft_fail_msg = std::string(kVexoSoftFail);
      st.final.soft_fail_at_end = true;
    }
  }
  // Whether the fitted model gives per-feature contributions, asked of the
  // stored model in a worker (its stall reference scaled by the training
  // data's size) before either pipeline is built.
  bool have_pred_contrib = true;
  if (make_vexo ||
      make_scoring_pipeline_of(args).truthy()) {
    logging::loggerinfo(st.logger, std::string(kCreatingScoringPipelines));
    if (const std::string& model = fr.fitted_model_path; !model.empty())
      have_pred_contrib = utils::have_pred_contribs(model, st.data.train_dt_shape, st.logger);
  }
  create_scoring_package(args, st, have_pred_contrib);
  Timer& timer = timer_of(st.timers, vexo_timer_key);
  timer.start();
  if (make_vexo && vexo_builder() && !fr.fitted_model_path.empty()) {
    logging::loggerinfo(st.logger, std::string(kBuildingVexo));
    send_update(*st.task, st.setup.experiment_id, std::string(kBuildingVexo));
    const std::filesystem::path base = scoring_base(args);
    // As for the package, an interruption or an exit request is no
    // std::exception and ends the run: a user's interrupt is not turned into
    // a skipped pipeline. The build's own staging leaves no half-made folder.
    try {
      const auto path = vexo_builder()({.fitted_model_path = relative_to(base, fr.fitted_model_path),
                                        .tmp_dir_base = base.string(),
                                        .tmp_dir = st.setup.tmp_dir,
                                        .experiment_id = st.setup.experiment_id,
                                        .logger = st.logger});
      fr.vexo_pipeline_path = path.value_or("");
      logging::loggerinfo(st.logger, std::string(kBuiltVexo));
    } catch (const std::exception& e) {
      logging::loggerwarning(st.logger, core::pyformat(kVexoBuildFailed, Value(logging::current_exception_text())));
      send_warning(*st.task, st.setup.experiment_id,
                   core::pyformat(kVexoBuildFailed, Value(final_console_line(e.what()))));
      fr.vexo_pipeline_path = "";
      // What the failed build left is no pipeline.
      storage::remove((std::filesystem::path(st.setup.tmp_dir) / "vexo_pipeline").string());
      if (config::config().get_bool("hard_asserts")) throw;
    }
  }
  timer.stop(0);
}

}  // namespace

void create_scoring_pipelines(const RundriverArgs& args, RundriverState& st) {
  process::trace_call("create_scoring_pipelines", {{Value("tmp_dir"), Value(st.setup.tmp_dir)}},
                      [&] { create_scoring_pipelines_body(args, st); });
}

}  // namespace

namespace {

// The training and test frames are done with once the final model is (or
// will not be) fitted: they go, whatever the debug settings keep.
void remove_train_and_test_frames(const RundriverState& st) {
  storage::remove(st.data.train_dt_path);
  storage::remove(st.data.test_dt_path);
}

}  // namespace

std::int64_t final_ensemble_level(const RundriverArgs& args, const RundriverState& st) {
  return st.data.tsgi || st.folds.single_final_model ? 0 : args.ensemble_level;
}

void phase_final(const RundriverArgs& args, RundriverState& st) {
  set_stage(st, "rundriver:final_model");
  // The phase is timed from its start, against the estimate's count for the
  // final pipeline; a phase that fits no model stops it with none.
  Timer& timer = timer_of(st.timers, "Final pipeline training");
  timer.start(st.evolution.models_final);
  models::check_no_xgboost_or_lightgbm_or_cuda_context();
  if (task_aborted(st)) {
    remove_train_and_test_frames(st);
    timer.stop(0);
    return;
  }
  if (st.evolution.best_id) {
    log_provenance(st);
    export_importance_files(st);
    // The labels the final pipeline and the scoring schema name are the
    // mapping the target check made, class for class.
    if (args.classification)
      VZ_ASSERT(st.data.label_classes == st.data.orig_label_classes, kLabelMappingModified);
  }
  const auto& hooks = driver_hooks();
  if (!hooks.fit_final || !st.evolution.search_state) {
    // The log and the task say why the experiment ends without a model.
    const std::string why(hooks.fit_final ? kFinalWithoutIndividual : kFinalNotAvailable);
    logging::loggerwarning(st.logger, why);
    send_warning(*st.task, st.setup.experiment_id, why);
    // Without the final-pipeline provider the frames stay for a later fit.
    if (hooks.fit_final) remove_train_and_test_frames(st);
    timer.stop(0);
  } else {
    // The individuals the tournament draws for the final model: one for a
    // single model (its model type is the one reported for the final
    // point), one base model each for a stacked ensemble.
    evolution::Population fitted;
    bool unfitted_written = false;
    if (const auto best = best_individual(st)) {
      // The best individual's pipeline, unfitted, comes before the schema.
      if (hooks.write_unfitted) {
        FinalRequest unfitted;
        unfitted.base = evolution_request(args, st);
        unfitted.state = st.evolution.search_state;
        hooks.write_unfitted(unfitted);
        unfitted_written = true;
      }
      write_schema(args, st, *best);
      fitted = sample_final_population(args, st);
    }
    // The fold files and other temporary frames go, unless a debug setting
    // keeps them. The validation frame stays: the final fit reads it.
    logging::loggerinfo(st.logger, std::string(kDeletingBeforeFinal));
    const auto& cfg = config::config();
    if (!cfg.get_bool("debug_feature_cache_files") && !cfg.get_bool("debug_final_feature_cache_files")) {
      storage::delete_temp_bin_files(st.setup.tmp_dir,
                                     {st.data.train_dt_path, st.data.test_dt_path.value_or(""),
                                      st.data.valid_dt_path.value_or("")},
                                     utils::max_threads());
    }
    // Asked once more: an abort by now leaves the final model unfitted.
    if (task_aborted(st)) {
      remove_train_and_test_frames(st);
      timer.stop(0);
      return;
    }
    set_stage(st, "rundriver:final_model");
    status_message(st, std::string(kFittingFinalModel));
    const FinalRequest req{.base = evolution_request(args, st),
                           .state = st.evolution.search_state,
                           .schema = st.data.schema,
                           .valid_dt_path = st.data.valid_dt_path,
                           .test_dt_path = st.data.test_dt_path,
                           .orig_test_y = st.data.orig_test_y,
                           .test_w = st.data.test_w,
                           .ensemble_level = final_ensemble_level(args, st),
                           .num_ensemble_folds = st.data.tsgi ? 1 : args.num_ensemble_folds,
                           .ensemble_folds = st.data.tsgi ? std::nullopt : st.folds.ensemble_folds,
                           .population = fitted,
                           .last_population = st.evolution.population,
                           .unfitted_written = unfitted_written};
    st.final.result = hooks.fit_final(req);
    st.final.available = true;
    // The final models count, and their progress is reported, however the
    // task stands now.
    st.evolution.total_num_models_trained += st.evolution.models_final;
    report_final_progress(st, fitted);
    models::check_no_xgboost_or_lightgbm_or_cuda_context();
    remove_train_and_test_frames(st);
    timer.stop(st.evolution.models_final);
    check_final_scores(args, st);
    models::check_no_xgboost_or_lightgbm_or_cuda_context();
    if (!task_aborted(st)) write_genes_summary(st);
    if (!task_aborted(st)) create_scoring_pipelines(args, st);
  }
}

}  // namespace vennelcore::experiment
