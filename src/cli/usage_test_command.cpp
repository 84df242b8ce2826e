// `vennel usage-test`: a developer's hand check of the usage tracker. It
// reports the sample page views (logged when usage statistics are opted in)
// and prints how long reporting and the final wait took.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/commands.h"
#include "vennelcore/init.h"
#include "vennelcore/usage/test_driver.h"

namespace vennel::cli {

void register_usage_test_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("usage-test", "Report sample usage page views and time the tracker's queue");
  cmd->callback([] {
    run_reporting_errors([] {
      vennelcore::init();
      vennelcore::usage::run_usage_test_driver(std::cout);
      return 0;
    });
  });
}

}  // namespace vennel::cli
