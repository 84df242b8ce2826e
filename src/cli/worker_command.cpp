// `vennel worker --fd N`: worker mode, started by a pool of this program
// (never by hand): runs the tasks its owner sends over descriptor N.
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "vennelcore/init_logging.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/transformers/catalogue.h"

namespace vennel::cli {

void register_worker_command(CLI::App& app) {
  auto* cmd = app.add_subcommand(vennelcore::pools::kWorkerCommand, "run as a worker of a pool (internal)");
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

}  // namespace vennel::cli
