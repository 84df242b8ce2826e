// `vennel lumex --train F --prediction P [--actual A] [--id ID] [options]`:
// interprets the predictions P of some model on the rows of F with the
// surrogate models of an interpretation; `--model M --target Y` interprets
// the fitted experiment model M instead (its predictions and Shapley values
// on F, Y its response). The files go into
// <data directory>/lumex_experiment_<ID>/. Each progress message of the run
// is printed as one JSON line on standard output, and its steps as text on
// standard error.
#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "cli/host/lumex_progress.h"
#include "cli/host/lumex_records.h"
#include "cli/messages.h"
#include "framekit/base/errors.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/init.h"
#include "vennelcore/interpretation/logs.h"
#include "vennelcore/interpretation/lumex_driver.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/model_link.h"
#include "vennelcore/interpretation/rundriver.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/interrupts.h"

namespace vennel::cli {

namespace {

using vennelcore::Value;

struct LumexCliArgs {
  std::string train, prediction, model, target, id = "lumex", cluster, lime_method = "k-LIME";
  // Not given, or given (perhaps as the empty name).
  std::optional<std::string> actual, weight;
  std::string experiment_key;
  std::vector<std::string> labels, drop, id_columns, qbin_cols;
  std::optional<std::int64_t> classes, seed;
  std::int64_t nfolds = 0, dt_depth = 3, qbin_count = 0;
  bool no_loco = false, transformed = false;
};

// The interpretation's task on the console: each progress map as a JSON
// line on standard output, its fraction the share of the whole run done
// (never falling), save one that repeats the line before it (the job's
// record is sent again at every poll), and for a reader, on standard error,
// each step's text and that share; SIGINT and SIGTERM stop the
// interpretation.
class JsonLinesTask final : public vennelcore::experiment::RundriverTask {
 public:
  void sync(const std::string& key, const Value& progress) override {
    const auto line = readable_.line(progress, vennel::host::LumexProgressLines::Clock::now());
    std::string json = progress_line(key, readable_.as_shown(progress));
    if (json != last_json_) {
      std::cout << json << std::endl;
      last_json_ = std::move(json);
    }
    if (line) std::cerr << *line << std::endl;
  }
  void flush() override { std::cout.flush(); }
  bool is_stopped() override { return vennelcore::system::interrupt_signal() != 0; }
  std::string type_name() const override { return "JsonLinesTask"; }
  std::string repr() const override { return "<JsonLinesTask>"; }

 private:
  std::string last_json_;
  vennel::host::LumexProgressLines readable_;
};

// Each run gets a directory of its own: the frame services serve whatever
// frame files the directory holds, so a new run's results must never sit
// beside an earlier run's (a run without LOCO would leave the earlier
// LOCO frame to be served). The directory is made here, before any work;
// one that already holds files, however far its run got, is refused. An
// empty one (a run refused before it started) is taken.
void claim_interpretation_dir(const std::string& id, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(dir).parent_path(), ec);
  // Private to its owner, as an experiment's directory is: its files hold
  // aggregates of the training data (ranges, level names, fits).
  bool made = false;
  if (!ec) {
    made = ::mkdir(dir.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) ec = std::error_code(errno, std::generic_category());
  }
  if (ec) throw vennelcore::OSError(fmt::format(fmt::runtime(messages::kLumexDirNotMade), dir, ec.message()));
  if (!made && !fs::is_empty(dir, ec))
    throw vennelcore::FileExistsError(fmt::format(fmt::runtime(messages::kLumexIdTaken), id, dir));
}

// A failed run leaves nothing behind that would hold its id: the directory
// it claimed (empty, or new) goes when it holds no more than the files the
// run writes before its rows reach the backend (its logs, its copy of the
// rows, the record of its model: the console has the failure), and, for a
// run refused for its input, any other plain files. A folder inside means
// the run got further, and its results stay.
void release_failed_dir(const std::string& dir, const std::string& id, bool refused_for_input) {
  namespace fs = std::filesystem;
  std::vector<std::string> early = vennelcore::interpretation::lumex_log_names(id);
  early.emplace_back(vennelcore::interpretation::kTrainingCopy);
  early.emplace_back(vennelcore::interpretation::kModelLinkFile);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec)) return;
    if (!refused_for_input &&
        std::find(early.begin(), early.end(), e.path().filename().string()) == early.end())
      return;
  }
  if (!ec) fs::remove_all(dir, ec);
}

// The failures of a run's input: a value or type it cannot take, or a role's
// column the rows lack (the frame's own lookup).
bool refused_for_input(const std::exception& e) {
  return dynamic_cast<const vennelcore::ValueError*>(&e) || dynamic_cast<const vennelcore::TypeError*>(&e) ||
         dynamic_cast<const framekit::KeyError*>(&e) || dynamic_cast<const framekit::TypeError*>(&e) ||
         dynamic_cast<const framekit::ValueError*>(&e);
}

int run_lumex(const LumexCliArgs& a) {
  // An experiment's model is interpreted beside the experiment, in its data
  // directory, where the frame services look for the interpretation.
  if (!a.model.empty()) use_data_directory_of_experiment(a.model);
  vennelcore::init();
  vennelcore::system::install_interrupt_handlers();
  JsonLinesTask task;
  vennelcore::interpretation::DoLumexArgs d;
  d.task = &task;
  d.experiment_id = a.id;
  vennelcore::storage::check_experiment_key(a.id);
  const std::string base = vennelcore::config::config().get_string("data_directory");
  const std::string dir = vennelcore::storage::join_path(base, std::string(kInterpretationFolderPrefix) + a.id);
  d.tmp_dir = dir;
  // The files are the user's own: named from the root.
  d.tmp_dir_base = "/";
  d.train_df_rel_path = vennelcore::storage::absolute_path(a.train).substr(1);
  if (!a.model.empty()) {
    if (a.target.empty()) throw vennelcore::ValueError("--model needs --target, the model's response column");
    d.fitted_model_path = vennelcore::storage::absolute_path(a.model).substr(1);
    // The experiment keeps its unfitted feature pipeline beside the model.
    const std::filesystem::path unfitted =
        std::filesystem::path(vennelcore::storage::absolute_path(a.model)).parent_path() / "unfitted_pipeline.pickle";
    if (std::filesystem::is_regular_file(unfitted)) d.unfitted_pipeline_path = unfitted.string().substr(1);
    d.target = a.target;
  } else {
    if (a.prediction.empty()) throw vennelcore::ValueError("--prediction names the column of predictions to explain (or give --model)");
    d.target = a.prediction;
  }
  d.actual_col = a.actual;
  d.ids_cols = a.drop;
  if (a.classes) {
    d.labels = Value(*a.classes);
  } else if (!a.labels.empty()) {
    Value::List labels;
    for (const auto& l : a.labels) labels.emplace_back(l);
    d.labels = Value::list(std::move(labels));
  }
  d.cluster_col = a.cluster;
  d.weight_col = a.weight;
  d.nfolds = a.nfolds;
  d.run_loco = !a.no_loco;
  d.use_raw_features = !a.transformed;
  d.lime_method = a.lime_method;
  d.dt_tree_depth = a.dt_depth;
  d.seed = a.seed;
  d.id_columns = a.id_columns;
  d.qbin_cols = a.qbin_cols;
  d.qbin_count = a.qbin_count;
  d.vaz_model_key = a.model.empty() ? std::string() : a.experiment_key;
  // The interpretation checks its method only when the backend run starts;
  // the command refuses a bad one before it claims a directory.
  vennelcore::interpretation::check_lime_method(d.lime_method);
  claim_interpretation_dir(a.id, d.tmp_dir);
  // The classes the interpretation used: a fitted model's own, in its order.
  Value labels;
  try {
    labels = vennelcore::interpretation::do_lumex(std::move(d)).labels;
  } catch (const std::exception& e) {
    release_failed_dir(dir, a.id, refused_for_input(e));
    throw;
  }
  // The records the frame services read back.
  vennel::host::JsonRecordStore store(base, vennel::host::current_user());
  vennel::host::record_lumex_run(store, {.key = a.id,
                                         .tmp_dir = dir,
                                         .experiment_key = a.model.empty() ? std::string() : a.experiment_key,
                                         .target_col = a.model.empty() ? a.actual.value_or("") : a.target,
                                         .prediction_col = a.model.empty() ? a.prediction : std::string(),
                                         .labels = labels,
                                         .use_raw_features = !a.transformed,
                                         .qbin_cols = a.qbin_cols,
                                         .qbin_count = a.qbin_count,
                                         .lime_method = a.lime_method});
  // A two-class model's numbers are all of one class: the user is told
  // which, before the results' folder, which stays the last line.
  if (labels.is_sequence() && labels.size() == 2)
    std::cout << vennelcore::core::pyformat(vennelcore::interpretation::msg::kPositiveClass,
                                            Value(vennelcore::core::py_repr(labels)),
                                            Value(vennelcore::core::py_repr(labels.at(1))))
              << std::endl;
  std::cout << "LUMEX results in " << dir << std::endl;
  return 0;
}

}  // namespace

void register_lumex_command(CLI::App& app) {
  auto a = std::make_shared<LumexCliArgs>();
  auto* cmd = app.add_subcommand("lumex", "Interpret a model's predictions with surrogate models (K-LIME, LOCO, a tree)");
  cmd->add_option("--train", a->train, "frame file of the rows, holding the predictions")->required();
  cmd->add_option("--prediction", a->prediction, "column of the predictions to explain");
  cmd->add_option("--model", a->model, "fitted experiment model file to interpret (then --target)");
  cmd->add_option("--target", a->target, "the model's response column (with --model)");
  cmd->add_option("--experiment-key", a->experiment_key,
                  "the key of the model's experiment, whose scoring package the on-demand rows use (with --model)");
  cmd->add_option("--actual", a->actual, "column of the actual response");
  cmd->add_option("--id", a->id, "interpretation id (1-64 of A-Z, a-z, 0-9, _ and -)");
  cmd->add_option("--labels", a->labels, "class labels of a classification")->delimiter(',');
  cmd->add_option("--classes", a->classes, "number of classes of a classification");
  cmd->add_option("--drop", a->drop, "columns the surrogate models leave out")->delimiter(',');
  cmd->add_option("--id-columns", a->id_columns, "columns put in front of the reason codes")->delimiter(',');
  cmd->add_option("--cluster", a->cluster, "categorical column whose levels are the K-LIME clusters");
  cmd->add_option("--weight", a->weight, "row-weight column");
  cmd->add_option("--nfolds", a->nfolds, "folds of the surrogate models");
  cmd->add_option("--lime-method", a->lime_method, "k-LIME or LIME-SUP");
  cmd->add_option("--dt-depth", a->dt_depth, "depth of the surrogate decision tree");
  cmd->add_option("--qbin-count", a->qbin_count, "how many of the most important columns get quantile-binned copies");
  cmd->add_option("--qbin-cols", a->qbin_cols, "columns that get quantile-binned copies")->delimiter(',');
  cmd->add_flag("--transformed-features", a->transformed,
                "surrogates on the experiment pipeline's features rather than the input columns (with --model)");
  cmd->add_flag("--no-loco", a->no_loco, "skip leave-one-covariate-out importance");
  cmd->add_option("--seed", a->seed, "random seed");
  cmd->callback([a] { run_reporting_errors([&] { return run_lumex(*a); }); });
}

}  // namespace vennel::cli
