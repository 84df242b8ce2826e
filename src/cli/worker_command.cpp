// `vennel worker --fd N`: worker mode, started by a pool of this program
// (never by hand): runs the tasks its owner sends over descriptor N.
// `vennel node-task --fd N` is the same mode for a worker node's request.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "vennelcore/init_logging.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/worker/node_task.h"

namespace vennel::cli {

namespace {

// Worker mode under one of the program's sub-commands.
void add_worker_mode(CLI::App& app, const char* name, const char* description) {
  auto* cmd = app.add_subcommand(name, description);
  cmd->group("");  // not listed in the help
  auto fd = std::make_shared<int>(vennelcore::pools::kWorkerFd);
  cmd->add_option("--fd", *fd, "descriptor of the socket to the pool");
  cmd->callback([fd] {
    vennelcore::pools::WorkerOptions options;
    options.after_bootstrap = [](const vennelcore::pools::Bootstrap& b) {
      vennelcore::connect_logging(b.load_time);
      vennelcore::pools::install_onetask_call();
      // A worker fixes the transformer classes' GPU flags from the settings
      // and GPUs its owner handed it, as a start-up would.
      vennelcore::transformers::load_transformer_gpu_flags();
    };
    set_exit_code(vennelcore::pools::worker_main(*fd, options));
  });
}

}  // namespace

void register_worker_command(CLI::App& app) {
  add_worker_mode(app, vennelcore::pools::kWorkerCommand, "run as a worker of a pool (internal)");
  // A worker node's request process: the same worker mode, started by
  // `vennel node` with the request over its socket.
  add_worker_mode(app, vennelcore::worker::kNodeTaskCommand, "run one request of a worker node (internal)");
}

}  // namespace vennel::cli
