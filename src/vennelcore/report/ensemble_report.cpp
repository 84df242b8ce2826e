/*
 * Assembles the final model's report from the inputs of a finished experiment.
 * write_ensemble_report first settles which validation figures to show and how the split is
 * described, then builds small tables from the model and the population, and passes them with the
 * curve and score sections to one ReportWriter. The helpers above it turn parameters and optional
 * values into table cells. finish comes last and receives the header text, and
 * install_ensemble_report registers the whole as the experiment's callback.
 */
#include "vennelcore/report/ensemble_report.h"

#include <cmath>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/final/counts.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/report/curve_records.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/report_writer.h"
#include "vennelcore/report/table.h"
#include "vennelcore/report/validation_sections.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::report {

namespace {

using experiment::EnsembleReportInputs;

// A missing key, or params that are no dict, gives an empty text, which leaves the table cell
// blank. A key that is present with a null value is returned as null.
Value param_or_empty(const Value& params, std::string_view key) {
  if (params.is_dict())
    if (const Value* v = params.as_dict().find(Value(std::string(key)))) return *v;
  return Value("");
}

std::string without_model(std::string name) {
  // The search restarts at the beginning after each erase, so every occurrence goes, and the loop
  // ends because the name shrinks by five characters each time: "XGBoostModel" becomes "XGBoost".
  for (std::size_t p; (p = name.find("Model")) != std::string::npos;) name.erase(p, 5);
  return name;
}

// Without a text "booster" entry the individual counts as "gbtree"; a booster the catalogue does
// not know falls back to "XGBoostModel", shown as "XGBoost".
std::string family_of(const Value& special_parms) {
  std::string booster = "gbtree";
  if (special_parms.is_dict())
    if (const Value* b = special_parms.as_dict().find(Value("booster")); b && b->is_string())
      booster = b->as_string();
  const models::ModelClassInfo* info = models::model_class_for_booster(booster);
  return without_model(info ? std::string(info->name) : "XGBoostModel");
}

// An unset flag becomes null, which keeps it distinct from false in the table.
Value opt_bool(const std::optional<bool>& b) {
  return b ? Value(*b) : Value();
}

// The cell is always a list: {120} for a value of 120, empty when there is none.
Value int_list(const std::optional<std::int64_t>& v) {
  Value::List l;
  if (v) l.emplace_back(*v);
  return Value::list(std::move(l));
}

// One row per single model; here the final model itself.
// The target transform's class name as the description table shows it.
std::string target_transformer_text(const evolution::IndividualPtr& best, bool classification) {
  // Classification is decided before the individual is looked at, so this text appears even when
  // there is no best individual.
  if (classification) return "LabelEncoder";
  if (!best || !best->target_transformer) return "None";
  // The step is a wrapper, so the name of the transformer inside it is preferred. Any other
  // object, or a step holding no transformer, is named by its own stored type.
  if (const auto* step =
          dynamic_cast<const experiment::TargetTransformerStep*>(best->target_transformer.get());
      step && step->transformer())
    return std::string(step->transformer()->name());
  return storage::object_type_name(best->target_transformer);
}

Table model_description(const models::MainModel& m, const std::string& class_name,
                        const std::string& holdout_type, std::int64_t num_folds,
                        const std::string& target_transformer) {
  const bool fold = holdout_type == "Fold";
  const std::string suffix = fold ? "[each fold]" : "";
  Table t;
  t.columns = {"Type",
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
  // The second column depends on the split, so it is inserted after the fixed list is built. The
  // row below must follow the resulting order: 15 fixed columns plus this one make 16 cells.
  t.columns.insert(t.columns.begin() + 1, fold ? "Num Folds" : "Split Type");
  const Value& p = m.params;
  const std::string booster =
      param_or_empty(p, "booster").is_string() ? param_or_empty(p, "booster").as_string() : "";
  const bool tree = booster == "gbtree" || booster == "dart" || booster == "lightgbm";
  const bool linear = booster == "gblinear";
  // Tree settings are shown for tree boosters and left blank otherwise, even if the params hold
  // them. The seed and the learning rate use the second lambda, which also admits "gblinear".
  auto tp = [&](std::string_view key) { return tree ? param_or_empty(p, key) : Value(""); };
  auto tlp = [&](std::string_view key) { return tree || linear ? param_or_empty(p, key) : Value(""); };
  const auto names = m.feature_names_fit();
  t.add_row({Value(class_name), fold ? Value(num_folds) : Value(holdout_type), Value(1),
             booster.empty() ? Value("") : Value(booster), tp("max_depth"), tp("max_leaves"), tp("subsample"),
             tp("colsample_bytree"), tp("tree_method"), tp("grow_policy"), tlp("random_state"),
             tlp("learning_rate"), Value(target_transformer),
             names ? Value(static_cast<std::int64_t>(names->size())) : Value(""), int_list(m.best_iterations),
             int_list(m.best_ntree_limit)});
  t.insert_index();
  return t;
}

// Column names and cells are pushed in the same pass over the params, so they stay aligned. Null
// values are shown as empty text, and keys that are not text are converted.
Table model_params(const models::MainModel& m) {
  Table t;
  std::vector<Value> row;
  if (m.params.is_dict())
    for (const auto& [k, v] : m.params.as_dict()) {
      t.columns.push_back(k.is_string() ? k.as_string() : py_str(k));
      row.push_back(v.is_null() ? Value("") : v);
    }
  t.add_row(std::move(row));
  t.insert_index();
  return t;
}

// The first column already numbers the individuals from 0, so no index is inserted here, unlike in
// the other two tables.
Table extra_description(const std::vector<evolution::IndividualPtr>& population) {
  Table t;
  t.columns = {"Individual", "Model", "do_te", "num_as_cat", "interpretability"};
  for (std::size_t i = 0; i < population.size(); ++i) {
    const auto& ind = population[i];
    t.add_row({Value(static_cast<std::int64_t>(i)), Value(family_of(ind->special_parms())),
               opt_bool(ind->do_te), opt_bool(ind->num_as_cat),
               ind->interpretability ? Value(*ind->interpretability) : Value()});
  }
  return t;
}

}  // namespace

void write_ensemble_report(EnsembleReportInputs& in) {
  // The model is dereferenced on the next line and used throughout, so a null pointer must stop
  // here.
  VZ_ASSERT(in.model != nullptr, "the final model report needs the fitted final model");
  const models::MainModel& model = *in.model;
  bool no_holdout = false;
  std::optional<double> valid_score = in.valid_score, valid_sd = in.valid_sd;
  std::optional<metrics::RocData> valid_roc = in.valid_roc;
  std::optional<metrics::GainLiftData> valid_gains = in.valid_gains;
  if (!valid_score) {
    // Fitted without a holdout: the best individual's figures stand in.
    no_holdout = true;
    // The flag above is set even if there is no scored individual; the score then stays empty.
    // Curves are taken over for classification only.
    if (in.best_individual && in.best_individual->score()) {
      valid_score = in.best_individual->score();
      valid_sd = in.best_individual->score_sd();
      if (in.classification) {
        valid_roc = roc_of(in.best_individual->roc());
        valid_gains = gains_of(in.best_individual->gains());
      }
    }
  }
  const std::int64_t folds = experiment::num_final_folds(in.ensemble_folds);
  const std::int64_t nmodels = experiment::num_final_models(in.ensemble_level, std::nullopt, folds);
  std::string holdout_type, fold_str;
  // The order of the tests matters: a time column wins over everything else, and a missing holdout
  // wins over the validation shape. Only a run with a validation score and no separate validation
  // shape is described as "Fold", which also switches the description table to its per-fold
  // headings.
  if (in.time_column) {
    holdout_type = "None";
    fold_str = std::string(msg::kFoldTimeBased);
  } else if (no_holdout) {
    holdout_type = "None";
    fold_str = std::string(msg::kFoldNoHoldout);
  } else if (!in.valid_shape) {
    holdout_type = "Fold";
    fold_str = pyformat(msg::kFoldInternal, Value(folds));
  } else {
    holdout_type = "External";
    fold_str = std::string(msg::kFoldExternal);
  }
  ReportWriter w(in.tmp_dir);
  // The class name given in the inputs takes precedence; the model's own name is used when that is
  // empty.
  const std::string class_name = in.model_class_name.empty() ? model.class_name() : in.model_class_name;
  w.section(model_description(model, class_name, holdout_type, folds,
                              target_transformer_text(in.best_individual, in.classification)),
            "_model_description");
  // Absent column lists are reported as 0 features. The model count was derived from the same fold
  // number that the split text quotes.
  const std::string header = pyformat(
      msg::kHeader, Value(class_name), Value(in.ensemble_level),
      Value(static_cast<std::int64_t>(model.orig_cols ? model.orig_cols->size() : 0)),
      Value(static_cast<std::int64_t>(model.transformed_features ? model.transformed_features->size() : 0)),
      Value(nmodels), Value(fold_str), Value("."));
  w.section(model_params(model), "_model_params");
  w.section(extra_description(in.population), "_model_extra_description");
  const DataNames valid = validation_names(no_holdout);
  const DataNames test{"test", "test"};
  fold_split_section(w, in);
  roc_section(w, in.valid_cms, valid);
  roc_section(w, in.test_cms, test);
  // Validation gains and ROC come from the local copies, which may be the best individual's, while
  // the test figures come straight from the inputs.
  gains_section(w, valid_gains, valid);
  gains_section(w, in.test_gains, test);
  confusion_section(w, valid_roc, in.valid_cm_stats, valid);
  confusion_section(w, in.test_roc, in.test_cm_stats, test);
  score_section(w, in, no_holdout, valid_score, valid_sd, valid.description);
  w.finish(in.logger, header);
}

void install_ensemble_report() {
  // The function itself is passed, with no captured state, so repeating the call installs the same
  // callback.
  experiment::set_ensemble_report(write_ensemble_report);
}

}  // namespace vennelcore::report
