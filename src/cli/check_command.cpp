// `vennel check`: the start-up checks an experiment runs before it reads any
// data (memory, then disk), with their messages; status 1 when one fails.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/host/checks.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/core.h"

namespace vennel::cli {

void register_check_command(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("check", "Check that this host has the memory and disk space the settings ask for");
  cmd->callback([] {
    run_reporting_errors([&] {
      vennelcore::init();
      auto logger = vennelcore::logging::get_logger("vennel.check");
      logger->propagate = false;
      logger->set_level(vennelcore::logging::log_levels::INFO);
      logger->clear_handlers();
      logger->add_handler(std::make_shared<vennelcore::logging::FdHandler>(1, false));
      vennelcore::host::check_memory();
      vennelcore::host::check_disk(logger);
      std::cout << "Memory and disk checks passed." << std::endl;
      return 0;
    });
  });
}

}  // namespace vennel::cli
