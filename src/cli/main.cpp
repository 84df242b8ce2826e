// The `vennel` program: one sub-command per entry function of the engine.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "cli/commands.h"
#include "vennelcore/evolution/gene_task.h"
#include "vennelcore/evolution/score_population.h"
#include "vennelcore/experiment/pool_runners.h"
#include "vennelcore/health/ping_process.h"
#include "vennelcore/models/xgboost_model.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/process_adapter.h"
#include "vennelcore/system/process_setup.h"

int main(int argc, char** argv) {
  // Room for long titles (the program may run itself once more for it),
  // titles and the stack dump first, while this is the only thread.
  vennelcore::system::setup_process(argc, argv);
  // This program is its own worker: pools start it in worker mode, and the
  // one-task calls of the lower layers run in such a worker.
  vennelcore::pools::set_worker_program("/proc/self/exe");
  vennelcore::pools::install_onetask_call();
  vennelcore::pools::install_process_hooks();
  vennelcore::experiment::install_pool_runners();
  // The feature union runs its genes as tasks of this program's workers.
  vennelcore::evolution::register_union_tasks();
  // The ping helper's forked mode runs its loop as a task of a worker.
  vennelcore::health::register_health_tasks();
  // The XGBoost family: its catalogue factory and its worker tasks.
  vennelcore::models::register_xgboost_model();
  // Experiment driver: the scoring passes of its search run as worker tasks.
  vennelcore::evolution::register_scoring_tasks();
  CLI::App app{"vennel: automatic machine learning on tabular data"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string(vennel::cli::version()));
  vennel::cli::register_commands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (app.get_subcommands().empty()) {
    std::cout << app.help();
    return 0;
  }
  return vennel::cli::exit_code();
}
