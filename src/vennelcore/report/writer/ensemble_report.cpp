#include "vennelcore/report/writer/ensemble_report.h"

#include <cmath>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/final/counts.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/report/loaders/curve_records.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/tables/table.h"
#include "vennelcore/report/writer/model_description.h"
#include "vennelcore/report/writer/report_writer.h"
#include "vennelcore/report/writer/validation_sections.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::report {

namespace {

using experiment::EnsembleReportInputs;

Value opt_bool(const std::optional<bool>& b) {
  return b ? Value(*b) : Value();
}

// The target transform's class name, empty when there is none.
std::string target_transformer_text(const evolution::IndividualPtr& best, bool classification) {
  if (classification || !best || !best->target_transformer) return "";
  if (const auto* step =
          dynamic_cast<const experiment::TargetTransformerStep*>(best->target_transformer.get());
      step && step->transformer())
    return std::string(step->transformer()->name());
  return storage::object_type_name(best->target_transformer);
}

// The final model's description rows: each base model of a stacked
// ensemble, or the single final model itself.
std::vector<DescribedModel> described_models(const EnsembleReportInputs& in, const std::string& class_name) {
  std::vector<DescribedModel> out;
  if (in.stacked) {
    for (const experiment::ReportBaseModel& b : in.stacked->base_models)
      out.push_back({.class_name = b.class_name,
                     .params = b.params,
                     .weight = b.weight,
                     .fitted_features = b.fitted_features,
                     .target_transformer = in.classification ? std::string() : b.target_transformer,
                     .fit_iterations = {b.fit_iterations.begin(), b.fit_iterations.end()},
                     .fit_trees = {b.fit_trees.begin(), b.fit_trees.end()}});
    return out;
  }
  const models::MainModel& m = *in.model;
  const auto names = m.feature_names_fit();
  DescribedModel d{.class_name = class_name,
                   .params = m.params,
                   .target_transformer = target_transformer_text(in.best_individual, in.classification)};
  if (names) d.fitted_features = static_cast<std::int64_t>(names->size());
  // One fit: its counts as the model holds them, none included.
  d.fit_iterations = {m.best_iterations};
  d.fit_trees = {m.best_ntree_limit};
  out.push_back(std::move(d));
  return out;
}

Table extra_description(const std::vector<evolution::IndividualPtr>& population) {
  Table t;
  t.columns = {"Individual", "Model", "do_te", "num_as_cat", "interpretability"};
  for (std::size_t i = 0; i < population.size(); ++i) {
    const auto& ind = population[i];
    t.add_row({Value(static_cast<std::int64_t>(i)), Value(individual_model_family(ind->special_parms())),
               opt_bool(ind->do_te), opt_bool(ind->num_as_cat),
               ind->interpretability ? Value(*ind->interpretability) : Value()});
  }
  return t;
}

}  // namespace

void write_ensemble_report(EnsembleReportInputs& in) {
  VZ_ASSERT(in.model != nullptr, "the final model report needs the fitted final model");
  const models::MainModel& model = *in.model;
  bool no_holdout = false;
  std::optional<double> valid_score = in.valid_score, valid_sd = in.valid_sd;
  std::optional<metrics::RocData> valid_roc = in.valid_roc;
  std::optional<metrics::GainLiftData> valid_gains = in.valid_gains;
  if (!valid_score) {
    // Fitted without a holdout: the best individual's figures stand in.
    no_holdout = true;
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
  // The RuleFit models' rule files come before any section; a failure ends the report.
  if (in.write_rule_files) in.write_rule_files();
  ReportWriter w(in.tmp_dir);
  const std::string class_name = in.model_class_name.empty() ? model.class_name() : in.model_class_name;
  w.section(model_description(described_models(in, class_name), holdout_type, folds), "_model_description");
  // A stacked ensemble's counts are its own; its meta learner blends.
  std::int64_t orig_features = static_cast<std::int64_t>(model.orig_cols ? model.orig_cols->size() : 0);
  std::int64_t transformed =
      static_cast<std::int64_t>(model.transformed_features ? model.transformed_features->size() : 0);
  std::string meta_desc = ".";
  if (in.stacked) {
    orig_features = in.stacked->orig_features;
    transformed = in.stacked->transformed_features;
    meta_desc = std::string(in.stacked->target_based_features ? msg::kBlendedTargetBased : msg::kBlended);
  }
  const std::string header =
      pyformat(msg::kHeader, Value(class_name), Value(in.ensemble_level), Value(orig_features),
               Value(transformed), Value(nmodels), Value(fold_str), Value(meta_desc));
  w.section(in.stacked ? stacked_model_params(*in.stacked) : model_params(model.params), "_model_params");
  w.section(extra_description(in.population), "_model_extra_description");
  const DataNames valid = validation_names(no_holdout);
  const DataNames test{"test", "test"};
  fold_split_section(w, in);
  roc_section(w, in.valid_cms, valid);
  roc_section(w, in.test_cms, test);
  gains_section(w, valid_gains, valid);
  gains_section(w, in.test_gains, test);
  confusion_section(w, valid_roc, in.valid_cm_stats, valid);
  confusion_section(w, in.test_roc, in.test_cm_stats, test);
  score_section(w, in, no_holdout, valid_score, valid_sd, valid.description);
  w.finish(in.logger, header);
}

void install_ensemble_report() {
  experiment::set_ensemble_report(write_ensemble_report);
}

}  // namespace vennelcore::report
