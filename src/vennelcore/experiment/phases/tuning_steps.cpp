/*
 * Runs the backend tuning and then the target-transform tuning, and warns when the model family is
 * forced or a fallback. Each step gathers its arguments from the run's args and state, calls a
 * tuner, and writes the choice back into st.evolution, which is how later steps see it. The
 * backend step comes first because the parameters it stores in xgb_params are the ones the
 * target-transform step trains with; without them that step derives a set and stores it. Both
 * steps add their trained models to the same running totals.
 */
#include "vennelcore/experiment/phases/tuning_steps.h"

#include "vennelcore/config/config.h"
#include "vennelcore/config/postprocess.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/search/tournaments.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/target/choice.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/experiment/tuning/autotune_messages.h"
#include "vennelcore/experiment/tuning/backend.h"
#include "vennelcore/experiment/tuning/score_run.h"
#include "vennelcore/experiment/tuning/target_transform.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/models/base/device_probes.h"
#include "vennelcore/models/params/defaults.h"

namespace vennelcore::experiment {

// A value that is not a dict gives an empty map rather than a null pointer. A group whose value is
// not a sequence keeps its key with no column names.
evolution::ColumnMapPtr columns_of(const Value& col_dict) {
  auto out = std::make_shared<genes::ColumnMap>();
  if (!col_dict.is_dict()) return out;
  for (const auto& [k, v] : col_dict.as_dict()) {
    std::vector<std::string> names;
    if (v.is_sequence())
      for (const auto& n : v.as_list()) names.push_back(n.as_string());
    out->emplace_back(k.as_string(), std::move(names));
  }
  return out;
}

std::optional<genes::TrainShape> shape_of(const std::optional<Shape>& s) {
  if (!s) return std::nullopt;
  return genes::TrainShape(*s);
}

namespace {

// The training columns besides the target and the weight column, as the
// individuals count them.
genes::TrainShape feature_shape(const RundriverState& st) {
  // Ten columns with a target and a weight column count as 8 features, and as 9 when there is no
  // weight column.
  return {st.data.train_dt_shape.first, st.data.train_dt_shape.second - 1 - (st.data.weight_column ? 1 : 0)};
}

// The class codes 0..count-1 of a classification's frames.
Value label_codes(const RundriverArgs& args, std::int64_t count) {
  // A regression gets a null Value, not an empty list. A classification with a count of 3 gets 0,
  // 1, 2.
  if (!args.classification) return Value();
  Value::List codes;
  for (std::int64_t i = 0; i < count; ++i) codes.emplace_back(i);
  return Value::list(std::move(codes));
}

// Parameters tuned on a copy that held fewer classes than the data: the
// data's class count, and the objective and metric of a default map for it
// (the objective and metric follow the class count, whatever the family).
void fit_params_to_classes(const RundriverArgs& args, const RundriverState& st, Value& param) {
  // A map without "num_classes" is read as already matching and is left alone. Only an explicit
  // different count goes on, such as 4 in the map for data with 5 classes.
  if (!param.is_dict() ||
      param.get("num_classes", Value(st.data.num_classes)).as_int() == st.data.num_classes)
    return;
  Value labels;
  if (st.data.labels) {
    Value::List items;
    for (const auto& l : *st.data.labels) items.emplace_back(l);
    labels = Value::list(std::move(items));
  }
  // The full default map is built for the data's class count only to read two keys from it.
  // Everything else in `param` stays as tuned.
  const Value full = models::get_params_any(
      {.logger = st.logger,
       .num_classes = st.data.num_classes,
       .seed = st.setup.seed,
       .disable_gpus = st.setup.disable_gpus,
       .score_f_name = st.data.score_f_name,
       .lossguide = false,
       .monotonicity_constraints = st.data.monotonicity_constraints,
       .silent = Value(),
       .dummy = args.dummy,
       .accuracy = static_cast<std::int64_t>(args.accuracy),
       .time_tolerance = static_cast<std::int64_t>(args.time_tolerance),
       .interpretability = static_cast<std::int64_t>(args.interpretability),
       .min_child_weight = st.data.min_child_weight,
       .ensemble_level = args.ensemble_level,
       .train_shape = st.data.train_dt_shape,
       .valid_shape = st.data.valid_dt_shape ? models::Shape(*st.data.valid_dt_shape) : models::Shape(),
       .labels = labels});
  param.set("num_classes", Value(st.data.num_classes));
  // These two must change together with the class count, or the map would pair an objective for
  // the copy's classes with the data's count.
  for (const char* key : {"objective", "eval_metric"}) param.set(key, full.get(key));
}

ValueMap tuning_kwargs(const RundriverState& st) {
  return ValueMap{{"experiment_id", st.setup.experiment_id}, {"tmp_dir", st.setup.tmp_dir}};
}

std::function<bool()> aborted_test(const RundriverState& st) {
  // Without a task the result is an empty std::function, which must be tested before it is called.
  // The lambda captures the task handle and not `st`, so it doesn't depend on the state's
  // lifetime.
  if (!st.task) return {};
  return [task = st.task] { return task->is_aborted(); };
}

Value run_params(const RundriverArgs& args, const RundriverState& st) {
  // A dict here was stored by an earlier step, such as the backend tuning, and takes precedence
  // over parameters derived from the run's facts.
  if (st.evolution.xgb_params.is_dict()) return st.evolution.xgb_params;
  return run_model_params(run_model_facts(args, st));
}

// The target-transform trials go through the tuning run, in batches, with
// the run's histories and progress.
TuningPopulationScoreFn batched_scoring(RundriverState& st) {
  // The closure holds `st` by reference, so the state must outlive the returned function. Totals
  // and histories are therefore read at each call, not when the closure is made.
  return [&st](evolution::Population pop, const TuningScoreRequest& q) {
    auto& ev = st.evolution;
    TuningRunArgs r;
    r.context = st.context;
    // These are pointers into the run's own state, so whatever the tuning run appends to the
    // histories lands in st.evolution without being copied back.
    r.plot_df = &ev.plot_df;
    r.models_shown = &ev.models_shown;
    r.best_scores = &ev.best_scores;
    r.best_types = &ev.best_types;
    r.best_score_sds = &ev.best_score_sds;
    r.iter_num = q.iter_num;
    r.iterations = q.iterations;
    r.param = q.param;
    r.shape = q.shape;
    r.target = q.target;
    r.weight_column = q.weight_column;
    // Optional request fields get a fallback here: the setup's seed, the scorer's own name for
    // score_f_name, and 5 for each of the three knobs.
    r.random_state = q.random_state.value_or(st.setup.seed);
    r.logger = q.logger;
    r.maximize = q.maximize;
    r.num_validation_splits = q.num_validation_splits;
    r.score_f = q.score_f;
    r.score_f_name = q.score_f_name.value_or(q.score_f);
    r.labels = q.labels;
    // The totals go in by value and are not written back by this closure.
    // run_target_transform_tuning adds the trained models once, after the whole tuning has
    // returned.
    r.total_num_models_trained1 = ev.total_num_models_trained_tune;
    r.total_num_models_to_train = ev.total_num_models_to_train;
    r.total_num_features_survived1 = ev.total_num_features_survived;
    r.genes_collection = q.genes_collection;
    r.disable_gpus = q.disable_gpus;
    r.accuracy = q.accuracy.value_or(5);
    r.time_tolerance = q.time_tolerance.value_or(5);
    r.interpretability = q.interpretability.value_or(5);
    r.train_shape = q.train_shape;
    r.report_type = q.report_type;
    r.tsgi = q.tsgi;
    r.task = st.task;
    r.experiment_id = st.setup.experiment_id;
    r.stop_file = files::in_dir(st.setup.tmp_dir, files::kStop);
    r.run_start = st.setup.start_time;
    r.kwargs = q.kwargs;
    r.scorer = tuning_population_scorer();
    // The population is scored before it is moved into the result. Moving it earlier would hand
    // the scorer an emptied one.
    const auto run = score_tuning_population(pop, r);
    TuningScoreResult out;
    out.pop = std::move(pop);
    out.models_trained = run.models_trained;
    for (const auto& [pos, status] : run.job_status) out.job_status[static_cast<std::size_t>(pos)] = status;
    out.iter_num = run.iter_num;
    out.iterations = run.iterations;
    out.genes_collection = run.genes_collection;
    return out;
  };
}

}  // namespace

void warn_if_no_model_family(const RundriverArgs& args, RundriverState& st) {
  // Every enable_* setting "off": the settings switched one family on to train at all.
  if (const std::string_view forced = config::forced_model_family(); !forced.empty()) {
    const std::string message = core::pyformat(kEveryModelFamilyOff, Value(std::string(forced)));
    logging::loggerwarning(st.logger, message);
    send_warning(*st.task, st.setup.experiment_id, message);
    // The forced family has been reported, so the fallback check below is skipped and the user
    // gets at most one of the two warnings.
    return;
  }
  const std::optional<genes::TrainShape> train = feature_shape(st);
  // The training shape passed here counts features only, unlike the full frame shape that the
  // tuners receive.
  if (!models::can_use_nomodels(args.accuracy, args.interpretability, train, shape_of(st.data.test_dt_shape),
                                shape_of(st.data.valid_dt_shape), 0))
    return;
  std::string booster = config::config().get_string("default_booster");
  // Only these three names are reported as configured. Any other setting is announced as lightgbm.
  if (booster != "gbtree" && booster != "dart" && booster != "lightgbm") booster = "lightgbm";
  const std::string message = core::pyformat(kNoModelFamilyFallback, Value(booster));
  logging::loggerwarning(st.logger, message);
  send_warning(*st.task, st.setup.experiment_id, message);
}

BackendTuningArgs backend_tuning_args(const RundriverArgs& args, const RundriverState& st) {
  BackendTuningArgs a;
  a.context = st.context ? Value(st.context->to_value()) : Value();
  a.experiment_id = st.setup.experiment_id;
  a.shape = {st.data.train_dt_shape.first, st.data.train_dt_shape.second};
  a.target = args.target;
  a.weight_column = st.data.weight_column;
  a.monotonicity_constraints = st.data.monotonicity_constraints;
  a.col_dict = columns_of(st.data.col_dict);
  // The tuning copy's classes: a capped copy can hold fewer than the data.
  a.num_classes = st.folds.small_fold_files ? st.folds.num_classes_tuning : st.data.num_classes;
  a.seed = st.setup.seed;
  a.logger = st.logger;
  a.disable_gpus = st.setup.disable_gpus;
  a.score_f = st.data.score_f_name;
  a.score_f_name = st.data.score_f_name;
  // Labels and target step depend on a.num_classes, so it has to be set before them. For a copy
  // holding 4 of the data's 5 classes the labels are 0 to 3, matching the codes in the small
  // folds.
  a.labels = label_codes(args, a.num_classes);
  a.target_transform = individual_target_step(args.classification, a.num_classes, args.target_transform);
  a.accuracy = static_cast<int>(args.accuracy);
  a.time_tolerance = static_cast<int>(args.time_tolerance);
  a.interpretability = static_cast<int>(args.interpretability);
  a.min_child_weight = st.data.min_child_weight;
  // The training frame's own shape, as for `shape`.
  a.train_shape = genes::TrainShape(st.data.train_dt_shape.first, st.data.train_dt_shape.second);
  a.test_shape = shape_of(st.data.test_dt_shape);
  a.valid_shape = shape_of(st.data.valid_dt_shape);
  a.num_validation_splits = 1;  // the small tuning folds hold one split
  a.kwargs = tuning_kwargs(st);
  a.task_aborted = aborted_test(st);
  a.tsgi = st.data.tsgi;
  return a;
}

// The && chain stops early: with disable_gpus true the map is never read, so the KeyError for a
// missing "n_gpus" can only come up while GPUs are allowed.
bool backend_leaves_gpus_off(const Value& best_param, bool disable_gpus) {
  return !disable_gpus && !models::model_uses_gpu(best_param) &&
         best_param.get("booster", Value("")).as_string() != "ftrl";
}

void tune_backend_step(const RundriverArgs& args, RundriverState& st) {
  if (!args.auto_tune_backend) return;
  const std::string message(kBackendTuningMessage);
  status_message(st, message);
  const BackendTuningArgs a = backend_tuning_args(args, st);
  auto choice = autotune_backend(a, *tuning_population_scorer());
  // This has to happen before the choice is stored below. The tuning may have seen fewer classes
  // than the data, and later steps train on all of them with these parameters.
  fit_params_to_classes(args, st, choice.best_param);

  auto& ev = st.evolution;
  if (backend_leaves_gpus_off(choice.best_param, st.setup.disable_gpus)) {
    logging::loggerwarning(st.logger, std::string(kGpusDisabledByBackend));
    send_warning(*st.task, st.setup.experiment_id, std::string(kGpusDisabledByBackend));
  }
  // The step's own count is overwritten while the run's totals accumulate, so a second call would
  // replace the first and add to the others.
  ev.models_backend_tuning = choice.models_trained;
  ev.total_num_models_trained_tune += choice.models_trained;
  ev.total_num_features_survived += choice.features_survived;
  // From here on run_params returns this map instead of deriving one.
  ev.xgb_params = choice.best_param;
  ev.example_individual = choice.best_individual;
}

// Not a pure getter: it fills st.evolution.xgb_params when the run has none, which is why the
// state is passed as mutable.
TargetTransformTuningArgs target_transform_tuning_args(const RundriverArgs& args, RundriverState& st) {
  auto& ev = st.evolution;
  const std::string board = files::in_dir(st.setup.tmp_dir, files::kTargetTransformLeaderboard);
  TargetTransformTuningArgs a;
  // Set unconditionally because run_target_transform_tuning has already tested the user's switch
  // before it asks for these arguments.
  a.auto_tune_target_transform = true;
  a.context = st.context ? Value(st.context->to_value()) : Value();
  a.param = run_params(args, st);
  if (!ev.xgb_params.is_dict()) ev.xgb_params = a.param;  // the learning rate written below is the run's
  a.shape = {st.data.train_dt_shape.first, st.data.train_dt_shape.second};
  a.target = args.target;
  a.weight_column = st.data.weight_column;
  a.col_dict = columns_of(st.data.col_dict);
  a.classes = st.data.num_classes;
  // With a random seed requested the field stays unset. For a scoring request without a seed,
  // batched_scoring then falls back to the setup's seed.
  if (!st.setup.random_seed) a.random_state = st.setup.seed;
  a.logger = st.logger;
  a.maximize = st.data.maximize;
  // At least one split is passed on, even when the folds report 0.
  a.num_validation_splits = std::max<std::int64_t>(1, st.folds.num_validation_splits);
  a.max_fold_valid_rows = st.folds.max_fold_valid_rows;
  a.score_f = st.data.score_f_name;
  a.score_f_name = st.data.score_f_name;
  a.genes_collection = ev.genes;
  a.disable_gpus = st.setup.disable_gpus;
  a.accuracy = static_cast<int>(args.accuracy);
  a.time_tolerance = static_cast<int>(args.time_tolerance);
  a.interpretability = static_cast<int>(args.interpretability);
  // The training frame's own shape, as for `shape`.
  a.train_shape = genes::TrainShape(st.data.train_dt_shape.first, st.data.train_dt_shape.second);
  a.test_shape = shape_of(st.data.test_dt_shape);
  a.valid_shape = shape_of(st.data.valid_dt_shape);
  a.leaderboard_file = board;
  a.iter_num = ev.iter_num;
  a.iterations = st.setup.iterations_feature_evolution_planned;
  a.kwargs = tuning_kwargs(st);
  a.task_aborted = aborted_test(st);
  a.tsgi = st.data.tsgi;
  return a;
}

namespace {

void run_target_transform_tuning(const RundriverArgs& args, RundriverState& st) {
  auto& ev = st.evolution;
  const std::string board = files::in_dir(st.setup.tmp_dir, files::kTargetTransformLeaderboard);
  // A run without a task counts as not aborted.
  const bool aborted = st.task && st.task->is_aborted();
  // A class count of 1 stands for a regression, so classifications leave here, as do runs with an
  // imported population, the switch off, or an abort already requested. All of them still write
  // the leaderboard text.
  if (ev.got_brain_population || st.data.num_classes != 1 || !args.auto_tune_target_transform || aborted) {
    if (ev.got_brain_population && !ev.population.empty()) {
      // The cast gives null when the first individual has no target step or one of another kind.
      // The tuned transform is then left as it was.
      const auto* step =
          dynamic_cast<const TargetTransformerStep*>(ev.population.front()->target_transformer.get());
      if (step && step->transformer()) ev.tuned_target_transform = step->transformer();
    }
    write_text_atomically(board, std::string(kTargetNoTuning));
    return;
  }
  // Asked once more right before the tuning: an abort by now leaves no
  // leaderboard at all.
  if (st.task && st.task->is_aborted()) return;
  set_stage(st, "rundriver:target_transform_regression");
  status_message(st, "Regression target transformer tuning...");
  const TargetTransformTuningArgs a = target_transform_tuning_args(args, st);
  const auto choice = tune_target_transform(a, batched_scoring(st));
  // Without a choice the genes, iteration counters and model totals are not updated here.
  if (!choice) return;
  ev.genes = choice->genes_collection;
  // The difference must be taken before iter_num is overwritten on the next line: going from 3 to
  // 7 records 4 iterations, while the reverse order would record 0.
  ev.iterations_target_transform_tuning = choice->iter_num - ev.iter_num;
  ev.iter_num = choice->iter_num;
  st.setup.iterations = choice->iterations;
  // Genes and iteration counters are adopted even when no transform was tuned, since the
  // iterations have been used up either way.
  if (!choice->tuned()) return;
  ev.tuned_target_transform = choice->target_transformer;
  if (!choice->best_individual) return;  // nothing to choose between: nothing scored
  ev.tuning_best_individual = choice->best_individual;
  ev.models_target_transform_tuning = choice->models_trained;
  ev.total_num_models_trained_tune += choice->models_trained;
  ev.total_num_features_survived += choice->features_survived_num;
  // Keeps the planned total from falling below what has been trained: with 40 planned and 30 + 15
  // trained it rises to 45.
  ev.total_num_models_to_train = std::max(ev.total_num_models_to_train, ev.total_num_models_trained_tune);
}

}  // namespace

void tune_target_transform_step(const RundriverArgs& args, RundriverState& st) {
  // The early returns end only the helper, so the logging and the final check below run whether or
  // not a tuning took place.
  run_target_transform_tuning(args, st);
  if (st.data.num_classes == 1) {
    // Read after the tuning, so the log names the tuned or imported transform when there is one
    // and otherwise what the configured setting resolves to.
    const auto& tuned = st.evolution.tuned_target_transform;
    logging::loggerinfo(
        st.logger,
        core::pyformat(
            "Target transform: %s",
            Value(std::string(choose_target_transform(tuned ? tuned : args.target_transform)->name()))));
  }
  logging::loggerinfo(st.logger,
                      core::pyformat("Tournament style: %s",
                                     Value(evolution::config_to_tournament_style(
                                         args.accuracy, args.interpretability, args.time_tolerance))));
  models::check_no_xgboost_or_lightgbm_or_cuda_context();
}

}  // namespace vennelcore::experiment
