#pragma once
// The seam through which the final phase builds the experiment's standalone
// scoring package: the scoring layer installs the builder at start-up;
// without one no package is built.
#include <functional>
#include <optional>
#include <string>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

struct ScoringPackageRequest {
  std::string unfitted_pipeline_path;  // relative to tmp_dir_base
  std::string fitted_model_path;       // relative to tmp_dir_base
  std::string tmp_dir_base;            // the data directory
  std::string experiment_id;
  std::int64_t num_classes = 1;
  bool time_series = false;
  // The driver's contribution probe of the fitted model: the package gets
  // the contribution examples only when it can give them.
  bool have_pred_contribs = true;
  logging::LoggerArg logger;
};

// The archive's path relative to tmp_dir_base; none when none was made.
using ScoringPackageBuilder = std::function<std::optional<std::string>(const ScoringPackageRequest&)>;
void set_scoring_package_builder(ScoringPackageBuilder builder);
const ScoringPackageBuilder& scoring_package_builder();

}  // namespace vennelcore::experiment
