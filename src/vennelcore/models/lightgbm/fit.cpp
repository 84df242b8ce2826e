// The family's training: the entry (`_fit`) with its route rule, the
// in-process path, the worker path through hand-off files and a one-task
// pool, the fit routine that reads its inputs, and the training core with
// its two trials.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/lightgbm/reproducer.h"
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::models {

namespace fk = framekit;

inline constexpr std::string_view kLgbFitTask = "LightGBMModel.fit_lgb_from_dt_or_paths";

namespace {

double setting_number(std::string_view key, double fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).as_double() : fallback;
}

bool setting_on(std::string_view key, bool fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).truthy() : fallback;
}

Value names_value(const std::vector<std::string>& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

Value shape_value(std::size_t rows, std::size_t cols) {
  return Value::tuple({Value(static_cast<std::int64_t>(rows)), Value(static_cast<std::int64_t>(cols))});
}

// The developer-only fault injections: a warning says so whenever one is set.
double injected_probability(std::string_view key) {
  const double p = setting_number(key, 0.0);
  if (p > 0) logging::loggerwarning(nullptr, pyformat(lgb_messages::kFaultInjection, Value(key), Value(p)));
  return p;
}

Value gains_value(const Value& feature_importances) {
  if (!feature_importances.is_object()) return Value();
  const auto t = feature_importances.as_object<RawImportanceObject>();
  Value::List rows;
  for (const auto& r : t->table.rows) rows.push_back(Value::tuple({Value(r.fi), Value(r.gain)}));
  return Value::list(std::move(rows));
}

Value importances_from(const Value& gains) {
  if (!gains.is_sequence()) return Value();
  RawImportance t;
  for (const Value& r : gains.as_sequence())
    t.rows.push_back({.fi = r.at(0).as_string(), .fi_depth = 0, .gain = r.at(1).as_double()});
  return Value(
      std::static_pointer_cast<core::ValueObject>(std::make_shared<RawImportanceObject>(std::move(t))));
}

bool any_missing(const fk::NdArray& y) {
  if (y.dtype() == fk::DType::str) {
    for (std::size_t i = 0; i < y.size(); ++i)
      if (!y.str_at(i)) return true;
    return false;
  }
  for (std::size_t i = 0; i < y.size(); ++i)
    if (std::isnan(y.get(i))) return true;
  return false;
}

}  // namespace

// --- fit result ----------------------------------------------------------

Value LgbFitResult::to_value() const {
  Value bytes;
  if (model_bytes)
    bytes = Value::bytes(*model_bytes);
  else if (model)
    bytes = Value::bytes(model->to_bytes());
  Value fitted = feature_names_fitted ? names_value(*feature_names_fitted) : Value();
  return Value::tuple({bytes, lightgbm_params, gains_value(feature_importances), Value(best_ntree_limit),
                       Value(best_iterations), names_value(output_features_to_drop_more), fitted, Value()});
}

LgbFitResult LgbFitResult::from_value(const Value& v) {
  const std::size_t n = v.is_sequence() ? v.size() : 0;
  if (n != 8) throw ValueError(pyformat(lgb_messages::kFitResultFields, Value(static_cast<std::int64_t>(n))));
  LgbFitResult r;
  if (!v.at(0).is_null()) r.model_bytes = v.at(0).as_bytes();
  r.lightgbm_params = v.at(1);
  r.feature_importances = importances_from(v.at(2));
  r.best_ntree_limit = v.at(3).as_int();
  r.best_iterations = v.at(4).as_int();
  for (const Value& d : v.at(5).as_sequence()) r.output_features_to_drop_more.push_back(d.as_string());
  if (!v.at(6).is_null()) {
    std::vector<std::string> names;
    for (const Value& x : v.at(6).as_sequence()) names.push_back(x.as_string());
    r.feature_names_fitted = std::move(names);
  }
  return r;
}

// --- the entry -------------------------------------------------------------

fk::NdArray LightGBMModel::label_positions(const fk::NdArray& y) const {
  if (y.dtype() != fk::DType::str) return y;
  if (!labels.is_sequence())
    throw ValueError(pyformat(lgb_messages::kTextTargetNoLabels, Value(class_name())));
  const Value::List& ls = labels.as_sequence();
  std::vector<double> out;
  out.reserve(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    const auto s = y.str_at(i);
    const auto it = s ? std::find(ls.begin(), ls.end(), Value(std::string(*s))) : ls.end();
    if (it == ls.end())
      throw ValueError(pyformat(lgb_messages::kUnseenLabel, s ? Value(std::string(*s)) : Value()));
    out.push_back(static_cast<double>(it - ls.begin()));
  }
  return fk::NdArray::from_vector(out);
}

void LightGBMModel::_fit(const fk::Frame& X, const fk::NdArray& y_in, const FitArgs& args_in,
                         ValueMap& kwargs) {
  // The estimator learns class positions: a text target is coded by the
  // positions of its labels (the model base found them in natural order).
  const fk::NdArray y = label_positions(y_in);
  FitArgs args = args_in;
  if (args.eval_set)
    for (EvalPair& p : *args.eval_set) p.y = label_positions(p.y);
  if (args.eval_set) {
    const Value& rounds = kwargs.at("early_stopping_rounds");
    if (rounds.is_null())
      logging::print_debug(pyformat(lgb_messages::kNoEarlyStopping, params.get("n_estimators")));
  }
  if (!work_in_process()) {
    fit_in_worker(X, y, args, kwargs);
    return;
  }
  LgbFitInputs in{.X = X,
                  .y = y,
                  .sample_weight = args.sample_weight,
                  .eval_set = args.eval_set,
                  .sample_weight_eval_set = args.sample_weight_eval_set};
  std::optional<LgbFitResult> res = fit_lgb_from_dt_or_paths(std::move(in), kwargs);
  VZ_ASSERT(res.has_value(), "");
  std::shared_ptr<LgbLibraryModel> fitted = res->model;
  std::unique_ptr<GpuSlots> slots = std::move(res->acquired_gpus);
  adopt(std::move(*res));
  model = fitted;
  acquired_gpus = std::move(slots);
  model_bytes = fitted->to_bytes();
}

void LightGBMModel::adopt(LgbFitResult r) {
  lightgbm_params = r.lightgbm_params;
  feature_importances = r.feature_importances;
  best_ntree_limit = r.best_ntree_limit;
  best_iterations = r.best_iterations;
  output_features_to_drop_more = r.output_features_to_drop_more;
  feature_names_fitted = r.feature_names_fitted;
  if (r.model_bytes) model_bytes = std::move(r.model_bytes);
}

void LightGBMModel::fit_in_worker(const fk::Frame& X, const fk::NdArray& y, const FitArgs& args,
                                  ValueMap kw) {
  const std::string title_at_entry = system::get_proctitle();
  struct TitleBack {
    const std::string& title;
    ~TitleBack() { system::set_proctitle(title); }
  } title_back{title_at_entry};
  system::set_proctitle(title_at_entry + pyformat(lgb_messages::kFitSubTitle, Value(class_name())));
  pools::check_no_xgboost_or_lightgbm("");
  const std::string model_path = handoff_path(*this, "model_");
  const std::string XX_path = handoff_path(*this, "X_");
  const std::string y_path = handoff_path(*this, "y_");
  const std::string w_path = handoff_path(*this, "w_");
  const std::string valid_X_path = handoff_path(*this, "validX_");
  const std::string valid_y_path = handoff_path(*this, "validy_");
  const std::string valid_w_path = handoff_path(*this, "validw_");
  // Declared first: the state comes back before the files go.
  HandoffFiles files{model_path, XX_path, y_path, w_path};
  if (args.eval_set) {
    files.add(valid_X_path);
    files.add(valid_y_path);
    files.add(valid_w_path);
  }
  std::optional<StateBackup> backup;
  struct RestoreGuard {
    LightGBMModel* self;
    std::optional<StateBackup>* backup;
    ~RestoreGuard() {
      if (!backup->has_value()) return;
      StateBackup b = std::move(**backup);
      backup->reset();
      try {
        self->restore_state(std::move(b));
      } catch (const std::exception& e) {
        logging::loggerwarning(nullptr,
                               std::string("restoring the model after a failed fit failed: ") + e.what());
      }
    }
  } guard{this, &backup};

  // Storage's writers create the hand-off files private to the owner.
  storage::save_obj(Value(), model_path);
  storage::write_dataframe(X, XX_path);
  storage::save_obj(ndarray_to_value(y), y_path);
  if (args.sample_weight) {
    storage::save_obj(ndarray_to_value(*args.sample_weight), w_path);
    kw.set("w_path", w_path);
  } else {
    kw.set("w_path", Value());
  }
  kw.erase("eval_set");
  kw.erase("sample_weight_eval_set");
  if (args.eval_set) {
    logging::print_debug(lgb_messages::kEarlyStoppingEnabled);
    const EvalPair& first = args.eval_set->at(0);
    if (args.sample_weight_eval_set) {
      kw.set("valid_w_path", valid_w_path);
      storage::save_obj(ndarray_to_value(args.sample_weight_eval_set->at(0)), valid_w_path);
    }
    storage::write_dataframe(first.X, valid_X_path);
    storage::save_obj(ndarray_to_value(first.y), valid_y_path);
    kw.set("valid_X_path", valid_X_path);
    kw.set("valid_y_path", valid_y_path);
  }
  kw.set("model_path", model_path);
  kw.set("XX_path", XX_path);
  kw.set("y_path", y_path);
  kw.set("num_classes", num_classes);
  kw.set("proc_type", "SUBPROCESS_FAIL_PROTECTION");
  kw.set("tmp_dir", context->working_dir ? Value(*context->working_dir) : Value());
  kw.set("task", task.is_object() ? Value() : task);
  kw.set("experiment_id", experiment_id ? Value(*experiment_id) : Value());
  kw.set("description", lgb_messages::kFitDescription);
  const double cells = static_cast<double>(X.ncols()) * static_cast<double>(X.nrows());
  const double trigger_ref = setting_number("trigger_subprocess_catch_rows_times_columns", 0);
  const double cells_ref = setting_number("stalled_time_nrowscols_ref", 0);
  if (trigger_ref == 0 || cells_ref == 0) throw ZeroDivisionError("float division by zero");
  kw.set("trigger_size", cells / trigger_ref);
  const double stall = cells / cells_ref * setting_number("stalled_time_ref", 0);
  kw.set("stalled_time_ref", stall);
  Value res = Value::list({Value()});
  pools::PoolArgs pa;
  pa.num_tasks = 1;
  pa.processor = pools::Processor{.name = "XGBoostModel.assign",
                                  .fn = [](Value out, const Value& r) { XGBoostModel::assign(out, r); }};
  pa.shutdown = true;
  pa.terminate = true;
  pa.kill = true;
  pa.stalled_time_ref = stall;
  std::unique_ptr<pools::mppool> pool;
  if (setting_on("use_dummy_pool_lgbm_fit", false)) {
    pool = std::make_unique<pools::dummypool>(pa);
  } else {
    pools::JobPoolArgs ja;
    ja.num_tasks = 1;
    ja.processor = pa.processor;
    ja.shutdown = true;
    ja.terminate = true;
    ja.kill = true;
    ja.stalled_time_ref = stall;
    pool = pools::large_job_pool(ja);
  }
  backup = backup_and_clear_state();
  // The model travels in its cleared state; the pool encodes it at once.
  std::shared_ptr<LightGBMModel> self(this, [](LightGBMModel*) {});
  pool->submit_tryget({.function = "traced_func",
                       .out = res,
                       .args = Value::tuple({Value(kLgbFitTask), Value(self)}),
                       .kwargs = Value::dict(crossable_kwargs(kw))});
  pool->finish();
  {
    StateBackup b = std::move(*backup);
    backup.reset();
    restore_state(std::move(b));
  }
  LgbFitResult r = LgbFitResult::from_value(storage::load_obj<Value>(model_path));
  adopt(std::move(r));
  optimal_n_estimators = best_iterations;
  // The trees of the new fit exist only as bytes: a live estimator from
  // before the call would predict with the old ones.
  model = nullptr;
}

// --- the fit routine ---------------------------------------------------------

std::optional<LgbFitResult> LightGBMModel::fit_lgb_from_dt_or_paths(LgbFitInputs in, ValueMap kwargs) {
  const bool fit_model_flag = kwargs.contains("fit_model");
  kwargs.erase("fit_model");
  get_features_from_bytes();
  fk::Frame X;
  fk::NdArray y;
  if (in.XX_path) {
    logging::print_debug(lgb_messages::kBeforeReadDataframe);
    X = storage::open_dt(*in.XX_path);
    logging::print_debug(lgb_messages::kBeforeLoadObj);
    y = ndarray_from_value(storage::load_obj<Value>(in.y_path.value()));
  } else {
    X = in.X.value();
    y = in.y.value();
  }
  logging::print_debug(
      pyformat(lgb_messages::kDataShape, std::vector<Value>{shape_value(X.nrows(), X.ncols())}));
  std::optional<std::vector<EvalPair>> eval_set = std::move(in.eval_set);
  std::optional<std::vector<fk::NdArray>> weight_eval_set = std::move(in.sample_weight_eval_set);
  if (in.valid_X_path && in.valid_y_path) {
    if (eval_set) throw RuntimeError(lgb_messages::kEvalSetNotNone);
    eval_set =
        std::vector<EvalPair>{EvalPair{.X = storage::open_dt(*in.valid_X_path),
                                       .y = ndarray_from_value(storage::load_obj<Value>(*in.valid_y_path))}};
    if (in.valid_w_path)
      weight_eval_set =
          std::vector<fk::NdArray>{ndarray_from_value(storage::load_obj<Value>(*in.valid_w_path))};
    VZ_ASSERT(kwargs.contains("early_stopping_rounds"), lgb_messages::kPassEarlyStoppingRounds);
  }
  std::optional<fk::NdArray> w = in.sample_weight;
  if (in.w_path) {
    logging::print_debug(lgb_messages::kBeforeLoadObjW);
    w = ndarray_from_value(storage::load_obj<Value>(*in.w_path));
  }
  LgbFitResult res = fit_lgbm(std::move(X), y, w, std::move(eval_set), weight_eval_set, kwargs);
  if (in.model_path) {
    res.model_bytes = res.model->to_bytes();
    storage::save_obj(res.to_value(), *in.model_path);
    // The slots cannot travel with the result: the worker gives them back.
    free_gpu();
    return std::nullopt;
  }
  if (setting_on("strict_gpu_non_overlap", false)) {
    Value bytes = Value::bytes(res.model->to_bytes());
    const Value copy = storage::save_del_load_obj_delfile(bytes);
    model = model_from_bytes(copy.as_bytes());
  }
  if (fit_model_flag)
    res.acquired_gpus = std::move(acquired_gpus);
  else
    free_gpu();
  return res;
}

// --- the training core ---------------------------------------------------------

LgbFitResult LightGBMModel::fit_lgbm(fk::Frame X_in, const fk::NdArray& y,
                                     const std::optional<fk::NdArray>& sample_weight,
                                     std::optional<std::vector<EvalPair>> eval_set,
                                     const std::optional<std::vector<fk::NdArray>>& sample_weight_eval_set,
                                     const ValueMap& kwargs) {
  VZ_ASSERT(!any_missing(y), "y cannot contain missing values");
  std::optional<fk::Frame> valid_X;
  std::optional<fk::NdArray> valid_y;
  if (eval_set && !eval_set->empty()) {
    valid_X = eval_set->front().X;
    valid_y = eval_set->front().y;
  }
  const std::int64_t reduce_count = kwargs.contains("reduce_count") && !kwargs.at("reduce_count").is_null()
                                        ? kwargs.at("reduce_count").as_int()
                                        : 0;
  ReducedFeatures reduced =
      reduce_features_if_should
          ? reduce_features(X_in, valid_X, params, reduce_count, output_features_to_drop_more,
                            logging::LoggerArg())
          : ReducedFeatures{
                .X = X_in, .valid_X = valid_X, .output_features_to_drop_more = output_features_to_drop_more};
  const fk::Frame X = std::move(reduced.X);
  valid_X = std::move(reduced.valid_X);
  const std::vector<std::string> X_features = X.names();
  if (!transformed_features) transformed_features = X_features;
  feature_names_fitted = X_features;
  // Feature names are user data: the DATA level only; the debug print has the count.
  if (config::config().get("debug_print").truthy())
    logging::loggerdata(nullptr, pyformat(lgb_messages::kFeaturesForModel, names_value(X_features)));
  logging::print_debug(
      pyformat(lgb_messages::kFeatureCount, Value(static_cast<std::int64_t>(X_features.size()))));

  std::optional<XgbEvalSet> eval;
  std::optional<fk::NdArray> eval_weight;
  if (valid_X) {
    const std::vector<std::string> vn = valid_X->names();
    const std::set<std::string> vs(vn.begin(), vn.end()), ts(X_features.begin(), X_features.end());
    if (vs != ts) {
      Value::List only_valid, only_train;
      for (const auto& n : vs)
        if (!ts.count(n)) only_valid.emplace_back(n);
      for (const auto& n : ts)
        if (!vs.count(n)) only_train.emplace_back(n);
      throw AssertionError(pyformat(lgb_messages::kFitColNamesMismatch, names_value(vn),
                                    names_value(X_features), Value::list(std::move(only_valid)),
                                    Value::list(std::move(only_train))));
    }
    eval_set_used_during_fit = true;
    // Columns are read by position: the evaluation frame follows the training order.
    eval = XgbEvalSet{.X = XgbMatrix::from_frame(valid_X->select(std::span<const std::string>(X_features))),
                      .y = *valid_y};
    if (sample_weight_eval_set && !sample_weight_eval_set->empty())
      eval_weight = sample_weight_eval_set->front();
  }
  const std::optional<utils::DataShape> valid_shape =
      valid_X ? std::optional(utils::DataShape{static_cast<std::int64_t>(valid_X->nrows()),
                                               static_cast<std::int64_t>(valid_X->ncols())})
              : std::nullopt;
  acquire_gpus_function(
      utils::DataShape{static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())},
      valid_shape);
  lightgbm_params.set("gpu_device_id", params.get("gpu_id", Value(0)));
  lightgbm_params.set("gpu_platform_id", 0);
  const bool verbose_fit = py_less(Value(0), lightgbm_params.get("verbose", Value(-1)));

  auto& np = core::process_rng().numpy();
  const double u1 = np.random_sample();
  if (injected_probability("prob_stall_fitmodel") > u1)
    std::this_thread::sleep_for(std::chrono::duration<double>(4.0 * setting_number("stalled_time_ref", 0)));
  const double u2 = np.random_sample();
  if (injected_probability("prob_stall_kill_fitmodel") > u2)
    std::this_thread::sleep_for(
        std::chrono::duration<double>(4.0 * setting_number("stalled_time_kill_ref", 0)));
  const double u3 = np.random_sample();
  if (injected_probability("prob_segfault_lightgbm") > u3) pools::segfault();

  const XgbMatrix Xm = XgbMatrix::from_frame(X);
  LgbTrainArgs ta{.sample_weight = sample_weight,
                  .eval_set = eval,
                  .eval_sample_weight = eval_weight,
                  .eval_metric = eval ? eval_metric : Value(),
                  .early_stopping_rounds = std::nullopt,
                  .verbose = verbose_fit,
                  .thread_budget = thread_budget()};
  // The model's own patience; the fit's keyword when the parameters gave none.
  Value patience = early_stopping_rounds;
  if (!patience.is_number())
    if (const Value* k = kwargs.find("early_stopping_rounds"); k && k->is_number()) patience = *k;
  if (eval && patience.is_number()) ta.early_stopping_rounds = patience.as_int();
  constexpr int kTrials = 2;
  const std::int64_t level = config::config().get_int("debug_tvnmodel_level");
  const bool save_pickle = level >= 2 || config::config().get_bool("hard_asserts");
  // Reproducers hold user data: only ever under the experiment's temporary directory.
  const std::filesystem::path pickle_dir =
      context->tmp_dir.is_string() ? std::filesystem::path(context->tmp_dir.as_string())
                                   : std::filesystem::path(config::load_time().temporary_files_path);
  const auto reproducer = [&](const std::string& which, const LgbLibraryModel* fitted) {
    return pickle_lightgbm(pickle_dir, {.which = which,
                                        .fitted = fitted,
                                        .lightgbm_params = lightgbm_params,
                                        .num_classes = num_classes.is_null() ? 1 : num_classes.as_int(),
                                        .X = &Xm,
                                        .y = &y,
                                        .sample_weight = sample_weight,
                                        .eval_set = eval,
                                        .eval_sample_weight = eval_weight,
                                        .eval_metric = ta.eval_metric,
                                        .early_stopping_rounds = ta.early_stopping_rounds,
                                        .verbose = verbose_fit});
  };
  std::shared_ptr<LgbLibraryModel> est;
  for (int i = 0; i < kTrials; ++i) {
    est = get_model_instance();
    model = est;
    logging::print_debug(pyformat(lgb_messages::kTrialParams, Value(i + 1), Value(kTrials), params));
    logging::print_debug(
        pyformat(lgb_messages::kTrialLightgbmParams, Value(i + 1), Value(kTrials), lightgbm_params));
    try {
      std::string prefit;
      if (save_pickle) prefit = reproducer("prefit", nullptr);
      est->fit(Xm, y, ta);
      if (save_pickle) {
        if (level <= 2) storage::remove(prefit);
        const std::string postfit = reproducer("postfit", est.get());
        if (level <= 2) storage::remove(postfit);
      }
      break;
    } catch (const std::exception& e) {
      // Shapes only: the rows are user data.
      logging::print_debug(pyformat(lgb_messages::kFailure, Value(std::string(e.what()))));
      logging::print_debug(pyformat(lgb_messages::kFailureShapes, shape_value(X.nrows(), X.ncols()),
                                    Value(static_cast<std::int64_t>(y.size())),
                                    valid_X ? shape_value(valid_X->nrows(), valid_X->ncols()) : Value(),
                                    valid_y ? Value(static_cast<std::int64_t>(valid_y->size())) : Value()));
      if (i == kTrials - 1) {
        free_gpu();
        throw;
      }
      lightgbm_params.set("subsample_freq", 1);
      lightgbm_params.set("min_child_samples", 1);
      lightgbm_params.set("min_data_in_bin", 1);
      lightgbm_params.set("subsample", 1.0);
      if (std::string_view(e.what()).find(lgb_messages::kNoneNotIterable) != std::string_view::npos) {
        const std::int64_t k = num_classes.is_null() ? 1 : num_classes.as_int();
        lightgbm_params.set("objective", k == 1 ? "regression" : k == 2 ? "binary" : "multiclass");
      }
    }
  }
  lightgbm_params.set("n_estimators", params.get("n_estimators", Value(100)));
  lightgbm_feature_importances = est->feature_importance_gain(X_features);
  lightgbm_params.set("device_type", "cpu");
  // Without early stopping every trained round counts (never more than were trained).
  best_ntree_limit = est->best_iteration().value_or(est->current_iteration());
  best_iterations = best_ntree_limit;
  calc_imp();
  LgbFitResult r;
  r.model = est;
  r.lightgbm_params = lightgbm_params;
  r.feature_importances = feature_importances;
  r.best_ntree_limit = *best_ntree_limit;
  r.best_iterations = *best_iterations;
  r.output_features_to_drop_more = output_features_to_drop_more;
  r.feature_names_fitted = feature_names_fitted;
  return r;
}

}  // namespace vennelcore::models
