// `vennel vis-test FRAME [--address URL]`: sends the visualisation
// exercise's seventeen graphic requests for one aggregated frame to a
// visualisation data server (by default the local one on port 12346) and
// prints each reply's record.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "vennelcore/init.h"
#include "vennelcore/visual/exercise.h"

namespace vennel::cli {

namespace {

struct VisTestArgs {
  std::string frame;
  std::string address = std::string(vennelcore::visual::kLocalVisServerAddress);
};

}  // namespace

void register_vis_test_command(CLI::App& app) {
  auto args = std::make_shared<VisTestArgs>();
  auto* cmd = app.add_subcommand("vis-test", "Send the visualisation exercise's graphic requests for an aggregated frame");
  cmd->add_option("frame", args->frame, "the aggregated frame's path without its \".agg\" ending")->required();
  cmd->add_option("--address", args->address, "the visualisation data server's address");
  cmd->callback([args] {
    run_reporting_errors([&] {
      vennelcore::init();
      vennelcore::visual::vis_test(args->frame, std::cout, args->address);
      return 0;
    });
  });
}

}  // namespace vennel::cli
