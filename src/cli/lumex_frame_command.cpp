// `vennel lumex-frame --key K --frame NAME [--offset N] [--rows N]`: the rows
// of one stored frame of interpretation K as the host's pages get them
// (split orientation), rows a sampled interpretation left out computed on
// demand; `vennel run-ice --key K --row N`: the row's ICE over the stored
// partial-dependence bins. Both read the records of the user named by
// VENNEL_USER (else "default") and print the answer text. K is the key, or
// the interpretation's folder, whose data directory is then used.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "cli/host/host_user.h"
#include "vennelcore/config/config.h"
#include "vennelcore/init.h"
#include "vennelcore/interpretation/ondemand/frame_service.h"
#include "vennelcore/interpretation/ondemand/run_ice.h"

namespace vennel::cli {

namespace {

struct FrameArgs {
  std::string key, frame;
  std::int64_t offset = 0, rows = 1;
};

host::HostUser host_user() {
  return host::HostUser(vennelcore::config::config().get_string("data_directory"), host::current_user());
}

}  // namespace

void register_lumex_frame_command(CLI::App& app) {
  auto a = std::make_shared<FrameArgs>();
  auto* cmd = app.add_subcommand("lumex-frame", "Print rows of a stored frame of an interpretation, as the server's pages get them");
  cmd->add_option("--key", a->key, "the interpretation's key, or its folder (the path vennel lumex prints)")
      ->required();
  cmd->add_option("--frame", a->frame, "the frame's file name in the interpretation directory")->required();
  cmd->add_option("--offset", a->offset, "the first row, or with --rows 1 the qiroframe_idx of the row");
  cmd->add_option("--rows", a->rows, "the number of rows");
  cmd->callback([a] {
    run_reporting_errors([&] {
      keep_standard_output_for_the_answer();
      const std::string key = interpretation_key(a->key);
      vennelcore::init();
      auto user = host_user();
      const auto text = vennelcore::interpretation::get_lumex_frame_data(user, a->frame, a->offset, a->rows, key);
      if (text) std::cout << *text << std::endl;
      return 0;
    });
  });
}

void register_run_ice_command(CLI::App& app) {
  auto a = std::make_shared<FrameArgs>();
  auto* cmd = app.add_subcommand("run-ice", "Print the ICE of one row of an interpretation over its partial-dependence bins");
  cmd->add_option("--key", a->key, "the interpretation's key, or its folder (the path vennel lumex prints)")
      ->required();
  cmd->add_option("--row", a->offset, "the row's position in the interpreted frame")->required();
  cmd->callback([a] {
    run_reporting_errors([&] {
      keep_standard_output_for_the_answer();
      const std::string key = interpretation_key(a->key);
      vennelcore::init();
      auto user = host_user();
      std::cout << vennelcore::interpretation::run_ice(user, a->offset, key) << std::endl;
      return 0;
    });
  });
}

}  // namespace vennel::cli
