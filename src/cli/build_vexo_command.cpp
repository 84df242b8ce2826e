// `vennel build-vexo --model <fitted model>`: the deployable scoring
// pipeline (vexo.zip) of a fitted model in the data directory, next to the
// model. An existing pipeline is kept unless --force asks for a rebuild.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/init.h"
#include "vennelcore/scoring/build.h"
#include "vennelcore/scoring/messages.h"

namespace vennel::cli {

namespace fs = std::filesystem;
namespace scoring = vennelcore::scoring;

void register_build_vexo_command(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("build-vexo", "Build the VEXO scoring pipeline (vexo.zip) of a fitted model");
  auto model = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  cmd->add_option("--model", *model, "the fitted model file, in its experiment's folder")->required();
  cmd->add_flag("--force", *force, "rebuild a pipeline that exists already");
  cmd->callback([model, force] {
    run_reporting_errors([&] {
      // The model's experiment folder names its data directory.
      use_data_directory_of_experiment(*model);
      vennelcore::init();
      const fs::path base = fs::absolute(vennelcore::config::config().get_string("data_directory"));
      const fs::path path = fs::absolute(*model);
      const std::string dir = path.parent_path().string();
      const auto built = scoring::build_vexo_pipeline(
          {.fitted_model_path = path.string(),
           .force = *force,
           .tmp_dir_base = base.string(),
           .tmp_dir = dir,
           .context = vennelcore::system::RundriverRuntimeContext::make(dir, std::nullopt, dir, dir)});
      if (!built) {
        std::cout << scoring::kBuildVexoKept << std::endl;
        return 0;
      }
      if (built->empty()) {
        std::cerr << scoring::kBuildVexoNoExport << std::endl;
        return 1;
      }
      std::cout << vennelcore::core::pyformat(scoring::kBuildVexoDone,
                                              vennelcore::Value((base / *built).string()))
                << std::endl;
      return 0;
    });
  });
}

}  // namespace vennel::cli
