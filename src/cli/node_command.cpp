// `vennel node --queue Q [--timeout S]`: a worker node. It registers on the
// master's Redis (`redis_ip`, `redis_port`, `master_redis_password`), takes
// requests from the list Q and runs each named recipe in a process of its
// own, until SIGINT or SIGTERM, or until S seconds pass without a request
// (its message on standard error, status 0); a loop ended by a failure ends
// with status 1.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "cli/commands.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/system/interrupts.h"
#include "vennelcore/worker/processor.h"

namespace vennel::cli {

void register_node_command(CLI::App& app) {
  auto* cmd = app.add_subcommand("node", "run a worker node that serves requests from a Redis list");
  auto queue = std::make_shared<std::string>();
  auto timeout = std::make_shared<std::int64_t>(0);
  cmd->add_option("--queue", *queue, "the Redis list of requests")->required();
  cmd->add_option("--timeout", *timeout, "seconds to wait for a request before ending (0: no limit)");
  cmd->callback([queue, timeout] {
    run_reporting_errors([&] {
      vennelcore::init();
      vennelcore::system::install_interrupt_handlers();
      vennelcore::worker::TaskProcessor processor(*queue, nullptr, *timeout);
      // A loop ended by a failure (the master's Redis lost) is no success.
      return processor.listen() == vennelcore::worker::ListenEnd::failed ? 1 : 0;
    });
  });
}

}  // namespace vennel::cli
