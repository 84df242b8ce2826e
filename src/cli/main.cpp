// The `vennel` program: one sub-command per entry function of the engine.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "cli/commands.h"
#include "cli/unknown_options.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/pools/heap_policy.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/system/process_setup.h"

int main(int argc, char** argv) {
  // Room for long titles (the program may run itself once more for it),
  // titles and the stack dump first, while this is the only thread.
  vennelcore::system::setup_process(argc, argv);
  // Frames and fits free and take blocks of the same sizes over and over:
  // keep freed heap for reuse rather than fault in fresh pages each time.
  vennelcore::pools::keep_freed_heap();
  // This program is its own worker: pools start it in worker mode, and the
  // one-task calls of the lower layers run in such a worker.
  vennelcore::pools::set_worker_program("/proc/self/exe");
  vennelcore::install_engine_wiring();
  CLI::App app{"vennel: automatic machine learning on tabular data"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string(vennel::cli::version()));
  vennel::cli::register_commands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // An argument no command takes is the likelier fault than what it left
    // missing ("--trian" leaves "--train is required"): it is named first.
    if (e.get_exit_code() != 0) {
      if (const auto unknown = vennel::cli::unknown_arguments_message(app))
        return app.exit(CLI::ExtrasError(*unknown, CLI::ExitCodes::ExtrasError));
    }
    return app.exit(e);
  }
  if (app.get_subcommands().empty()) {
    std::cout << app.help();
    return 0;
  }
  return vennel::cli::exit_code();
}
