// `vennel config`: the settings a run would use, after the user file and the
// environment are applied, in the listing users know from the server.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "cli/commands.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/init.h"

namespace vennel::cli {

void register_config_command(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("config", "Print the settings a run would use (config.toml and TORVANE_<KEY>)");
  cmd->callback([] {
    run_reporting_errors([&] {
      vennelcore::init();
      std::cout << vennelcore::config::config().str() << std::flush;
      return 0;
    });
  });
}

}  // namespace vennel::cli
