#pragma once
// The seam through which the final phase builds the experiment's vexo
// pipeline: the scoring layer installs the builder at start-up; without one
// no pipeline is built.
#include <functional>
#include <optional>
#include <string>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

struct VexoBuildRequest {
  std::string fitted_model_path;  // relative to tmp_dir_base
  std::string tmp_dir_base;       // the data directory
  std::string tmp_dir;            // the experiment directory
  std::string experiment_id;
  logging::LoggerArg logger;
};

// The archive's path relative to tmp_dir_base; none or "" when none was made.
using VexoBuilder = std::function<std::optional<std::string>(const VexoBuildRequest&)>;
void set_vexo_builder(VexoBuilder builder);
const VexoBuilder& vexo_builder();

}  // namespace vennelcore::experiment
