/*
 * Builds the report of a fitted ensemble in two passes: one row per base model with its class,
 * parameters and blend weight, then the recorded fits appended to those rows. The second pass
 * finds a row by model index, so the first pushes a row even for a null model to keep row i equal
 * to base model i.
 */
#include "vennelcore/ensemble/stack/report_facts.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/messages.h"

namespace vennelcore::ensemble {

experiment::StackedReport stacked_report(const StackedEnsemble& ens) {
  VZ_ASSERT(ens.base_models != nullptr, std::string(msg::kReportNoBaseModels));
  const StackedBaseModels& base = *ens.base_models;
  experiment::StackedReport out;
  std::optional<std::vector<double>> weights;
  if (ens.meta_model) weights = ens.meta_model->model_weights();
  for (std::size_t i = 0; i < base.models.size(); ++i) {
    experiment::ReportBaseModel row;
    const auto& m = base.models[i];
    if (m) {
      row.class_name = m->class_name();
      row.params = m->params.is_null() ? Value::dict() : m->params.deep_copy();
    }
    if (weights) {
      // Fewer weights than base models end the report; with no weights at all the rows stay
      // without one.
      VZ_ASSERT(i < weights->size(), std::string(msg::kReportFewWeights));
      row.weight = (*weights)[i];
    }
    out.base_models.push_back(std::move(row));
  }
  for (const auto& [key, rec] : base.model_info) {
    VZ_ASSERT(key.model >= 0 && static_cast<std::size_t>(key.model) < out.base_models.size(),
              std::string(msg::kReportFitModel));
    experiment::ReportBaseModel& row = out.base_models[static_cast<std::size_t>(key.model)];
    row.fit_trees.push_back(rec.best_ntrees);
    row.fit_iterations.push_back(rec.best_iterations);
    // An earlier record's feature count is kept, while the transformer class is overwritten, so
    // the last record in map order decides it.
    if (!row.fitted_features) row.fitted_features = rec.len_fit;
    row.target_transformer = rec.target_transformer_class;
    out.fits.push_back({.fold = key.fold, .model = key.model});
  }
  out.orig_features = static_cast<std::int64_t>(ens.orig_cols ? ens.orig_cols->size() : 0);
  const auto& features = ens.transformed_features();
  out.transformed_features = static_cast<std::int64_t>(features.size());
  for (const auto& f : features)
    if (f.find("CVTE") != std::string::npos) out.target_based_features = true;
  return out;
}

}  // namespace vennelcore::ensemble
