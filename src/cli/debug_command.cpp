// `vennel debug replay FILE`: replays a model fit's reproducer (written with
// model debugging on) and prints the summary of its absolute errors.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "vennelcore/init.h"
#include "vennelcore/models/lightgbm/reproducer.h"

namespace vennel::cli {

void register_debug_command(CLI::App& app) {
  auto* debug = app.add_subcommand("debug", "Developer tools");
  debug->require_subcommand(1);
  auto* replay =
      debug->add_subcommand("replay", "Replay a lightgbm fit's reproducer file and summarise its errors");
  auto file = std::make_shared<std::string>();
  replay->add_option("file", *file, "reproducer file (lgb_prefit_*.pkl or lgb_postfit_*.pkl)")
      ->required()
      ->check(CLI::ExistingFile);
  replay->callback([file] {
    run_reporting_errors([&] {
      vennelcore::init();
      for (const std::string& line : vennelcore::models::replay_lightgbm_reproducer(*file))
        std::cout << line << '\n';
      std::cout << std::flush;
      return 0;
    });
  });
}

}  // namespace vennel::cli
