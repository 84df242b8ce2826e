// `vennel aggregate --dataset-key K --file F`: aggregates a frame file for
// plotting as the visualisation does, into `data_directory`/K/dataset/, and
// prints the result's aggregated frame and mapping frame.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "vennelcore/init.h"
#include "vennelcore/visual/exercise.h"

namespace vennel::cli {

namespace {

struct AggregateArgs {
  std::string dataset_key;
  std::string file;
};

void run_aggregate(const AggregateArgs& args) {
  vennelcore::init();
  vennelcore::visual::load_test(args.file, args.dataset_key, std::cout);
}

}  // namespace

void register_aggregate_command(CLI::App& app) {
  auto args = std::make_shared<AggregateArgs>();
  auto* cmd =
      app.add_subcommand("aggregate", "Aggregate a frame file for plotting, as the visualisation does");
  cmd->add_option("--dataset-key", args->dataset_key, "key of the dataset: letters, digits, \"_\" and \"-\"")
      ->required();
  cmd->add_option("--file", args->file, "frame file to aggregate")->required()->check(CLI::ExistingFile);
  cmd->callback([args] {
    run_reporting_errors([&] {
      run_aggregate(*args);
      return 0;
    });
  });
}

}  // namespace vennel::cli
