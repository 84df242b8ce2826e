// The stacked fit: folds and the training frame written once, one
// base-learner task per (fold, model) in the pool of the model's kind and
// device, the tasks' results collected, and their held-out predictions
// gathered into the holdout matrix.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <optional>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/ensemble/base/fit_steps.h"
#include "vennelcore/ensemble/base/learner.h"
#include "vennelcore/ensemble/base/names.h"
#include "vennelcore/ensemble/base/pool_table.h"
#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/xgboost/fit_route.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/throttle.h"
#include "vennelcore/process/traced.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/raw.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::ensemble {

namespace fk = framekit;
namespace fs = std::filesystem;

namespace {

// Every file one fit creates; all are removed however the fit ends.
class FitFiles {
 public:
  FitFiles() = default;
  FitFiles(const FitFiles&) = delete;
  FitFiles& operator=(const FitFiles&) = delete;
  ~FitFiles() {
    for (const auto& p : paths_) storage::remove(p);
  }
  void add(std::string p) { paths_.push_back(std::move(p)); }
  // A task's predictions file and every side file beside it.
  void add_task_outputs(const std::string& preds) {
    add(preds);
    for (const auto s :
         {names::kImpSuffix, names::kFeatSuffix, names::kGlmCoefsSuffix, names::kGlmScalersSuffix})
      add(preds + std::string(s));
  }

 private:
  std::vector<std::string> paths_;
};

std::string without_model(std::string name) {
  for (std::size_t p; (p = name.find("Model")) != std::string::npos;) name.erase(p, 5);
  return name;
}

bool is_missing_at(const fk::NdArray& y, std::size_t i) {
  if (y.dtype() == fk::DType::str) return !y.str_at(i).has_value();
  if (fk::dtype_is_float(y.dtype())) return std::isnan(y.get(i));
  return false;
}

Value ints_value(const std::vector<std::int64_t>& v) {
  Value::List l;
  l.reserve(v.size());
  for (const auto i : v) l.emplace_back(i);
  return Value::list(std::move(l));
}

template <class T>
void set_keyed(KeyedList<T>& list, const TaskKey& key, T value) {
  for (auto& [k, v] : list)
    if (k == key) {
      v = std::move(value);
      return;
    }
  list.emplace_back(key, std::move(value));
}

std::string booster_text(const models::MainModel& m) {
  if (m.params.is_dict()) {
    const Value b = m.params.get(Value("booster"), Value());
    if (b.is_string()) return b.as_string();
  }
  return "UnknownModel";
}

bool uses_gpu(const models::MainModel& m) {
  const Value n = m.params.is_dict() ? m.params.get(Value("n_gpus"), Value(0)) : Value(0);
  return n.is_number() && n.as_double() > 0;
}

// The pools' stall reference: the reference time scaled by the frame's cells.
double stall_reference(const utils::DataShape& shape) {
  const auto& cfg = config::config();
  return static_cast<double>(shape.first) * static_cast<double>(shape.second) /
         cfg.get_double("stalled_time_nrowscols_ref") * cfg.get_double("stalled_time_ref");
}

std::unique_ptr<pools::mppool> make_pool(const PoolRow& row, double stall_ref, std::int64_t max_workers_tf) {
  const pools::Processor processor{.name = "model_info_assign", .fn = [](Value out, const Value& r) {
                                     StackedBaseModels::model_info_assign(out, r);
                                   }};
  if (config::config().get_bool("use_dummy_pool_final_training")) {
    pools::PoolArgs p{.processor = processor,
                      .shutdown = true,
                      .terminate = true,
                      .kill = true,
                      .use_gpus = row.uses_gpu,
                      .stalled_time_ref = stall_ref,
                      .max_workers_tf = max_workers_tf};
    return std::make_unique<pools::dummypool>(std::move(p), "large_job_pool");
  }
  return pools::large_job_pool({.processor = processor,
                                .shutdown = true,
                                .terminate = true,
                                .kill = true,
                                .use_gpus = row.uses_gpu,
                                .stalled_time_ref = stall_ref,
                                .max_workers_tf = max_workers_tf});
}

void check_inputs(const StackedBaseModels& b, const fk::Frame& X, const fk::NdArray& y,
                  const std::optional<fk::NdArray>& w) {
  if (y.rows() != X.nrows())
    throw ValueError(
        core::pyformat(msg::kRowCountMismatch, {Value("y"), Value(static_cast<std::int64_t>(y.rows())),
                                                Value(static_cast<std::int64_t>(X.nrows()))}));
  for (std::size_t i = 0; i < y.size(); ++i)
    VZ_ASSERT(!is_missing_at(y, i), std::string(msg::kResponseMissing));
  if (w) {
    if (w->rows() != X.nrows())
      throw ValueError(core::pyformat(msg::kRowCountMismatch,
                                      {Value("sample_weight"), Value(static_cast<std::int64_t>(w->rows())),
                                       Value(static_cast<std::int64_t>(X.nrows()))}));
    for (std::size_t i = 0; i < w->size(); ++i)
      VZ_ASSERT(std::isfinite(w->get(i)), std::string(msg::kInvalidTrainW));
  }
  VZ_ASSERT(b.target.has_value(), "the stacked fit needs the target's column name");
  VZ_ASSERT(b.context != nullptr, "the stacked fit needs a run-time context");
}

// A fitted base model read from its file, its pipeline dropped, with the
// feature names its booster was fitted on.
struct FittedBase {
  std::shared_ptr<models::MainModel> model;
  models::Names names;
};

FittedBase read_fitted_base(const std::string& path,
                            std::shared_ptr<system::RundriverRuntimeContext> context) {
  FittedBase out{.model = experiment::load_model_file(path, std::move(context)), .names = std::nullopt};
  out.model->pipeline.reset();
  out.names = out.model->feature_names_fit();
  out.model->fitted_pipeline_bytes.reset();
  return out;
}

}  // namespace

std::optional<StackedFitResult> StackedBaseModels::fit_transform(fk::Frame& X, const fk::NdArray& y,
                                                  const std::optional<fk::NdArray>& sample_weight,
                                                  const logging::LoggerArg& log, const StackedFitParams& fp) {
  pools::check_no_xgboost_or_lightgbm();
  const std::string proctitle_orig = system::get_proctitle();
  system::set_proctitle(proctitle_orig + std::string(msg::kFitTitle));
  const std::string proctitle = system::get_proctitle();

  FitFiles files;
  KeyedList<std::string> preds_path;
  Value model_info_path = Value::dict();
  // Result files are named by the tasks: they are removed as the results
  // say, also after a failure.
  struct ResultFiles {
    Value& out;
    ~ResultFiles() {
      for (const auto& [k, v] : out.as_dict())
        if (v.is_string()) storage::remove(v.as_string());
    }
  } result_files{model_info_path};

  logging::loggerinfo(log, std::string(msg::kPerformingFit));
  // The inputs are checked once the fit has announced itself.
  check_inputs(*this, X, y, sample_weight);
  if (const Value prob = config::config().get("prob_segfault_final_model");
      prob.is_number() && prob.as_double() > 0)
    logging::loggerwarning(log, core::pyformat(msg::kProbSegfaultOn, prob));
  const std::int64_t K = num_classes.value_or(1);
  const bool classification = K >= 2;
  fk::NdArray y_codes;
  if (classification) {
    class_order = ClassOrder::of(labels, y);
    if (static_cast<std::int64_t>(class_order.size()) != K)
      throw ValueError(core::pyformat(msg::kWrongNumClasses,
                                      {Value(static_cast<std::int64_t>(class_order.size())), Value(K)}));
    y_codes = class_order.encode(y);
    // A model learns text classes in the order of its labels: the class order, unless it has its own.
    if (y.dtype() == fk::DType::str) {
      Value::List ls;
      for (const auto& l : class_order.labels()) ls.emplace_back(l);
      for (auto& m : models)
        if (m->labels.is_null()) m->labels = Value::list(ls);
    }
  }
  const fs::path wd(context->working_dir.value_or("."));
  // The target and the weights become columns of the caller's frame, which
  // the tasks read from one file.
  X.set_column(*target, fk::to_frame(y).column(0));
  if (sample_weight) {
    weight_column = std::string(msg::kWeightPrefix) + logging::uuid4_text() + "__";
    X.set_column(*weight_column, fk::to_frame(*sample_weight).column(0));
  }

  // Folds, one file per (train, valid) pair over all fold sets. These stay
  // in the working directory after the fit; the run's end sweeps them.
  if (!folds) {
    if (!num_folds) throw ValueError("the stacked fit needs folds or num_folds");
    folds =
        utils::iid_fold_maker(static_cast<int>(*num_folds), 1, false, classification ? y_codes : y, seed, K);
  }
  std::vector<std::string> folds_path;
  std::vector<std::vector<std::int64_t>> valid_rows;
  for (const auto& set : *folds)
    for (const auto& pair : set) {
      const std::string p = (wd / names::fresh("", names::kFoldFileSuffix)).string();
      storage::save_obj(Value::tuple({ints_value(pair.train), ints_value(pair.test)}), p);
      folds_path.push_back(p);
      valid_rows.push_back(pair.test);
    }
  folds.reset();
  VZ_ASSERT(num_folds && static_cast<std::int64_t>(folds_path.size()) == *num_folds, "");

  const std::string X_path = (wd / names::fresh(names::kTrainFramePrefix)).string();
  files.add(X_path);
  // Read by this host's learner tasks only and removed with the fit.
  storage::write_scratch_dataframe(X, X_path);
  const utils::DataShape X_shape{static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())};
  pools::check_no_xgboost_or_lightgbm();

  const std::int64_t col = block_width();
  const auto nmodels = static_cast<std::int64_t>(models.size());
  const std::int64_t nfolds = *num_folds;
  const auto nrows = static_cast<std::size_t>(y.rows());
  // Held-out predictions: a row held out by several folds (repeated fold
  // sets) keeps the last of those folds' values; a row of no fold keeps 0.
  std::vector<double> holdout(nrows * static_cast<std::size_t>(col * nmodels), 0.0);
  std::vector<std::int64_t> coverage(nrows, 0);

  // Workers: the host's threads per caller worker, between 1 and 8, not cut
  // to a whole number; the network pools run the whole part of their share
  // side by side, while their tasks' threads are reckoned on the share.
  const double max_workers_tf = stacking_workers(fp.max_workers, host::max_threads()).max_workers_tf;
  logging::print_debug(core::pyformat(msg::kMaxWorkersTf, Value(max_workers_tf)));
  const double stall_ref = stall_reference(X_shape);
  std::vector<std::unique_ptr<pools::mppool>> pools_;
  for (const auto& row : kStackingPools)
    pools_.push_back(
        make_pool(row, stall_ref, twin_pool_limit(max_workers_tf)));
  const bool in_process =
      config::config().get_bool("use_dummy_pool_final_training") || pools_.front()->is_dummy;

  models_path.clear();
  models_type.clear();
  const auto& task = fp.task;
  const auto& cfg = config::config();
  std::int64_t total_base_learners = 0;
  // The pools that have tasks run them side by side, each with workers of
  // its own and each fit's n_jobs reckoned on the whole machine: their
  // workers share the thread budget instead (a worker's share bounds its
  // fit's n_jobs), so that two pools of one worker each run two fits on
  // half the threads apiece rather than on twice the threads there are.
  std::optional<pools::ThreadBudget> shared_budget;
  // The pools that have tasks, known after the counting pass.
  std::vector<pools::mppool*> busy;
  for (const bool justcount : {true, false}) {
    std::int64_t count = 0;
    std::vector<double> workers_of(kStackingPools.size(), 0);
    if (!justcount) {
      for (const auto& p : pools_) total_base_learners += p->count_all_tasks();
      for (auto& p : pools_)
        if (p->count_all_tasks() > 0) busy.push_back(p.get());
      if (!in_process && busy.size() > 1) shared_budget.emplace(static_cast<std::int64_t>(busy.size()));
      std::string line = core::pyformat(msg::kTrainingBaseLearners, Value(total_base_learners)) + "(";
      for (std::size_t i = 0; i < pools_.size(); ++i) {
        line += core::pyformat(msg::kPoolCount,
                               {Value(pools_[i]->count_all_tasks()), Value(kStackingPools[i].text)});
        line += i + 1 < pools_.size() ? ", " : ")";
      }
      logging::loggerinfo(log, line);
      // Every pool that has tasks must have a worker, before anything is submitted.
      for (std::size_t i = 0; i < pools_.size(); ++i) {
        workers_of[i] = kStackingPools[i].kind == "TF" ? max_workers_tf
                                                       : static_cast<double>(pools_[i]->get_max_workers());
        if (pools_[i]->count_all_tasks() > 0 && workers_of[i] < 1)
          throw RuntimeError(core::pyformat(msg::kPoolWithoutWorkers, {Value(kStackingPools[i].text),
                                                                       Value(pools_[i]->count_all_tasks())}));
      }
    }
    for (std::size_t p = 0; p < pools_.size(); ++p) {
      for (std::int64_t f = 0; f < nfolds; ++f) {
        for (std::int64_t m = 0; m < nmodels; ++m) {
          models::MainModel& model = *models[static_cast<std::size_t>(m)];
          const std::string model_name = without_model(model.class_name());
          const TaskKey key = this->key(f, m);
          const std::string desc = core::pyformat(
              msg::kTaskDesc, {Value(model_name), Value(m + 1), Value(nmodels), Value(f + 1), Value(nfolds)});
          system::set_proctitle(proctitle + desc);
          set_keyed(models_type, key, booster_text(model));
          if (stacking_pool_of(model.pool_kind(), uses_gpu(model)) != p) continue;
          Value mykwargs = Value::dict(kwargs).deep_copy();
          if (!justcount) {
            const double mwp = workers_of[p];
            const auto n_jobs = static_cast<std::int64_t>(
                std::ceil(static_cast<double>(utils::optimal_nthreads_xgb(X_shape)) / mwp));
            model.params.as_dict().set("n_jobs", n_jobs);
            const std::string model_path = (wd / names::fresh(names::kModelFilePrefix)).string();
            const std::string pred_path = (wd / names::fresh(names::kPredsFilePrefix)).string();
            files.add(model_path);
            files.add_task_outputs(pred_path);
            owned_files_.push_back(model_path);
            set_keyed(models_path, key, model_path);
            set_keyed(preds_path, key, pred_path);
            ValueMap& k = mykwargs.as_dict();
            k.set("proc_type", process::kSubprocessFailProtection);
            // The pool hands the worker its own copy of the handle.
            k.set("task", task ? Value(std::static_pointer_cast<core::ValueObject>(task)) : Value());
            k.set("tmp_dir", wd.string());
            k.set("experiment_id", context->experiment_id ? Value(*context->experiment_id) : Value());
            k.set("data_path", X_path);
            k.set("fold_path", folds_path[static_cast<std::size_t>(f)]);
            k.set("key", key.value());
            k.set("model_path", model_path);
            k.set("preds_path", pred_path);
            k.set("target", *target);
            k.set("weight_column", weight_column ? Value(*weight_column) : Value());
            k.set("num_classes", num_classes ? Value(*num_classes) : Value());
            k.set("uses_gpu", uses_gpu(model));
            k.set("description", desc);
            // A whole count stays a whole number for the task.
            k.set("max_workers", mwp == std::floor(mwp) ? Value(static_cast<std::int64_t>(mwp)) : Value(mwp));
            k.set("param", model.params.deep_copy());
            k.set("output_features_to_drop_more", Value::list());
            const double cells = static_cast<double>(X_shape.first) * static_cast<double>(X_shape.second);
            k.set("trigger_size", cells / cfg.get_double("trigger_subprocess_catch_rows_times_columns"));
            // The task's one-task worker takes the inverse of the pools'
            // measure (cells x reference cells / reference time), as a
            // model's own subprocess does; a reference time of 0 gives 0,
            // the pools' minimum.
            k.set("stalled_time_ref", models::worker_fit_limits(cells).wrapper_stall);
            k.set("_in_process", in_process);
            experiment::save_model_file(model, model_path);
            if (model.model_bytes) model.model.reset();
          }
          const std::string title = proctitle + core::pyformat(msg::kTaskTitle, {Value(m), Value(f)});
          const std::string* mt = find_keyed(models_type, key);
          // Queued at once, collected by the pools' finish: a worker takes
          // its next learner the moment it is done with one.
          pools::submit_queued(*pools_[p], {.logger = logger,
                                            .function = "traced_func",
                                            .out = model_info_path,
                                            .justcount = justcount,
                                            .args = Value::tuple({Value(kBaseLearnerTask)}),
                                            .kwargs = mykwargs,
                                            .proctitle = title,
                                            .is_tf = mt && mt->find("tensorflow") != std::string::npos});
          ++count;
          if (!task) continue;
          if (task->is_aborted()) return std::nullopt;
          if (justcount) continue;
          const std::string message =
              core::pyformat(msg::kSubmitted, {Value(count), Value(total_base_learners), Value(model_name)});
          const double progress =
              std::min(static_cast<double>(fp.total_num_models_trained + count) /
                           static_cast<double>(std::max<std::int64_t>(1, fp.total_num_models_to_train)),
                       0.99);
          task->sync(fp.experiment_id, Value::dict({{Value("type"), Value("update")},
                                                    {Value("progress"), Value(progress)},
                                                    {Value("message"), Value(message)}}));
          task->flush_fast();
          logging::loggerinfo(log, message + ".");
        }
      }
    }
  }

  // Collection: the pools with tasks run side by side to the end, each
  // moving the others' queues along while it is waited on.
  for (auto* p : busy) p->side_by_side = busy;
  for (auto& p : pools_) p->finish();
  for (auto* p : busy) p->side_by_side.clear();
  shared_budget.reset();
  model_info.clear();
  for (const auto& [k, v] : model_info_path.as_dict()) {
    const Value rec = storage::load_obj<Value>(v.as_string());
    model_info.emplace_back(TaskKey::from_value(k), BaseLearnerRecord::from_value(rec));
    storage::remove(v.as_string());
  }
  if (task && task->is_aborted()) return std::nullopt;
  pools::check_no_xgboost_or_lightgbm();
  // The fitted base models are read from their files side by side (each
  // read touches only its own file and model; a booster's feature names
  // take building it from its bytes) and taken in the order below.
  std::vector<std::future<FittedBase>> fitted_bases;
  for (std::int64_t m = 0; m < nmodels; ++m)
    for (std::int64_t f = 0; f < nfolds; ++f) {
      const std::string* mp = find_keyed(models_path, this->key(f, m));
      fitted_bases.push_back(mp == nullptr ? std::future<FittedBase>()
                                           : std::async(std::launch::async, read_fitted_base, *mp, context));
    }
  std::vector<std::string> perf{std::string(msg::kModelPerformance)};
  for (std::int64_t m = 0; m < nmodels; ++m)
    for (std::int64_t f = 0; f < nfolds; ++f) {
      const TaskKey key = this->key(f, m);
      const std::string* mp = find_keyed(models_path, key);
      const BaseLearnerRecord* rec = find_keyed(model_info, key);
      if (mp == nullptr || rec == nullptr)
        throw KeyError(core::pyformat(msg::kMissingResult, Value(core::py_repr(key.value()))));
      FittedBase fitted = fitted_bases[static_cast<std::size_t>(m * nfolds + f)].get();
      if (fitted.names)
        for (const auto& n : *fitted.names)
          if (std::find(all_transformed_features.begin(), all_transformed_features.end(), n) ==
              all_transformed_features.end())
            all_transformed_features.push_back(n);
      models[static_cast<std::size_t>(m)] = std::move(fitted.model);
      perf.push_back(core::pyformat(
          msg::kPerformanceLine, {Value(f), Value(without_model(rec->model_str)), Value(rec->best_iterations),
                                  Value(rec->len_fit), Value(rec->total_time), Value(rec->time_predict),
                                  Value(rec->pipe_time), Value(rec->pipe_fit_time)}));
    }
  for (const auto& line : perf) logging::loggerinfo(log, line);

  collect_importance_and_glm(*this, preds_path, log);

  // Held-out predictions.
  logging::loggerinfo(log, std::string(msg::kProcessingHoldout));
  fitted_cv_models_pickled_bytes.clear();
  for (std::int64_t f = 0; f < nfolds; ++f) {
    const std::vector<std::int64_t>& va = valid_rows[static_cast<std::size_t>(f)];
    for (const auto r : va) ++coverage[static_cast<std::size_t>(r)];
    for (std::int64_t m = 0; m < nmodels; ++m) {
      system::set_proctitle(proctitle + core::pyformat(msg::kHoldoutTitle, {Value(m + 1), Value(f + 1)}));
      const TaskKey key = this->key(f, m);
      const std::string& mp = *find_keyed(models_path, key);
      fitted_cv_models_pickled_bytes.emplace_back(key, storage::read_binary_safe(mp));
      storage::remove(mp);
      const std::string* pp = find_keyed(preds_path, key);
      if (pp == nullptr) throw KeyError(core::py_repr(key.value()));
      fk::NdArray preds = models::ndarray_from_value(storage::load_obj<Value>(*pp));
      VZ_ASSERT(preds.rows() == va.size(),
                core::pyformat(msg::kSlicingWrong, {Value(static_cast<std::int64_t>(preds.rows())),
                                                    Value(static_cast<std::int64_t>(va.size()))}));
      const std::string& name = model_names[static_cast<std::size_t>(m)];
      // Every kind is checked: a non-finite prediction would reach the meta learner.
      for (std::size_t i = 0; i < preds.size(); ++i)
        VZ_ASSERT(std::isfinite(preds.get(i)),
                  core::pyformat(msg::kInvalidPredictions,
                                 {Value(name), Value(core::py_str(models::ndarray_to_value(preds)))}));
      const bool second_column = K == 2 && preds.ndim() == 2;
      const std::int64_t width = second_column ? 1 : static_cast<std::int64_t>(preds.cols());
      if (width != col)
        throw ValueError(core::pyformat(msg::kPredsWidth, {Value(name), Value(width), Value(col)}));
      const std::size_t stride = static_cast<std::size_t>(col * nmodels);
      for (std::size_t i = 0; i < va.size(); ++i) {
        const std::size_t row = static_cast<std::size_t>(va[i]) * stride + static_cast<std::size_t>(m * col);
        if (preds.ndim() == 1)
          holdout[row] = preds.get(i);
        else if (second_column)
          holdout[row] = preds.get(i, 1);
        else
          for (std::int64_t c = 0; c < col; ++c)
            holdout[row + static_cast<std::size_t>(c)] = preds.get(i, static_cast<std::size_t>(c));
      }
    }
  }
  pools::check_no_xgboost_or_lightgbm();
  const std::size_t stride = static_cast<std::size_t>(col * nmodels);

  StackedFitResult res;
  res.pred = fk::NdArray::from_vector(holdout, nrows, stride);
  res.coverage = std::move(coverage);
  res.block = col;
  remove_models();
  owned_files_.clear();
  system::set_proctitle(proctitle + std::string(msg::kTransformTitle));
  res.y = classification ? y_codes : y;
  system::set_proctitle(proctitle_orig);
  return res;
}

}  // namespace vennelcore::ensemble
