// `vennel rundriver TRAIN --target Y [options]`: runs one experiment on a
// data file and prints its directory and outcome. The experiment directory
// holds the status ("FINISHED" or "FAILED" with the traceback), the logs,
// "config.json", the fold files, the summaries and the progress trace its
// report reads.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/host/progress_trace.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/preview_listener.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/final/hook.h"
#include "vennelcore/init.h"
#include "vennelcore/system/interrupts.h"

namespace vennel::cli {

namespace {

struct RundriverCliArgs {
  std::string train, target;
  std::string valid, test, experiment_id, tmp_dir, scorer, weight_column, fold_column, time_column,
      config_overrides;
  std::vector<std::string> drop, time_groups_columns;
  bool classification = false;
  std::optional<std::int64_t> seed, min_rows, max_rows, num_folds, ensemble_level, num_ensemble_folds;
  std::int64_t accuracy = 5, time_tolerance = 5, interpretability = 5, iterations = 50, individuals = 4;
  // The run records its arguments for its report, which reads the number of
  // fold repetitions: given as what the driver takes for none.
  std::int64_t fold_reps = 1;
};

template <class T>
std::optional<T> text_or_none(const T& s) {
  return s.empty() ? std::nullopt : std::optional<T>(s);
}

int run_rundriver(const RundriverCliArgs& a) {
  watch_experiment_run();
  vennelcore::init();
  // SIGINT, SIGTERM, a hang-up and a broken console pipe end the run as a
  // failure that says so, with its workers and temporaries gone, rather
  // than mid-step.
  vennelcore::system::install_interrupt_handlers();
  // The search and the final pipeline run on the engine's own steps.
  vennelcore::experiment::install_engine_search();
  vennelcore::experiment::install_engine_final();
  // The preview goes to the console as soon as the run makes it.
  vennelcore::experiment::set_preview_listener(
      [](const std::vector<std::string>& lines, std::optional<double>) {
        for (const auto& l : lines) std::cout << l << "\n";
        std::cout << std::flush;
      });
  if (!a.config_overrides.empty()) show_override_warnings(a.config_overrides);
  vennelcore::experiment::RundriverArgs args;
  // The progress trace beside the run's files is what its report reads of
  // the search.
  args.task = std::make_shared<vennel::host::TraceTask>(a.tmp_dir);
  args.experiment_id = text_or_none(a.experiment_id);
  args.train_data = recorded_data_path(a.train);
  if (!a.valid.empty()) args.valid_data = recorded_data_path(a.valid);
  if (!a.test.empty()) args.test_data = recorded_data_path(a.test);
  args.target = a.target;
  args.classification = a.classification;
  args.weight_column = text_or_none(a.weight_column);
  args.fold_column = text_or_none(a.fold_column);
  args.time_column = text_or_none(a.time_column);
  if (!a.time_groups_columns.empty()) args.time_groups_columns = a.time_groups_columns;
  if (a.ensemble_level) args.ensemble_level = *a.ensemble_level;
  if (a.num_ensemble_folds) args.num_ensemble_folds = *a.num_ensemble_folds;
  if (!a.drop.empty()) args.cols_to_drop = a.drop;
  args.seed = a.seed;
  args.score_f_name = text_or_none(a.scorer);
  if (a.num_folds) args.num_folds = a.num_folds;
  args.fold_reps = a.fold_reps;
  args.min_rows = a.min_rows;
  args.max_rows = a.max_rows;
  args.num_individuals = a.individuals;
  args.iterations = a.iterations;
  args.accuracy = a.accuracy;
  args.time_tolerance = a.time_tolerance;
  args.interpretability = a.interpretability;
  args.tmp_dir = text_or_none(a.tmp_dir);
  args.train_data_name = a.train;
  args.valid_data_name = text_or_none(a.valid);
  args.test_data_name = text_or_none(a.test);
  args.config_overrides = text_or_none(a.config_overrides);
  const auto result = vennelcore::experiment::do_rundriver(std::move(args));
  std::cout << "experiment: " << result.experiment_id() << "\n"
            << "directory: " << result.tmp_dir() << "\n"
            << "status: FINISHED\n"
            << "summary: " << result.path_to_summary() << std::endl;
  return 0;
}

}  // namespace

void register_rundriver_command(CLI::App& app) {
  auto a = std::make_shared<RundriverCliArgs>();
  auto* cmd = app.add_subcommand("rundriver", "Run one experiment on a data file");
  cmd->add_option("train", a->train, "training data file")->required();
  cmd->add_option("-y,--target", a->target, "target column")->required();
  cmd->add_flag("--classification", a->classification, "classification (default: regression)");
  cmd->add_option("--valid", a->valid, "validation data file");
  cmd->add_option("--test", a->test, "test data file");
  cmd->add_option("--experiment-id", a->experiment_id, "experiment id (default: generated)");
  cmd->add_option("--tmp-dir", a->tmp_dir,
                  "experiment directory (must exist; default: made under the data directory)");
  cmd->add_option("--scorer", a->scorer, "scorer name (default: chosen for the problem)");
  cmd->add_option("--weight-column", a->weight_column, "row-weight column");
  cmd->add_option("--fold-column", a->fold_column,
                  "column whose values group the rows of each validation fold");
  cmd->add_option("--time-column", a->time_column, "time column: a time-series experiment ordered by it");
  cmd->add_option("--time-groups-columns", a->time_groups_columns,
                  "columns that name each series of a time series (default: detected)")
      ->delimiter(',');
  cmd->add_option("--drop", a->drop, "columns to leave out")->delimiter(',');
  cmd->add_option("--ensemble-level", a->ensemble_level,
                  "final model: 0 one model, 1 or more a stacked ensemble over folds (default 0)")
      ->check(CLI::Range(0, 3));
  cmd->add_option("--num-ensemble-folds", a->num_ensemble_folds,
                  "folds of the stacked final ensemble (default 4)")
      ->check(CLI::Range(2, 100));
  cmd->add_option("--seed", a->seed, "random seed (default: random)");
  cmd->add_option("--min-rows", a->min_rows,
                  "fewest training rows accepted (default: the setting min_num_rows)");
  cmd->add_option("--max-rows", a->max_rows, "most training rows kept");
  cmd->add_option("--num-folds", a->num_folds, "cross-validation folds (default 3)");
  cmd->add_option("--fold-reps", a->fold_reps, "repetitions of the fold split (default 1)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--accuracy", a->accuracy, "accuracy knob, 0 to 10")->check(CLI::Range(0, 10));
  cmd->add_option("--time", a->time_tolerance, "time knob, 0 to 10")->check(CLI::Range(0, 10));
  cmd->add_option("--interpretability", a->interpretability, "interpretability knob, 1 to 10")
      ->check(CLI::Range(1, 10));
  cmd->add_option("--iterations", a->iterations, "most iterations of the search (default 50)");
  cmd->add_option("--individuals", a->individuals, "population size of the search (default 4)");
  cmd->add_option("--config-overrides", a->config_overrides, "TOML text of settings for this experiment");
  cmd->callback([a] { run_reporting_errors([&] { return run_rundriver(*a); }); });
}

}  // namespace vennel::cli
