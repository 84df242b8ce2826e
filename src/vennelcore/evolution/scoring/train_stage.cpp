#include "vennelcore/evolution/scoring/train_stage.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "framekit/base/thread_pool.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring/assemble.h"
#include "vennelcore/evolution/scoring/injected_failures.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/scoring/munge.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/scoring/stage_pool.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/throttle.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

double stage_now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A fold's prepared weight column, row for row with its assembled frames.
framekit::Frame weight_frame(utils::TuneLevel tuning, const std::string& tmp_dir, std::int64_t fold_id,
                             const std::string& weight_column, bool train) {
  const std::string path = get_data_path(tuning, tmp_dir, fold_id, std::nullopt, train);
  return storage::open_dt(path, std::vector<std::string>{weight_column});
}

// A classification target as the class positions among `labels`: the
// model learns positions, and the fold files hold the labels themselves.
void encode_target(framekit::Frame& frame, const std::string& target, const Value& labels) {
  const framekit::NdArray y = framekit::column_to_ndarray(frame.column(target));
  const auto& ls = labels.as_sequence();
  std::vector<double> out;
  out.reserve(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    const Value yi = y.dtype() == framekit::DType::str ? Value(std::string(*y.str_at(i))) : Value(y.get(i));
    size_t k = 0;
    while (k < ls.size() && !core::py_equal(ls[k], yi)) ++k;
    if (k == ls.size()) throw ValueError(std::string(scoring_messages::kLabelUnknown));
    out.push_back(static_cast<double>(k));
  }
  frame.set_column(target, framekit::to_frame(framekit::NdArray::from_vector(out)).column(0));
}

// The threads the training rows of a fold fit keep busy, when the setting
// limits them.
std::optional<std::int64_t> row_thread_cap(const utils::DataShape& shape) {
  return utils::rows_thread_cap(shape.first, "search_fit_min_rows_per_thread");
}

utils::DataShape fit_shape(const ScorePopulationArgs& a) {
  if (a.shape.size() >= 2) return {a.shape[0], a.shape[1]};
  if (a.train_shape && a.train_shape->size() >= 2) return {(*a.train_shape)[0], (*a.train_shape)[1]};
  return {0, 0};
}

// Fits too small for the pool's share of the budget run side by side
// instead: as many workers as the budget holds fits of the threads their
// rows keep busy (none: the pool's own count).
std::optional<std::int64_t> small_fit_workers(const ScorePopulationArgs& a) {
  const auto cap = row_thread_cap(fit_shape(a));
  if (!cap) return std::nullopt;
  const std::int64_t workers = pools::current_thread_budget() / *cap;
  return workers > 1 ? std::optional<std::int64_t>(workers) : std::nullopt;
}

// The text of an error as a retry test reads it.
bool mentions(const std::exception& e, std::string_view what) {
  return std::string_view(e.what()).find(what) != std::string_view::npos;
}

}  // namespace

Value build_cv_model_subprocess(const Value& kwargs) {
  // The fit runs under the share of the threads its pool handed this
  // worker (the pool divided the budget among its workers already).
  const pools::ThreadBudget budget(1);
  logging::print_debug(core::pyformat(scoring_messages::kFramekitThreadsTraining,
                                      Value(static_cast<std::int64_t>(framekit::get_nthreads()))));
  const auto tuning = static_cast<utils::TuneLevel>(kwargs.get("tuning").as_int());
  const std::string target = kwargs.get("target").as_string();
  const std::int64_t fold_id = kwargs.get("fold_id").as_int();
  const std::int64_t indiv_id = kwargs.get("indiv_id").as_int();
  // Read at entry: a task without its directory fails before it fits.
  const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
  const Value& weight_v = kwargs.get("weight_column", Value::none());
  const std::optional<std::string> weight_column =
      weight_v.is_null() ? std::nullopt : std::optional<std::string>(weight_v.as_string());
  const std::int64_t reduce_count = kwargs.get("reduce_count", Value(0)).as_int();
  const Value& context_v = kwargs.get("context", Value::none());
  const auto context = context_v.is_null() ? nullptr
                                           : std::make_shared<system::RundriverRuntimeContext>(
                                                 system::RundriverRuntimeContext::from_value(context_v));
  Value param = kwargs.get("param", Value::dict()).deep_copy();
  const std::string proctitle = system::get_proctitle();
  const double t0 = stage_now_seconds();
  if (take_injected_failure(kwargs, kInjectFitDataErrors, "fit", tmp_dir))
    throw InvalidDataError(std::string(scoring_messages::kInjectedFitFailure));
  // The fold's cache entries of the individual's genes are in the task's
  // folds-data file.
  const std::string folds_data_path = kwargs.get("folds_data_path").as_string();
  // The task's keywords as the steps it calls receive them: without those
  // meant for the task's own wrapper.
  ValueMap assemble_kwargs = kwargs.as_dict();
  for (const char* k : {"description", "stalled_time_ref", "proc_type"}) assemble_kwargs.erase(Value(k));
  // The fit receives them too, less the task's own arguments (the labels go
  // as the fit's own argument) and the test seams.
  ValueMap fit_kwargs = assemble_kwargs;
  for (const char* k : {"tuning", "context", "param", "target", "weight_column", "fold_id", "indiv_id",
                        "folds_data_path", "target_transformer_name", "labels", "seed"})
    fit_kwargs.erase(Value(k));
  for (const std::string_view k : kInjectedFailureKeys) fit_kwargs.erase(Value(std::string(k)));

  AssembledData d;
  FoldFitResult r;
  std::int64_t feature_count = 0;
  for (int trial = 0;; ++trial) {
    try {
      system::set_proctitle(proctitle + ":assem:begin");
      // Traced like the other steps of the pass: its stages show in the
      // title, and a failure leaves its stack file in `tmp_dir`.
      const process::TracedCallable assemble{
          .name = "assemble_data", .fn = [&](const Value::List&, ValueMap&) {
            d = assemble_data(tuning, target, fold_id, storage::load_obj<Value>(folds_data_path),
                              kwargs.get("target_transformer_name").as_string(), tmp_dir, reduce_count);
            return Value::none();
          }};
      process::trace(assemble).fn({}, assemble_kwargs);
      system::set_proctitle(proctitle + ":assem:end");
      const double t1 = stage_now_seconds();
      Value timing_args = Value::list(
          {core::py_repr(Value::tuple(
               {static_cast<std::int64_t>(d.train.nrows()), static_cast<std::int64_t>(d.train.ncols())})),
           core::py_repr(Value::tuple(
               {static_cast<std::int64_t>(d.valid.nrows()), static_cast<std::int64_t>(d.valid.ncols())})),
           t1 - t0, indiv_id, fold_id});
      // With individual debugging on, the line also names every column.
      const bool name_columns = config::config().get_bool("debug_indiv");
      if (name_columns) {
        Value names = Value::list();
        for (const auto& n : d.train.names()) names.append(n);
        timing_args.append(core::py_repr(names));
      }
      logging::print_debug(core::pyformat(
          name_columns ? scoring_messages::kTimingAssembledNames : scoring_messages::kTimingAssembled,
          timing_args.as_sequence()));
      const Value& labels = kwargs.get("labels", Value::none());
      if (!labels.is_null()) {
        encode_target(d.train, target, labels);
        encode_target(d.valid, target, labels);
      }
      if (weight_column) {
        d.train.cbind_inplace({weight_frame(tuning, tmp_dir, fold_id, *weight_column, true)});
        d.valid.cbind_inplace({weight_frame(tuning, tmp_dir, fold_id, *weight_column, false)});
      }
      system::set_proctitle(proctitle + ":fpi:begin");
      FoldFitInput in{.context = context,
                      .params = param,
                      .train = d.train,
                      .valid = d.valid,
                      .target = target,
                      .weight_column = weight_column,
                      .labels = kwargs.get("labels", Value::none()),
                      .kwargs = fit_kwargs};
      r = scoring_hooks().fit_predict(in);
      // The columns the model saw, the target left out (the fit may have
      // taken it off the frame already).
      feature_count = static_cast<std::int64_t>(in.train.ncols()) - (in.train.has_column(target) ? 1 : 0);
      break;
    } catch (const std::exception& e) {
      // A LightGBM fit that meets text it cannot encode runs once more on
      // the default booster, on the CPU.
      if (trial > 0 || !mentions(e, "utf-8") || param.get("booster", Value::none()) != Value("lightgbm"))
        throw;
      const std::string b = config::config().get_string("default_booster");
      param.set("booster", (b == "gbtree" || b == "lightgbm" || b == "dart") ? b : std::string("gbtree"));
      param.set("n_gpus", 0);
      param.set("tree_method", "hist");
    }
  }
  // Assembly's and the fit's drops, each once, in first-seen order.
  std::vector<std::string> dropped = d.output_features_to_drop_more;
  for (const auto& n : r.output_features_to_drop_more)
    if (std::find(dropped.begin(), dropped.end(), n) == dropped.end()) dropped.push_back(n);
  const double t1 = stage_now_seconds();
  logging::print_debug(core::pyformat(scoring_messages::kTimingTrained, {t1 - t0, indiv_id, fold_id}));
  system::set_proctitle(proctitle + ":fpi:end");

  Value preds = Value::dict({{"rows", static_cast<std::int64_t>(r.preds.rows())},
                             {"cols", static_cast<std::int64_t>(r.preds.ndim() == 2 ? r.preds.cols() : 0)},
                             {"values", array_to_value(r.preds)}});
  Value desc = Value::list();
  for (const auto& [k, s] : d.feature_desc) desc.append(Value::tuple({k, s}));
  const double t2 = stage_now_seconds();
  storage::save_obj(Value::tuple({preds, importance_to_value(r.importance), r.n_estimators, desc, t1 - t0}),
                    get_results_path(tuning, tmp_dir, indiv_id, fold_id));
  const double t3 = stage_now_seconds();
  logging::print_debug(core::pyformat(scoring_messages::kTimingSavedResults, {t3 - t2, indiv_id, fold_id}));
  Value dropped_v = Value::list();
  for (const auto& n : dropped) dropped_v.append(n);
  return Value::tuple({indiv_id, fold_id, dropped_v, r.n_estimators, feature_count, t3 - t0, t1 - t0});
}

void train_result_func(Value out, const Value& res) {
  // A record that names no individual files nothing.
  if (res.at(0).is_null()) return;
  if (res.size() < 7) throw IndexError(std::string(scoring_messages::kShortTrainRecord));
  out.set(Value::tuple({res.at(0), res.at(1)}), Value::list(res.as_sequence()));
}

TrainResult train(const Value& completed_work, ScorePopulationArgs& a, const Value& kwargs) {
  // The population's own parameters decide whether the pool hands out GPUs.
  const bool gpu_run = models::model_uses_gpu(a.param);
  const std::string proctitle = system::get_proctitle();
  const std::vector<std::optional<std::int64_t>> max_workers_list{std::nullopt, std::nullopt, 1};
  const int n = static_cast<int>(max_workers_list.size());
  TrainResult out;
  // Every folds-data file of the call, and the plan of each task of its
  // latest attempt.
  std::vector<std::string> folds_data_paths;
  Value check_tmp_data = Value::dict();
  for (int attempt = 0; attempt < n; ++attempt) {
    out = TrainResult{};
    // The folds-data files of this attempt, all removed when it ends.
    std::vector<std::string> tmp_data;
    const auto cleanup = [&] {
      for (const auto& p : tmp_data) storage::remove(p);
      for (const auto& p : folds_data_paths) storage::remove(p);
    };
    const std::int64_t max_workers_tf = pools::get_max_workers_tf(max_workers_list[attempt]);
    try {
      // A pool whose workers were ended (finishing a pool shuts it down)
      // is spent: a new one takes its place.
      const bool spent =
          a.p_train && a.p_train->p && !a.p_train->p->processes().has_value() && !a.p_train->threading;
      if (!a.p_train || a.p_train->num_tasks == 0 || attempt > 0 || spent) {
        if (!a.train_shape) throw TypeError(std::string(scoring_messages::kTrainShape));
        a.p_train = make_stage_pool(
            "use_dummy_pool_training", true,
            {.logger = a.logger,
             .max_workers = max_workers_list[attempt] ? max_workers_list[attempt] : small_fit_workers(a),
             .processor = {.name = "train_result_func", .fn = train_result_func},
             .description = std::string("score_population_build_cv_model"),
             .shutdown = a.terminate_train,
             .use_gpus = gpu_run,
             .stalled_time_ref = scaled_stall_time(*a.train_shape),
             .max_workers_tf = max_workers_tf});
      } else {
        // A kept pool counts this call's tasks afresh.
        a.p_train->num_tasks = a.p_train->num_tasks_init;
      }
      struct Plan {
        std::int64_t i, f;
        Value job;
        Value folds_data;    // gene id -> {fold: cache entry}
        bool is_tf = false;  // runs in the pool's TensorFlow sub-pool
      };
      std::vector<Plan> plans;
      for (std::size_t i = 0; i < a.population.size(); ++i) {
        Individual& ind = *a.population[i];
        const auto ii = static_cast<std::int64_t>(i);
        if (!needs_scoring(ind, a.always_rescore)) {
          // A kept individual: one placeholder record, carrying its drops.
          Value drops = Value::list();
          if (ind.output_features_to_drop_more)
            for (const auto& d : *ind.output_features_to_drop_more) drops.append(d);
          train_result_func(out.model_results, Value::list({ii, 0, drops, 0, 0, 0, 0}));
          continue;
        }
        for (std::int64_t f = 0; f < a.num_validation_splits; ++f) {
          if (completed_work.empty()) throw AssertionError(std::string(scoring_messages::kNoFeaturesToBuild));
          // The individual's genes by id, each with its fold's cache entry.
          Value plan = Value::dict();
          for (const GenePtr& g : ind.genome.iter_active()) {
            const Value* e = completed_work.find(Value::tuple({ii, f, g->index()}));
            if (e == nullptr) throw AssertionError(std::string(scoring_messages::kGeneDataMissing));
            const Value* drop = g->parameters().find(Value("output_features_to_drop"));
            const Value* num_cols = g->parameters().find(Value("num_cols"));
            Value entry = Value::list({e->at(0), e->at(1), e->at(2), e->at(3), drop ? *drop : Value::list(),
                                       g->class_name(), num_cols ? *num_cols : Value::none()});
            plan.set(g->index(), Value::dict({{f, entry}}));
          }
          // Every cached output of the individual's fold belongs to one of
          // its active genes.
          std::size_t cached = 0;
          for (const auto& [key, paths] : completed_work.as_dict())
            if (key.at(0) == Value(ii) && key.at(1) == Value(f)) ++cached;
          if (cached != ind.genome.len_active())
            throw AssertionError(std::string(scoring_messages::kGeneDataMissing));
          Value job = Value::dict(kwargs.as_dict());
          job.erase(Value("task"));
          // The individual's own parameters laid over a copy of the pass's.
          Value param = a.param.is_dict() ? a.param.deep_copy() : Value::dict();
          ind.overwrite_params(param);
          // The fit's family decides its sub-pool: parameters must name it.
          const bool tf = param.get("booster") == Value("tensorflow");
          // A protected fit may be re-run in a one-task subprocess with fewer
          // genes; a TensorFlow fit runs unprotected.
          job.set("proc_type", tf ? "SUBPROCESS_NO_PROTECTION" : "SUBPROCESS_FAIL_PROTECTION");
          job.set("tuning", static_cast<std::int64_t>(a.tuning));
          job.set("context", a.context);
          job.set("experiment_id",
                  a.context.is_dict() ? a.context.get("experiment_id", Value::none()) : Value::none());
          job.set("param", param);
          job.set("target", *a.target);
          job.set("fold_id", f);
          job.set("labels", a.labels);
          job.set("indiv_id", ii);
          job.set("folds_data_path", Value::none());
          job.set("weight_column", a.weight_column ? Value(*a.weight_column) : Value::none());
          Value drops = Value::list();
          if (ind.output_features_to_drop_more)
            for (const auto& d : *ind.output_features_to_drop_more) drops.append(d);
          job.set("output_features_to_drop_more", drops);
          job.set("ngenes", static_cast<std::int64_t>(ind.genome.len_active()));
          job.set("ngenes_max", ind.ngenes_max ? Value(*ind.ngenes_max) : Value::none());
          job.set("trigger_size",
                  static_cast<double>((*a.train_shape)[0]) * static_cast<double>((*a.train_shape)[1]) /
                      config::config().get("trigger_subprocess_catch_rows_times_columns").as_double());
          job.set("stalled_time_ref", scaled_stall_time(*a.train_shape));
          job.set("target_transformer_name",
                  a.labels.is_null() ? target_transformer_name(ind) : std::string("LabelEncoder"));
          job.set("description", "build_cv_model_subprocess");
          job.set("seed", a.seed);
          plans.push_back({.i = ii, .f = f, .job = job, .folds_data = plan, .is_tf = tf});
        }
      }
      for (const auto& p : plans) {
        a.p_train->submit_tryget({.logger = a.logger,
                                  .function = "traced_func",
                                  .justcount = true,
                                  .args = Value::tuple({Value("build_cv_model_subprocess")}),
                                  .is_tf = p.is_tf});
      }
      // Known after the counting pass: how many fits run side by side, and
      // so each fit's share of the threads.
      const std::int64_t workers = std::max<std::int64_t>(1, a.p_train->get_max_workers());
      const int budget = pools::current_thread_budget();
      const auto nthread = static_cast<std::int64_t>((budget + workers - 1) / workers);
      const utils::DataShape shape = fit_shape(a);
      // Each fit's threads: its share, as the data size merits, and no more
      // than its training rows keep busy (a histogram fit of few rows per
      // thread spends its time in the threads' barriers, worst on a busy host).
      std::int64_t n_jobs = utils::optimal_nthreads_xgb(shape, nthread);
      if (const auto cap = row_thread_cap(shape)) n_jobs = std::min(n_jobs, *cap);
      // Each task's plan travels in a file of its own, named in the task.
      const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
      Value fits = Value::dict();
      for (auto& p : plans) {
        const std::string folds_data_path =
            (std::filesystem::path(tmp_dir) / ("folds_data_" + logging::uuid4_text() + ".tmp.pickle"))
                .string();
        storage::save_obj(p.folds_data, folds_data_path);
        folds_data_paths.push_back(folds_data_path);
        check_tmp_data.set(Value::tuple({p.i, p.f}), p.folds_data);
        tmp_data.push_back(folds_data_path);
        if (p.folds_data.empty()) throw AssertionError(std::string(scoring_messages::kFoldsDataEmpty));
        p.job.set("folds_data_path", folds_data_path);
        Value param = p.job.get("param");
        if (param.is_dict()) param.set("n_jobs", n_jobs);
        p.job.set("max_workers", workers);
        const std::string log_message = fmt::format("training_xgb_indiv_{}_fold_{}", p.i, p.f);
        logging::loggerdebug(a.logger,
                             core::pyformat(scoring_messages::kTrainingDebug,
                                            {log_message, a.p_train->max_workers.value_or(workers)}));
        logging::loggerdebug(a.logger,
                             core::pyformat(scoring_messages::kTrainingParams, {p.i, core::py_str(param)}));
        const std::string title = proctitle + "-" + log_message;
        system::set_proctitle(title);
        pools::submit_queued(*a.p_train, {.logger = a.logger,
                                          .function = "traced_func",
                                          .out = fits,
                                          .args = Value::tuple({Value("build_cv_model_subprocess")}),
                                          .kwargs = p.job,
                                          .proctitle = title,
                                          .proctitle_sub = proctitle,
                                          .is_tf = p.is_tf});
      }
      system::set_proctitle(proctitle);
      a.p_train->finish(std::nullopt, kStageCollectPoll);
      out.num_tasks = a.p_train->count_all_tasks();
      // The fits' records follow those of the kept individuals in the order
      // the fits were submitted, whatever order they ended in.
      for (const auto& p : plans) {
        const Value key = Value::tuple({p.i, p.f});
        if (const Value* rec = fits.find(key)) out.model_results.set(key, *rec);
      }
      for (const auto& p : plans)
        if (!out.model_results.contains(Value::tuple({p.i, p.f})))
          throw AssertionError(core::pyformat(scoring_messages::kMissingModelResults, {p.i, p.f}));
    } catch (const std::exception& e) {
      logging::printflush_debug(logging::current_exception_text());
      a.p_train.reset();
      const bool aborted = a.task_aborted && a.task_aborted();
      if (attempt == n - 1 || aborted || config::config().get("hard_asserts").truthy()) {
        cleanup();
        throw;
      }
      logging::printflush_debug(
          core::pyformat(scoring_messages::kTrainingAgain, Value(std::string(e.what()))));
      cleanup();
      continue;
    } catch (...) {
      cleanup();
      throw;
    }
    cleanup();
    break;
  }
  out.check_tmp_data = check_tmp_data;
  // Each trained individual's further drops: the union over its folds of
  // what its workers dropped, when those are kept.
  for (const auto& [key, rec] : out.model_results.as_dict())
    a.population[static_cast<std::size_t>(key.at(0).as_int())]->output_features_to_drop_more =
        std::make_shared<std::vector<std::string>>();
  for (const auto& [key, rec] : out.model_results.as_dict()) {
    if (!config::config().get("preserve_oom_reduced_features").truthy()) continue;
    auto& list = *a.population[static_cast<std::size_t>(key.at(0).as_int())]->output_features_to_drop_more;
    for (const Value& d : rec.at(2).as_sequence())
      if (std::find(list.begin(), list.end(), d.as_string()) == list.end()) list.push_back(d.as_string());
  }
  if (a.terminate_train && a.p_train) {
    a.p_train->shutdown_and_cleanup();
    a.p_train.reset();
  }
  return out;
}

}  // namespace vennelcore::evolution
