#pragma once
// The final model report's first two tables: the model description (one
// row per single model: the final model itself, or each base model of a
// stacked ensemble in the ensemble's order) and the base-model parameters
// (one row for a single model; one per recorded fit of a stacked ensemble,
// by model then fold).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/final/stacked_report.h"
#include "vennelcore/report/tables/table.h"

namespace vennelcore::report {

// What one description row shows of a model.
struct DescribedModel {
  std::string class_name;
  Value params = Value::dict();
  std::optional<double> weight{};  // none: 1
  std::optional<std::int64_t> fitted_features{};
  // The target transform's class name ("TargetTransformer_log" shows as
  // "log"); empty when the model has none, shown as "LabelEncoder".
  std::string target_transformer{};
  // One entry per recorded fit; none where a fit set no count.
  std::vector<std::optional<std::int64_t>> fit_iterations{}, fit_trees{};
};

// The holdout type "Fold" shows the fold count under "Num Folds" and the
// per-fold count columns; any other shows the type under "Split Type".
// Rows are laid out by class, then booster, for a single final model as for
// a base model: a class other than XGBoostModel, GLMModel, RuleFitModel and
// LightGBMModel shows no booster, parameters or target transform; a
// rule-fit model no fit counts; a described class with another booster its
// booster and the fold count alone.
Table model_description(const std::vector<DescribedModel>& models, const std::string& holdout_type,
                        std::int64_t num_folds);

// The parameters of a single model: one row, its parameters in their order.
Table model_params(const Value& params);
// One row per recorded fit of a stacked ensemble: "index", "fold_id",
// "model_id", then the parameters (sorted by name over two rows or more).
Table stacked_model_params(const experiment::StackedReport& stacked);

// An individual's model family as the population table shows it: the
// class of its booster without "Model" ("XGBoost", "LightGBM", "GLM", ...);
// no special parameters, or a booster no family claims, give the family of
// `default_booster`. Special parameters without a booster show "XGBoost"
// rather than ending the final model report.
std::string individual_model_family(const Value& special_parms);

}  // namespace vennelcore::report
