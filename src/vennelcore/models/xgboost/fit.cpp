// The XGBoost model's training: the entry (`_fit`) on the booster families'
// fit route (in process, or in a worker through hand-off files), the fit
// routine that builds the estimator from its inputs, and the library fit.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <source_location>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/capability.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/training/debug_reproducer.h"
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/models/xgboost/fit_route.h"
#include "vennelcore/models/xgboost/fit_steps.h"
#include "vennelcore/models/xgboost/kwargs.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/models/xgboost/monotonicity.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::models {

namespace fk = framekit;

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double setting_number(std::string_view key, double fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).as_double() : fallback;
}

// Every entry equal to the first.
bool single_valued(const fk::NdArray& y) {
  if (y.size() == 0) return true;
  if (y.dtype() == fk::DType::str) {
    const auto& s = y.strings();
    return std::all_of(s.begin(), s.end(), [&](const auto& v) { return v == s.front(); });
  }
  const double first = y.get(0);
  for (std::size_t i = 1; i < y.size(); ++i)
    if (!(y.get(i) == first)) return false;
  return true;
}

// The early-stopping threshold of the fit's arguments, for the linear path's
// steps: a step stops once its early-stopping rounds in a row have improved
// its metric by no more than it. Without it a step at a small penalty creeps
// on to the round cap on gains far below the margin that ranks the steps.
// None, 0 or not a number: no threshold.
std::optional<double> linear_stopping_threshold(const ValueMap& kwargs) {
  const Value* t = kwargs.find("early_stopping_threshold");
  if (!t || !t->is_number() || t->is_bool() || !(t->as_double() > 0)) return std::nullopt;
  return t->as_double();
}

// The experiment logger of the context (the server logger without an
// experiment id).
logging::LoggerArg fit_logger(const system::RundriverRuntimeContext& context) {
  logging::ExperimentLoggerOptions o;
  o.experiment_id = context.experiment_id;
  if (context.tmp_dir.is_string()) o.tmp_dir = context.tmp_dir.as_string();
  if (context.experiment_tmp_dir.is_string()) o.experiment_tmp_dir = context.experiment_tmp_dir.as_string();
  return logging::make_experiment_logger(o);
}

}  // namespace

// --- the entry -------------------------------------------------------------

void XGBoostModel::_fit(const fk::Frame& X, const fk::NdArray& y_in, const FitArgs& args_in,
                        ValueMap& kwargs) {
  // The library learns class positions: a text target is coded by the
  // positions of its labels (the model base found them in natural order).
  const fk::NdArray y = label_positions(*this, y_in);
  const FitArgs args = label_positions(*this, args_in);
  const std::string title_at_entry = system::get_proctitle();
  if (args.eval_set) {
    const Value& rounds = kwargs.at("early_stopping_rounds");
    if (rounds.is_null())
      logging::print_debug(pyformat(xgb_messages::kNoEarlyStopping, params.get("n_estimators")));
  }
  if (!work_in_process()) {
    // The library check names this operation.
    const std::source_location where = std::source_location::current();
    const std::string cls = class_name();
    fit_in_worker(
        *this, X, y, args, kwargs, title_at_entry,
        WorkerFit{
            .task = kFitTask,
            .dummy_pool_setting = "use_dummy_pool_xgb_fit",
            .description = pyformat(xgb_messages::kFitDescription, Value(cls)),
            .model_file_seed = Value::tuple({model_bytes ? Value::bytes(*model_bytes) : Value(), scaler}),
            .going_into_subprocess = xgb_messages::kGoingIntoSubprocess,
            .fit_sub_done_title = xgb_messages::kFitSubDoneTitle,
            .adopt = [this](const Value& answer) { adopt(XGBoostFitResult::from_value(answer)); },
            .check_library = [where] { pools::check_no_xgboost("", where); }});
    optimal_n_estimators = best_iterations;
    return;
  }
  logging::print_debug(pyformat(xgb_messages::kNotGoingIntoSubprocess, Value(class_name())));
  take_in_process_fit(*this, fit_xgb_from_dt_or_paths(in_memory_fit_inputs(X, y, args), kwargs),
                      [this](XGBoostFitResult r) { adopt(std::move(r)); });
}

void XGBoostModel::adopt(XGBoostFitResult r) {
  scaler = r.scaler;
  adopt_fit_state(*this, r);
}

// --- the fit routine ---------------------------------------------------------

std::optional<XGBoostFitResult> XGBoostModel::fit_xgb_from_dt_or_paths(BoosterFitInputs in, ValueMap kwargs) {
  const bool fit_model_flag = begin_fit_routine(*this, kwargs);
  // No logger travels in the keywords here (and the model carries none):
  // the experiment's logger of the model's context.
  kwargs.erase("logger");
  const logging::LoggerArg logger = fit_logger(*context);
  logging::print_debug(xgb_messages::kStartFit);
  for (const char* k :
       {"uses_gpu", "proc_type", "task", "context", "experiment_id", "description", "stalled_time_ref"})
    kwargs.erase(k);
  std::optional<std::string> tmp_dir;
  if (const Value* t = kwargs.find("tmp_dir"); t && !t->is_null()) tmp_dir = t->as_string();
  kwargs.erase("tmp_dir");
  Value param = kwargs.at("param");
  kwargs.erase("param");

  pools::mark_import_xgboost_or_lightgbm();
  {
    const std::string title = system::get_proctitle();
    system::set_proctitle(title + xgb_messages::kImportTitleSuffix);
    pools::note_library_loaded(pools::BoostingLibrary::xgboost);
    system::set_proctitle(title);
  }
  pools::postmark_import_xgboost_or_lightgbm();

  const double t_load = now_seconds();
  const std::optional<std::string> model_path = in.model_path;
  BoosterFitData data = read_fit_data(std::move(in), kwargs,
                                      {.before_read_dataframe = xgb_messages::kBeforeReadDataframe,
                                       .before_load_obj = xgb_messages::kBeforeLoadObj,
                                       .before_load_obj_w = xgb_messages::kBeforeLoadObjW,
                                       .before_eval_set_assign = xgb_messages::kBeforeEvalSetAssign});
  const fk::Frame X = std::move(data.X);
  const fk::NdArray y = std::move(data.y);
  const std::optional<fk::NdArray> w = std::move(data.sample_weight);
  std::optional<std::vector<EvalPair>> eval_set = std::move(data.eval_set);
  std::optional<std::vector<fk::NdArray>> weight_eval_set = std::move(data.sample_weight_eval_set);
  logging::print_debug(pyformat(xgb_messages::kTimingLoading, Value(now_seconds() - t_load)));
  const double t_fit = now_seconds();

  std::optional<utils::DataShape> valid_shape;
  if (eval_set && !eval_set->empty())
    valid_shape = utils::DataShape{static_cast<std::int64_t>(eval_set->front().X.nrows()),
                                   static_cast<std::int64_t>(eval_set->front().X.ncols())};
  // The task's keywords carry the pool's process-to-GPU map.
  assign_cpus_and_gpus(kwargs);
  acquire_gpus_function(
      utils::DataShape{static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())},
      valid_shape);
  // Slots taken here go back when the fit fails; on success they go back
  // below (in process) or with the worker.
  struct GpuGuard {
    XGBoostModel* self;
    bool armed = true;
    ~GpuGuard() {
      if (!armed) return;
      try {
        self->free_gpu();
      } catch (const std::exception& e) {
        logging::loggerwarning(nullptr, std::string("releasing the GPU slots of a fit failed: ") + e.what());
      }
    }
  } gpu_guard{this};

  if (param.get("monotonicity_constraints", Value(false)).truthy()) {
    param.erase("monotonicity_constraints");
    const std::int64_t rows = static_cast<std::int64_t>(X.nrows());
    const std::int64_t limit =
        static_cast<std::int64_t>(setting_number("statistical_threshold_data_size_small", 100000));
    fk::Frame sample = X;
    fk::NdArray ys = y;
    if (rows > limit) {
      const std::vector<std::int64_t> picks = core::process_rng().numpy().choice(rows, limit, false);
      sample = X.rows(picks);
      std::vector<double> yv;
      for (const std::int64_t i : picks) yv.push_back(y.get(static_cast<std::size_t>(i)));
      ys = fk::NdArray::from_vector(yv);
    }
    const fk::NdArray Xm = fk::NdArray::from_frame(sample, fk::DType::float32);
    param.set(
        "monotone_constraints",
        "(" + calc_monotonicity_constraints(Xm, ys.astype(fk::DType::float32), num_classes.as_int()) + ")");
  }

  const Value booster = param.get("booster");
  if (booster == Value("gbtree") || booster == Value("dart") || booster == Value("lightgbm")) {
    if (param.contains("max_depth") && param.contains("grow_policy") && param.get("max_depth") == Value(0) &&
        param.get("grow_policy") == Value("depthwise"))
      throw Exception(xgb_messages::kDepthZeroDepthwise);
    if (param.contains("max_depth") && param.contains("max_leaves") &&
        !(py_less(Value(0), param.get("max_depth")) || py_less(Value(0), param.get("max_leaves"))))
      throw Exception(xgb_messages::kDepthLeavesBothZero);
  }
  // THREAD_BUDGET: the task's thread budget bounds the map's n_jobs (and
  // takes the place of "all" or none); without a budget the map decides.
  std::int64_t n_jobs =
      param.get("n_jobs", Value(-1)).is_null() ? -1 : param.get("n_jobs", Value(-1)).as_int();
  // What the map asked for: the most the fit takes up of threads its pool's
  // idle workers leave.
  const auto asked_n_jobs = static_cast<int>(n_jobs > 0 ? n_jobs : host::max_threads());
  if (const std::optional<std::int64_t> budget = thread_budget()) {
    n_jobs = n_jobs <= 0 ? *budget : std::min(n_jobs, *budget);
    param.set("n_jobs", n_jobs);
  }
  if (n_jobs > 8 && n_jobs % 2 == 0) param.set("n_jobs", n_jobs - 1);

  logging::print_debug(xgb_messages::kBeforeModelAssign);
  const bool cpu = param.get("n_gpus").as_int() == 0;
  Value gpu_id;
  if (cpu) {
    gpu_id = param.get("gpu_id", Value());
    param.erase("gpu_id");
  }
  const std::int64_t classes = num_classes.is_null() ? 1 : num_classes.as_int();
  if (classes == 1 && config::config().get("debug_print").truthy()) {
    // The target's range is user data: the DATA level only.
    std::vector<double> v = y.to_doubles();
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    if (lo != v.end())
      logging::loggerdata(nullptr, pyformat(xgb_messages::kTrainYRange, Value(*lo), Value(*hi)));
  }
  auto lib = std::make_shared<XgbLibraryModel>(classes == 1 ? XgbEstimator::regressor(param)
                                                            : XgbEstimator::classifier(param));
  model = lib;
  if (cpu) param.set("gpu_id", gpu_id);

  std::vector<std::string> dropped;
  for (int attempt = 0;; ++attempt) {
    try {
      auto [d, names] = xgboost_model_fit(lib->estimator(), scaler, param, X, y, w, tmp_dir, logger, eval_set,
                                          weight_eval_set, kwargs, asked_n_jobs);
      dropped = std::move(d);
      feature_names_fitted = std::move(names);
      break;
    } catch (const Error& e) {
      if (attempt > 0 ||
          std::string_view(e.what()).find(xgb_messages::kSingleClassText) == std::string_view::npos)
        throw;
      std::cout << xgb_messages::kOverridingAuc << std::endl;
      revert_eval_metric(kwargs, &lib->estimator(), param);
    }
  }
  logging::print_debug(pyformat(xgb_messages::kTimingFit, Value(now_seconds() - t_fit)));
  const double t_save = now_seconds();

  XgbEstimator& est = lib->estimator();
  std::int64_t trees = param.get("n_estimators").as_int();
  const std::int64_t iterations = est.best_iteration() ? *est.best_iteration() + 1 : trees;
  if (eval_set && est.best_ntree_limit() && *est.best_ntree_limit() > 0) {
    trees = *est.best_ntree_limit();
  } else if (eval_set && est.best_iteration() && param.get("booster") == Value("gblinear")) {
    // A linear booster has no trees to count: the rounds it kept are its
    // count, so an early-stopped fit does not report the full round budget.
    trees = iterations;
  }
  logging::print_debug(pyformat(xgb_messages::kOptimalTrees, Value(trees), Value(iterations)));
  eval_set.reset();
  weight_eval_set.reset();

  XGBoostFitResult res{.model = lib,
                       .scaler = scaler,
                       .best_ntree_limit = trees,
                       .best_iterations = iterations,
                       .output_features_to_drop_more = dropped,
                       .feature_names_fitted = feature_names_fitted};
  if (model_path) {
    res.model_bytes = lib->to_bytes();
    storage::save_obj(res.to_value(), *model_path);
    logging::print_debug(pyformat(xgb_messages::kTimingSaving, Value(now_seconds() - t_save)));
    // The slots cannot travel with the result: the worker gives them back.
    return std::nullopt;
  }
  if (strict_gpu_non_overlap()) {
    // The model keeps a copy read back through a file of its own; the result
    // keeps the estimator the library fit returned.
    Value bytes = Value::bytes(lib->to_bytes());
    const Value copy = storage::save_del_load_obj_delfile(bytes);
    model = model_from_bytes(copy.as_bytes());
  }
  if (fit_model_flag) {
    // The caller releases the slots after its own use of them.
    gpu_guard.armed = false;
    res.acquired_gpus = std::move(acquired_gpus);
  }
  return res;
}

// --- the library fit ---------------------------------------------------------

std::int64_t XGBoostModel::gblinear_fit(XgbEstimator& /*est*/, Value& /*scaler*/, Value& /*params*/,
                                        const LinearFitInputs& /*in*/) {
  throw NotImplementedError(pyformat(xgb_messages::kNoLinearFit, Value(class_name())));
}

fk::Frame XGBoostModel::linear_predict_inputs(const fk::Frame& X) const {
  if (!scaler.is_null())
    throw NotImplementedError(pyformat(xgb_messages::kScalerNotLinear, Value(class_name())));
  return X;
}

namespace {

// The monotonicity constraints were computed for the columns before the
// feature reduction; the library takes its entries by position (and a list
// longer than the columns without a word), so a dropped column's entry
// would move the others onto their neighbours. Only the kept columns'
// entries stay, in their order.
void keep_constraints_of_kept_columns(XgbEstimator& est, Value& param, const std::vector<std::string>& before,
                                      const std::vector<std::string>& kept) {
  const Value* mc = param.find("monotone_constraints");
  if (!mc || !mc->is_string() || before == kept) return;
  std::string text = mc->as_string();
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  std::vector<std::string> entries;
  for (std::size_t at = 0; !text.empty();) {
    const std::size_t comma = text.find(',', at);
    entries.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (entries.size() != before.size()) return;
  std::string out;
  for (std::size_t j = 0, i = 0; j < kept.size(); ++j) {
    while (i < before.size() && before[i] != kept[j]) ++i;
    out += (j ? "," : "") + (i < before.size() ? entries[i++] : std::string("0"));
  }
  param.set("monotone_constraints", "(" + out + ")");
  est.set_params(Value::dict({{"monotone_constraints", param.get("monotone_constraints")}}));
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> XGBoostModel::xgboost_model_fit(
    XgbEstimator& est, Value& scaler, Value& param, const fk::Frame& X_in, const fk::NdArray& y,
    const std::optional<fk::NdArray>& sample_weight, const std::optional<std::string>& tmp_dir_in,
    const logging::LoggerArg& logger, std::optional<std::vector<EvalPair>>& eval_set,
    const std::optional<std::vector<fk::NdArray>>& sample_weight_eval_set, ValueMap kwargs, int max_nthread) {
  // The reproducers' directory: the process's temporary files without one.
  const std::optional<std::string> tmp_dir =
      tmp_dir_in ? tmp_dir_in : std::optional<std::string>(config::load_time().temporary_files_path);
  VZ_ASSERT(X_in.ncols() > 0, xgb_messages::kNoFeatures);
  Value model_params = Value::dict(est.get_params().as_dict());
  for (const auto& [k, v] : param.as_dict()) model_params.set(k, v);
  if (single_valued(y) || (eval_set && !eval_set->empty() && single_valued(eval_set->front().y)))
    revert_eval_metric(kwargs, &est, param);
  const Value* n_est = param.find("n_estimators");
  if (!n_est || n_est->is_null() || !py_less(Value(0), *n_est)) {
    const Value result = n_est ? *n_est : Value("missing");
    logging::print_debug(pyformat(xgb_messages::kBadNEstimators, result));
    param.set("n_estimators", 1);
    est.set_attribute("n_estimators", Value(1));
  }
  std::optional<fk::Frame> valid_X;
  std::optional<fk::NdArray> valid_y;
  if (eval_set && !eval_set->empty()) {
    valid_X = eval_set->front().X;
    valid_y = eval_set->front().y;
  }
  const std::int64_t reduce_count = reduce_count_of(kwargs);
  std::vector<std::string> drop;
  if (const Value* d = kwargs.find("output_features_to_drop_more"); d && d->is_sequence())
    for (const Value& n : d->as_sequence()) drop.push_back(n.as_string());
  ReducedFeatures reduced =
      reduce_features_if_should
          ? reduce_features(X_in, valid_X, model_params, reduce_count, drop, logger)
          : ReducedFeatures{.X = X_in, .valid_X = valid_X, .output_features_to_drop_more = drop};
  fk::Frame X = std::move(reduced.X);
  valid_X = std::move(reduced.valid_X);
  keep_constraints_of_kept_columns(est, param, X_in.names(), X.names());
  std::vector<std::string> fitted_names = X.names();
  feature_names_fitted = fitted_names;
  // Feature names are user data: the DATA level only (and, as every debug
  // line here, only with debug printing on).
  if (config::config().get("debug_print").truthy())
    logging::loggerdata(nullptr, pyformat(xgb_messages::kFeaturesForModel, names_list(fitted_names)));
  logging::print_debug(pyformat(xgb_messages::kParamsForModel, Value(std::string(est.class_name())), param));
  if (valid_X) eval_set = std::vector<EvalPair>{EvalPair{.X = *valid_X, .y = *valid_y}};
  KwargsPreXgboost saved(kwargs);
  saved.pop();
  // With model debugging on, a record of exactly what the library fit is
  // given, for a developer to replay; a successful fit removes it again.
  const auto reproducer = [&](const char* which) -> std::optional<std::string> {
    if (!reproducers_on()) return std::nullopt;
    return pickle_model(
        {.which = which,
         .tmp_dir = tmp_dir,
         .model_bytes = est.fitted() ? std::optional<std::string>(est.to_bytes()) : std::nullopt,
         .sample_weight = sample_weight,
         .params = param,
         .scaler = scaler,
         .X = &X,
         .y = y,
         .proba = Value()},
        kwargs);
  };
  const std::optional<std::string> pathpickle_before = reproducer("before");
  std::optional<std::string> pathpickle_after;

  // The fault-injection settings are for developers only.
  inject_fit_faults("Fault injection %s=%s is on for this XGBoost fit", "prob_segfault_xgboost",
                    reduce_count);

  // GPUs older than Pascal build their histograms in single precision.
  if (param.get("n_gpus") != Value(0) && param.contains("tree_method") &&
      param.get("tree_method") == Value("gpu_hist") && !gpu::gpu_atleast_pascal())
    param.set("single_precision_histogram", true);

  XgbFitArgs fa;
  fa.sample_weight = sample_weight;
  fa.max_nthread = max_nthread;
  std::optional<std::vector<EvalPair>> ordered_eval;
  if (eval_set && !eval_set->empty()) {
    const fk::Frame& Xv = eval_set->front().X;
    check_eval_columns(Xv.names(), fitted_names);
    // The library reads columns by position: the evaluation frame follows
    // the training order.
    ordered_eval = std::vector<EvalPair>{
        EvalPair{.X = Xv.select(std::span<const std::string>(fitted_names)), .y = eval_set->front().y}};
    fa.eval_set.push_back(
        XgbEvalSet{.X = XgbMatrix::from_frame(ordered_eval->front().X), .y = ordered_eval->front().y});
    if (sample_weight_eval_set && !sample_weight_eval_set->empty())
      fa.sample_weight_eval_set.push_back(sample_weight_eval_set->front());
  }
  if (const Value* m = kwargs.find("eval_metric")) fa.eval_metric = *m;
  // Early stopping is the fit's own argument: a map entry of the same name
  // (the parameter policy writes one) would make the library's wrapper stop
  // early without a validation set, which fails, or where the fit said not to.
  est.set_attribute("early_stopping_rounds", Value());
  if (const Value* r = kwargs.find("early_stopping_rounds"); r && !r->is_null() && !fa.eval_set.empty())
    fa.early_stopping_rounds = r->as_int();
  const Value booster = param.get("booster");
  if (booster == Value("gblinear")) {
    LinearFitInputs li{.X = X,
                       .y = y,
                       .sample_weight = sample_weight,
                       .eval_set = std::move(ordered_eval),
                       .sample_weight_eval_set = fa.sample_weight_eval_set,
                       .eval_metric = fa.eval_metric,
                       .early_stopping_rounds = fa.early_stopping_rounds,
                       .early_stopping_threshold = linear_stopping_threshold(kwargs),
                       .tmp_dir = tmp_dir,
                       .reduce_count = reduce_count};
    std::int64_t rounds = 0;
    try {
      rounds = gblinear_fit(est, scaler, param, li);
    } catch (...) {
      // The record of the failed fit stays; a failure to write it goes on instead.
      reproducer("after");
      throw;
    }
    pathpickle_after = reproducer("after");
    // The path's boosting rounds become the estimator's best iteration.
    est.set_best_iteration(rounds);
  } else {
    VZ_ASSERT(X.ncols() > 0, xgb_messages::kNoFeaturesTree);
    est.fit(XgbMatrix::from_frame(X), y, fa);
  }
  remove_path_pickle(pathpickle_before);
  remove_path_pickle(pathpickle_after);
  saved.push();
  return {reduced.output_features_to_drop_more, fitted_names};
}

}  // namespace vennelcore::models
