// `vennel build-scoring-pipeline --model <fitted model>`: the standalone
// scoring package (scoring_pipeline/scorer.zip) of an experiment's fitted
// model in the data directory, next to the model. An existing package is
// kept unless --force asks for a rebuild; a failed rebuild keeps it too.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/package_build.h"
#include "vennelcore/scoring/schema.h"
#include "vennelcore/scoring/worker_tasks.h"
#include "vennelcore/utils/model_loading.h"

namespace vennel::cli {

namespace fs = std::filesystem;
namespace scoring = vennelcore::scoring;

void register_build_scoring_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("build-scoring-pipeline",
                                 "Build the standalone scoring package (scorer.zip) of a fitted model");
  auto model = std::make_shared<std::string>();
  auto id = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  auto time_series = std::make_shared<bool>(false);
  cmd->add_option("--model", *model, "the fitted model file, in its experiment's folder")->required();
  cmd->add_option("--experiment-id", *id,
                  "the experiment's key (default: from the model's folder, vennel_experiment_<key>)");
  cmd->add_flag("--force", *force, "rebuild a package that exists already");
  cmd->add_flag("--time-series", *time_series, "the experiment is a time-series one");
  cmd->callback([model, id, force, time_series] {
    run_reporting_errors([&] {
      // The model's experiment folder names its data directory.
      use_data_directory_of_experiment(*model);
      vennelcore::init();
      const fs::path base = fs::absolute(vennelcore::config::config().get_string("data_directory"));
      const fs::path path = fs::absolute(*model);
      std::string key = *id;
      const std::string folder = path.parent_path().filename().string();
      if (key.empty() && folder.starts_with(scoring::kExperimentFolderPrefix))
        key = folder.substr(scoring::kExperimentFolderPrefix.size());
      // The model named is there, or the build says so naming it (the
      // worker that reads it first would lose the path).
      if (!fs::is_regular_file(path))
        throw vennelcore::OSError(vennelcore::core::pyformat(scoring::kNoFittedModel, vennelcore::Value(path.string())));
      const scoring::TrainingSchema schema =
          scoring::read_training_schema((path.parent_path() / "schema.pickle").string());
      const int classes = schema.is_classification ? static_cast<int>(schema.labels.size()) : 1;
      refuse_unreadable_object(path.string());
      // The worker's retries of a model it cannot use go to the
      // experiment's log; the console gets the failure's own line.
      vennelcore::logging::LoggerArg log;
      try {
        if (!key.empty()) log = vennelcore::logging::make_experiment_logger(key);
      } catch (const vennelcore::Error&) {
        // A key no log can be named by: the build refuses it with its own message.
      }
      const bool contribs = vennelcore::utils::have_pred_contribs(path.string(), std::nullopt, log);
      const fs::path unfitted = path.parent_path() / "unfitted_pipeline.pickle";
      const auto built = scoring::build_scoring_pipeline(
          {.unfitted_pipeline_path = fs::exists(unfitted) ? unfitted.string() : path.string(),
           .fitted_model_path = path.string(),
           .num_classes = classes,
           .force = *force,
           .tmp_dir_base = base.string(),
           .experiment_id = key.empty() ? std::nullopt : std::optional<std::string>(key),
           .time_series = *time_series,
           .have_pred_contribs = contribs});
      if (!built) {
        std::cout << scoring::kBuildScoringKept << std::endl;
        return 0;
      }
      std::cout << vennelcore::core::pyformat(scoring::kBuildScoringDone,
                                              vennelcore::Value((base / *built).string()))
                << std::endl;
      return 0;
    });
  });
}

}  // namespace vennel::cli
