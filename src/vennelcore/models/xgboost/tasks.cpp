// The XGBoost family at start-up: its factory in the model catalogue and
// the worker tasks (its fit from hand-off files, the booster's feature
// names, the base's worker prediction, the importance table).
#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/models/xgboost/booster_sub.h"
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/models/xgboost/variants.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace {

// args: (the model, cleared for the hand-over); kwargs: the paths and the fit's keywords.
Value fit_task(const pools::TaskCall& call) {
  const std::shared_ptr<XGBoostModel> m = call.args.at(0).as_object<XGBoostModel>();
  ValueMap kw = call.kwargs.as_dict();
  BoosterFitInputs in = take_fit_paths(kw, "the fit task needs model_path, XX_path and y_path");
  // The fit keeps the model's own parameter map.
  kw.set("param", m->params);
  m->fit_xgb_from_dt_or_paths(std::move(in), std::move(kw));
  return Value();
}

// args: (path of the model's bytes).
Value booster_feature_names_task(const pools::TaskCall& call) {
  const Value stored = storage::load_obj<Value>(call.args.at(0).as_string());
  const auto lib = XgbLibraryModel::from_bytes(stored.as_bytes());
  const auto names = lib->estimator().get_booster().feature_names();
  if (!names) return Value();
  Value::List out;
  for (const std::string& n : *names) out.emplace_back(n);
  return Value::list(std::move(out));
}

constexpr pools::TaskEntry kXgboostTasks[] = {
    VZ_TASK(kFitTask, fit_task),
    VZ_TASK(kBoosterFeatureNamesTask, booster_feature_names_task),
    VZ_TASK(kBoosterSubCallTask, predict_internal_booster_sub_call),
};

}  // namespace

void register_xgboost_model() {
  set_model_factory("XGBoostModel", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                       const std::optional<std::string>& unfitted_pipeline_path,
                                       Names transformed_features, const ValueMap& kwargs) {
    return std::unique_ptr<MainModel>(std::make_unique<XGBoostModel>(
        std::move(context), unfitted_pipeline_path, std::move(transformed_features), kwargs));
  });
  register_xgboost_variants();
  pools::register_tasks(kXgboostTasks);
  // The family's importance, rated in a worker from hand-off files.
  register_importance_tasks();
  register_xgboost_predict_ops();
}

}  // namespace vennelcore::models
