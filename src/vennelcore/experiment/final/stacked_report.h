#pragma once
// What the final model report reads of a stacked final model: its base
// models in the ensemble's order, with the meta learner's weight of each
// and the counts of every recorded fit, and the recorded (fold, model)
// pairs in the order the fits were recorded. The ensemble, in a higher
// layer, fills it; the report describes one row per base model from it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::experiment {

struct ReportBaseModel {
  std::string class_name;
  Value params = Value::dict();
  std::optional<double> weight{};  // none: the meta learner has no weights
  // The features of its first recorded fit; none: not known.
  std::optional<std::int64_t> fitted_features{};
  // The class of the target transform of its last recorded fit ("" none).
  std::string target_transformer{};
  // One entry per recorded fit of this model, in record order.
  std::vector<std::int64_t> fit_iterations{}, fit_trees{};
};

struct ReportFit {
  std::int64_t fold = 0;
  std::int64_t model = 0;
};

struct StackedReport {
  std::vector<ReportBaseModel> base_models;
  std::vector<ReportFit> fits;  // in record order
  std::int64_t orig_features = 0;
  std::int64_t transformed_features = 0;
  // Whether a transformed feature is target-based (cross-validated target encoding).
  bool target_based_features = false;
};

}  // namespace vennelcore::experiment
