// `vennel aggregate --dataset-key K --file F`: aggregates a data file for
// plotting as the visualisation does, into `data_directory`/K/dataset/, and
// prints each progress step and the two paths of the result.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/init.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/visual/aggregator.h"

namespace vennel::cli {

namespace {

struct AggregateArgs {
  std::string dataset_key;
  std::string file;
  std::string plotwise_key = "cli";
};

void run_aggregate(const AggregateArgs& args) {
  vennelcore::init();
  vennelcore::visual::QiroAggregator aggregator(args.dataset_key, args.plotwise_key);
  // The frame file the aggregation reads sits beside its outputs.
  const std::filesystem::path dir = std::filesystem::path(vennelcore::config::config().get_string("data_directory")) /
                                    args.dataset_key / "dataset";
  std::filesystem::create_directories(dir);
  const std::string bin = (dir / (args.dataset_key + ".bin")).string();
  vennelcore::storage::write_dataframe(vennelcore::storage::import_to_dt(args.file), bin);
  const auto record = aggregator.load_and_aggregate_dataset(
      [](const std::string&, const std::string&, const vennelcore::core::Value& progress) {
        std::cout << vennelcore::core::py_repr(progress) << "\n";
      },
      args.file, bin);
  std::cout << record->get("aggregated_frame").as_string() << ".agg\n"
            << record->get("mapping_frame").as_string() << ".bin\n"
            << std::flush;
}

}  // namespace

void register_aggregate_command(CLI::App& app) {
  auto args = std::make_shared<AggregateArgs>();
  auto* cmd = app.add_subcommand("aggregate", "Aggregate a data file for plotting, as the visualisation does");
  cmd->add_option("--dataset-key", args->dataset_key, "key of the dataset: letters, digits, \"_\" and \"-\"")
      ->required();
  cmd->add_option("--file", args->file, "data file to aggregate")->required()->check(CLI::ExistingFile);
  cmd->callback([args] {
    run_reporting_errors([&] {
      run_aggregate(*args);
      return 0;
    });
  });
}

}  // namespace vennel::cli
