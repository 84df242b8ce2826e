// The family's training: the entry (`_fit`) with its route rule, the
// in-process path, the worker path through hand-off files and a one-task
// pool, and the fit routine that reads its inputs (the training core is
// train.cpp).
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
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

}  // namespace vennelcore::models
