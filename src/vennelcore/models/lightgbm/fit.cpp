// The family's training: the entry (`_fit`) on the booster families' fit
// route (in process, or in a worker through hand-off files) and the fit
// routine that reads its inputs (the training core is train.cpp).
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
#include "vennelcore/models/xgboost/fit_steps.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::models {

namespace fk = framekit;

inline constexpr std::string_view kLgbFitTask = "LightGBMModel.fit_lgb_from_dt_or_paths";

namespace {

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
  Value fitted = feature_names_fitted ? names_list(*feature_names_fitted) : Value();
  return Value::tuple({bytes, lightgbm_params, gains_value(feature_importances), Value(best_ntree_limit),
                       Value(best_iterations), names_list(output_features_to_drop_more), fitted, Value()});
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

void LightGBMModel::_fit(const fk::Frame& X, const fk::NdArray& y_in, const FitArgs& args_in,
                         ValueMap& kwargs) {
  // The estimator learns class positions: a text target is coded by the
  // positions of its labels (the model base found them in natural order).
  const fk::NdArray y = label_positions(*this, y_in);
  const FitArgs args = label_positions(*this, args_in);
  if (args.eval_set) {
    const Value& rounds = kwargs.at("early_stopping_rounds");
    if (rounds.is_null())
      logging::print_debug(pyformat(lgb_messages::kNoEarlyStopping, params.get("n_estimators")));
  }
  if (!work_in_process()) {
    fit_in_worker(*this, X, y, args, kwargs, system::get_proctitle(),
                  WorkerFit{.task = kLgbFitTask,
                            .dummy_pool_setting = "use_dummy_pool_lgbm_fit",
                            .description = lgb_messages::kFitDescription,
                            .model_file_seed = Value(),
                            .adopt = [this](const Value& answer) { adopt(LgbFitResult::from_value(answer)); },
                            .check_library = [] { pools::check_no_xgboost_or_lightgbm(""); },
                            .task_stall_is_pool_stall = true});
    optimal_n_estimators = best_iterations;
    // The trees of the new fit exist only as bytes: a live estimator from
    // before the call would predict with the old ones.
    model = nullptr;
    return;
  }
  take_in_process_fit(*this, fit_lgb_from_dt_or_paths(in_memory_fit_inputs(X, y, args), kwargs),
                      [this](LgbFitResult r) { adopt(std::move(r)); });
}

void LightGBMModel::adopt(LgbFitResult r) {
  lightgbm_params = r.lightgbm_params;
  feature_importances = r.feature_importances;
  adopt_fit_state(*this, r);
}

// --- the fit routine ---------------------------------------------------------

std::optional<LgbFitResult> LightGBMModel::fit_lgb_from_dt_or_paths(BoosterFitInputs in, ValueMap kwargs) {
  const bool fit_model_flag = begin_fit_routine(*this, kwargs);
  const std::optional<std::string> model_path = in.model_path;
  BoosterFitData data = read_fit_data(std::move(in), kwargs,
                                      {.before_read_dataframe = lgb_messages::kBeforeReadDataframe,
                                       .before_load_obj = lgb_messages::kBeforeLoadObj,
                                       .before_load_obj_w = lgb_messages::kBeforeLoadObjW,
                                       .missing_rounds_asserts = true});
  LgbFitResult res = fit_lgbm(std::move(data.X), data.y, data.sample_weight, std::move(data.eval_set),
                              data.sample_weight_eval_set, kwargs);
  if (model_path) {
    res.model_bytes = res.model->to_bytes();
    storage::save_obj(res.to_value(), *model_path);
    // The slots cannot travel with the result: the worker gives them back.
    free_gpu();
    return std::nullopt;
  }
  if (strict_gpu_non_overlap()) {
    Value bytes = Value::bytes(res.model->to_bytes());
    const Value copy = storage::save_del_load_obj_delfile(bytes);
    model = model_from_bytes(copy.as_bytes());
  }
  // Without the marker the slots are given back here; the record still
  // holds the allocation, which the caller stores back on the model.
  res.acquired_gpus = fit_model_flag ? std::move(acquired_gpus) : free_gpu_keeping_record();
  return res;
}

}  // namespace vennelcore::models
