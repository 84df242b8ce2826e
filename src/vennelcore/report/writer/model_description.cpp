#include "vennelcore/report/writer/model_description.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vennelcore/core/pytext.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/system/console.h"

namespace vennelcore::report {

namespace {

// A parameter the model lacks shows as an empty cell: one missing name
// does not cost the whole final model report.
Value param_or_empty(const Value& params, std::string_view key) {
  if (params.is_dict())
    if (const Value* v = params.as_dict().find(Value(std::string(key)))) return *v;
  return Value("");
}

Value int_list(const std::vector<std::optional<std::int64_t>>& v) {
  Value::List l;
  for (const auto& x : v) l.push_back(x ? Value(*x) : Value());
  return Value::list(std::move(l));
}

std::string key_text(const Value& k) {
  return k.is_string() ? k.as_string() : py_str(k);
}

// Missing parameters (none, NaN) show as the empty text.
Value param_cell(const Value& v) {
  if (v.is_null() || (v.is_double() && std::isnan(v.as_double()))) return Value("");
  return v;
}

Value target_transform_cell(const std::string& class_name) {
  if (class_name.empty()) return Value("LabelEncoder");
  std::string text = class_name;
  constexpr std::string_view kPrefix = "TargetTransformer_";
  for (std::size_t p; (p = text.find(kPrefix)) != std::string::npos;) text.erase(p, kPrefix.size());
  return Value(text);
}

bool described_class(const std::string& name) {
  return name == "XGBoostModel" || name == "GLMModel" || name == "RuleFitModel" || name == "LightGBMModel";
}

std::vector<Value> description_row(const DescribedModel& m, bool fold, const std::string& holdout_type,
                                   std::int64_t num_folds) {
  const Value& p = m.params;
  const std::string booster =
      param_or_empty(p, "booster").is_string() ? param_or_empty(p, "booster").as_string() : "";
  const bool tree = booster == "gbtree" || booster == "dart" || booster == "lightgbm";
  const bool linear = booster == "gblinear";
  const bool rulefit = booster == "rulefit";
  const bool unknown = !described_class(m.class_name);
  const bool other = !unknown && !tree && !linear && !rulefit;
  auto tp = [&](std::string_view key) { return tree || rulefit ? param_or_empty(p, key) : Value(""); };
  auto tlp = [&](std::string_view key) {
    return tree || linear || rulefit ? param_or_empty(p, key) : Value("");
  };
  const Value none("");
  const bool lists = unknown || !rulefit;
  return {Value(m.class_name),
          fold || other ? Value(num_folds) : Value(holdout_type),
          m.weight ? Value(*m.weight) : Value(1),
          booster.empty() || unknown ? none : Value(booster),
          unknown ? none : tp("max_depth"),
          rulefit || unknown ? none : tp("max_leaves"),
          unknown ? none : tp("subsample"),
          rulefit || unknown ? none : tp("colsample_bytree"),
          rulefit || unknown ? none : tp("tree_method"),
          unknown ? none : tp("grow_policy"),
          unknown ? none : tlp("random_state"),
          unknown ? none : tlp("learning_rate"),
          unknown || other ? none : target_transform_cell(m.target_transformer),
          m.fitted_features ? Value(*m.fitted_features) : none,
          lists ? int_list(m.fit_iterations) : none,
          lists ? int_list(m.fit_trees) : none};
}

std::string without_model(std::string name) {
  for (std::size_t p; (p = name.find("Model")) != std::string::npos;) name.erase(p, 5);
  return name;
}

}  // namespace

std::string individual_model_family(const Value& special_parms) {
  if (!special_parms.is_dict())
    return without_model(std::string(models::get_feature_evolution_model_type(Value()).name));
  if (!special_parms.as_dict().find(Value("booster"))) return "XGBoost";
  return without_model(std::string(models::get_feature_evolution_model_type(special_parms).name));
}

Table model_description(const std::vector<DescribedModel>& models, const std::string& holdout_type,
                        std::int64_t num_folds) {
  const bool fold = holdout_type == "Fold";
  const std::string suffix = fold ? "[each fold]" : "";
  Table t;
  t.columns = {"Type",
               fold ? "Num Folds" : "Split Type",
               "Model Weight",
               "booster",
               "max_depth",
               "max_leaves",
               "subsample",
               "colsample_bytree",
               "tree_method",
               "grow_policy",
               "random_state",
               "learning rate",
               "Target Transformer",
               "Fitted features",
               "Fit iterations " + suffix,
               "Fit tree/step count " + suffix};
  for (const DescribedModel& m : models) t.add_row(description_row(m, fold, holdout_type, num_folds));
  t.insert_index();
  return t;
}

Table model_params(const Value& params) {
  Table t;
  std::vector<Value> row;
  if (params.is_dict())
    for (const auto& [k, v] : params.as_dict()) {
      t.columns.push_back(key_text(k));
      row.push_back(param_cell(v));
    }
  // No parameters: the table holds no row, only its "index" column.
  if (!t.columns.empty()) t.add_row(std::move(row));
  t.insert_index();
  return t;
}

Table stacked_model_params(const experiment::StackedReport& stacked) {
  // Each fit's parameters with its fold and model numbers, one line on
  // standard output per fit in the order the fits were recorded.
  for (const auto& f : stacked.fits) {
    const Value& p = stacked.base_models.at(static_cast<std::size_t>(f.model)).params;
    Value line = p.is_dict() ? p.deep_copy() : Value::dict();
    line.as_dict().set(Value("fold_id"), Value(f.fold));
    line.as_dict().set(Value("model_id"), Value(f.model));
    system::write_all(1, py_str(line) + "\n");
  }
  std::vector<experiment::ReportFit> fits = stacked.fits;
  std::stable_sort(fits.begin(), fits.end(), [](const auto& a, const auto& b) {
    return a.model != b.model ? a.model < b.model : a.fold < b.fold;
  });
  // Parameter names: one row keeps its model's order, more rows sort them.
  std::vector<std::string> names;
  for (const auto& f : fits) {
    const Value& p = stacked.base_models.at(static_cast<std::size_t>(f.model)).params;
    if (!p.is_dict()) continue;
    for (const auto& [k, v] : p.as_dict()) {
      const std::string name = key_text(k);
      if (name != "fold_id" && name != "model_id" &&
          std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
    }
  }
  if (fits.size() > 1) std::sort(names.begin(), names.end());
  Table t;
  t.columns = {"fold_id", "model_id"};
  t.columns.insert(t.columns.end(), names.begin(), names.end());
  for (const auto& f : fits) {
    const Value& p = stacked.base_models.at(static_cast<std::size_t>(f.model)).params;
    std::map<std::string, Value> by_name;
    if (p.is_dict())
      for (const auto& [k, v] : p.as_dict()) by_name.emplace(key_text(k), v);
    std::vector<Value> row{Value(f.fold), Value(f.model)};
    for (const auto& name : names) {
      const auto it = by_name.find(name);
      row.push_back(it == by_name.end() ? Value("") : param_cell(it->second));
    }
    t.add_row(std::move(row));
  }
  t.insert_index();
  return t;
}

}  // namespace vennelcore::report
