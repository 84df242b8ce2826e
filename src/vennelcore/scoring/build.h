#pragma once
// The deployable scoring pipeline of a fitted model: "vexo.zip" in the
// folder "vexo_pipeline" next to the model, holding the folder
// "vexo-pipeline" with the runtime environment (copied from the
// installation's template), "pipeline.vexo" and "example.csv".
//
//   auto path = build_vexo_pipeline({.fitted_model_path = "vennel_experiment_x/fitted_model.pickle",
//                                    .tmp_dir_base = data_dir, .tmp_dir = exp_dir, .context = ctx});
//
// The build works in a temporary sibling folder and puts it in place when
// the archive is complete, so a failed or aborted build leaves the folder
// as it was; a forced rebuild replaces an existing archive only on success.
// Two builds of one model folder take turns (a lock file in that folder).
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::scoring {

struct BuildVexoArgs {
  // Relative to `tmp_dir_base`, or absolute; either way it must lie inside it.
  std::string fitted_model_path;
  bool force = false;
  logging::LoggerArg logger{};
  std::string tmp_dir_base = ".";
  std::optional<std::string> experiment_id{};
  std::string tmp_dir{};
  std::shared_ptr<system::RundriverRuntimeContext> context{};
};

// The archive's path relative to `tmp_dir_base`; none when an archive
// exists and `force` is off; "" when the model has a part without an export.
// A missing model, schema or template folder, or a model outside the base,
// is an error naming the path.
std::optional<std::string> build_vexo_pipeline(const BuildVexoArgs& args);

// The template folder when $VENNEL_SCORER_TEMPLATE_DIR is not set: the
// first that exists of the installed one (<prefix>/share/vennel/vennel_scorer
// beside <prefix>/bin/vennel) and the build tree's
// (<build>/templates/vennel_scorer beside <build>/vennel); the build tree's
// when neither does. The working directory is never searched.
std::string default_scorer_template_dir();

// The template folder: $VENNEL_SCORER_TEMPLATE_DIR when set, else
// default_scorer_template_dir().
std::string scorer_template_dir();

// The template folder, absolute: scorer_template_dir(), where an empty or
// relative setting, or one that names no folder, is a ValueError naming it;
// a folder owned by another user or writable by others is an OSError naming
// it. Every build reads it so.
std::string checked_scorer_template_dir();

// Writes "<vexo_dest_dir>/<vexo_file_name>" and "example.csv" beside it.
void build_vexo_pipeline_helper(const logging::LoggerArg& logger, const std::string& fitted_model_path,
                                const std::string& schema_path, const std::string& vexo_dest_dir,
                                const std::string& vexo_file_name,
                                std::shared_ptr<system::RundriverRuntimeContext> context);

}  // namespace vennelcore::scoring
