/*
 * Adds two relatives of XGBoostModel to the model catalogue. GBMModel's factory passes its
 * keywords on untouched. The quick-defaults factory works on a copy of the keywords: it first
 * takes out the constructor's own parameters, then the constructor merges what is left over the
 * policy's parameters, and the base class receives only that merged map.
 */
#include "vennelcore/models/xgboost/variants.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::models {

namespace {

// The entry under `name`, taken out of the map; none when absent or None.
std::optional<Value> take(ValueMap& kwargs, const char* name, bool (Value::*is_kind)() const,
                          const char* kind) {
  const Value key(name);
  const Value* v = kwargs.find(key);
  if (!v) return std::nullopt;
  // Copied before the erase, since v points into the map and must not be read once its entry is
  // gone.
  Value out = *v;
  kwargs.erase(key);
  // An explicit None has been erased by now as well, so it acts like an absent entry: the
  // QuickDefaults member keeps its default and the key never reaches the model's parameters.
  if (out.is_null()) return std::nullopt;
  if (!(out.*is_kind)())
    throw TypeError(pyformat(messages::kQuickDefaultsKind, Value(name), Value(kind), Value(out.type_name())));
  return out;
}

}  // namespace

ValueMap quick_defaults_params(const QuickDefaults& q, const ValueMap& kwargs) {
  // Checked first because the class count is dereferenced in the next statement.
  if (!q.num_classes) throw TypeError(xgb_messages::kQuickNeedsClasses);
  const Value quick = get_params_quick(*q.num_classes, q.seed, q.booster, Knob(q.accuracy),
                                       Knob(q.time_tolerance), Knob(q.interpretability));
  ValueMap kw;
  // Skipping the caller's keys here, instead of overwriting them later, puts them behind the
  // policy's. With policy entries a=1, b=2 and kwargs b=3, c=4 the result is a=1, b=3, c=4.
  for (const auto& [k, v] : quick.as_dict())
    if (!kwargs.contains(k)) kw.set(k, v);
  for (const auto& [k, v] : kwargs) kw.set(k, v);
  return kw;
}

// Entries leave the map one by one as they are read. When one has the wrong kind, it and those
// before it are already gone from kwargs at the throw.
QuickDefaults take_quick_defaults(ValueMap& kwargs) {
  QuickDefaults q;
  if (auto v = take(kwargs, "num_classes", &Value::is_int, "int")) q.num_classes = v->as_int();
  if (auto v = take(kwargs, "booster", &Value::is_string, "str")) q.booster = v->as_string();
  if (auto v = take(kwargs, "seed", &Value::is_int, "int")) q.seed = v->as_int();
  if (auto v = take(kwargs, "accuracy", &Value::is_int, "int")) q.accuracy = v->as_int();
  if (auto v = take(kwargs, "time_tolerance", &Value::is_int, "int")) q.time_tolerance = v->as_int();
  if (auto v = take(kwargs, "interpretability", &Value::is_int, "int")) q.interpretability = v->as_int();
  return q;
}

// The merge runs while the base's arguments are evaluated, so a missing class count throws before
// any part of the model is built.
XGBoostModelDefaultsQuick::XGBoostModelDefaultsQuick(std::shared_ptr<system::RundriverRuntimeContext> context,
                                                     const std::optional<std::string>& unfitted_pipeline_path,
                                                     Names transformed_features, const QuickDefaults& quick,
                                                     const ValueMap& kwargs)
    : XGBoostModel(std::move(context), unfitted_pipeline_path, std::move(transformed_features),
                   quick_defaults_params(quick, kwargs)) {}

void register_xgboost_variants() {
  set_model_factory("GBMModel", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                   const std::optional<std::string>& unfitted_pipeline_path,
                                   Names transformed_features, const ValueMap& kwargs) {
    return std::unique_ptr<MainModel>(std::make_unique<GBMModel>(std::move(context), unfitted_pipeline_path,
                                                                 std::move(transformed_features), kwargs));
  });
  set_model_factory("XGBoostModelDefaultsQuick", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                                    const std::optional<std::string>& unfitted_pipeline_path,
                                                    Names transformed_features, const ValueMap& kwargs) {
    // The caller's map is const and take_quick_defaults edits its argument, hence the copy.
    ValueMap rest = kwargs;
    const QuickDefaults quick = take_quick_defaults(rest);
    return std::unique_ptr<MainModel>(std::make_unique<XGBoostModelDefaultsQuick>(
        std::move(context), unfitted_pipeline_path, std::move(transformed_features), quick, rest));
  });
}

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::GBMModel, "GBMModel")
VZ_REGISTER_TYPE(vennelcore::models::XGBoostModelDefaultsQuick, "XGBoostModelDefaultsQuick")
