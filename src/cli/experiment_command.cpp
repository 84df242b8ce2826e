// `vennel experiment --train F --target Y [--test F] [knobs]`: runs a whole
// experiment through the simple experiment API, shows its progress on the
// console (one line per search iteration) and prints the scores and where
// the results are. The full log stays in the experiment directory.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/host/experiment_records.h"
#include "cli/host/progress_trace.h"
#include "cli/host/record_store.h"
#include "cli/host/time_left.h"
#include "framekit/frame/column.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/shown_text.h"
#include "vennelcore/experiment/api/runpresets.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/preview_listener.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/final/hook.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/prep/column_names.h"
#include "vennelcore/host/utils.h"
#include "vennelcore/init.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/import_input.h"
#include "vennelcore/system/interrupts.h"

namespace vennel::cli {

namespace {

namespace ex = vennelcore::experiment;
using vennelcore::Value;
using vennelcore::ValueMap;

struct ExperimentCliArgs {
  std::string train, target, valid, test, experiment_id, scorer, weight_column, fold_column, config_overrides,
      time_column, resumed_experiment_id;
  std::vector<std::string> drop, time_groups_columns;
  std::optional<std::int64_t> num_prediction_periods, num_gap_periods;
  bool classification = false, regression = false;
  std::optional<std::int64_t> seed, accuracy, time_tolerance, interpretability;
};

const Value* find_entry(const ValueMap& m, const char* key) {
  const Value* v = m.find(Value(key));
  return v && !v->is_null() ? v : nullptr;
}

// The user's own data need no marks on the user's console.
std::string unmark(const std::string& text) {
  return vennelcore::logging::unmark_message(text);
}

// The run's summary as the console shows it: without its closing failure
// line, whose text is masked for the files and the server that keep it; the
// failure's own line, in the user's words, ends the run's output.
std::string without_failure_line(std::string text) {
  const std::string head = "\n" + std::string(ex::kExperimentFailedLine);
  if (const std::size_t at = text.find(head); at != std::string::npos) text.erase(at);
  return text;
}

// The experiment's task on the console: its updates, warnings and one line
// per iteration of the search; a failure is kept for the exit status.
class ConsoleTask final : public ex::RundriverTask {
 public:
  void sync(const std::string& key, const Value& progress) override {
    if (!progress.is_dict()) return;
    const ValueMap& p = progress.as_dict();
    const Value* type = find_entry(p, "type");
    if (!type || !type->is_string()) return;
    trace_.sync(key, progress);
    if (type->as_string() == "update") {
      if (const Value* n = find_entry(p, "max_iterations"); n && n->is_number())
        max_iterations_ = n->as_int();
      if (const Value* m = find_entry(p, "message")) {
        line(without_failure_line(unmark(vennelcore::core::py_str(*m))));
        if (m->is_string() && m->as_string() == ex::kFittingFinalModel) final_fit_ = true;
      }
    } else if (type->as_string() == "warning") {
      if (const Value* d = find_entry(p, "data")) line("warning: " + unmark(vennelcore::core::py_str(*d)));
    } else if (type->as_string() == "rundriver") {
      if (const Value* d = find_entry(p, "data"); d && d->is_dict()) iteration(d->as_dict());
    }
  }
  void flush() override { std::fflush(stdout); }
  void done(const ValueMap& kwargs) override { trace_.done(kwargs); }
  void failed(const ValueMap& kwargs) override {
    const Value* e = find_entry(kwargs, "error");
    error = e ? vennelcore::core::py_str(*e) : std::string("the experiment failed");
  }
  // The preview as the run made it, and the runtime model's estimate for
  // the time left on the progress lines.
  void preview(const std::vector<std::string>& lines, std::optional<double> estimated_seconds) {
    for (const auto& l : lines) std::cout << l << "\n";
    std::cout << std::flush;
    estimate_ = estimated_seconds;
  }
  std::string type_name() const override { return "ConsoleTask"; }
  std::string repr() const override { return "<ConsoleTask>"; }

  std::optional<std::string> error;
  // The best cross-validated score of the search's last iteration.
  std::optional<double> search_score, search_sd;

 private:
  // The run's texts carry the user's names (a target, data names): what
  // would steer the terminal is shown escaped.
  void line(const std::string& text) {
    std::cout << fmt::format("[{:7.1f}s] {}", elapsed(), vennelcore::core::escape_terminal_controls(text))
              << std::endl;
  }
  // A record of the search names its iteration and keeps its best score;
  // the final model's, after the driver's update that opens its fit, is
  // shown as the final model's and leaves the search's score alone.
  void iteration(const ValueMap& d) {
    std::string text = final_fit_ ? "final model" : "iteration";
    if (!final_fit_) {
      if (const Value* i = find_entry(d, "iteration")) text += " " + vennelcore::core::py_str(*i);
      if (max_iterations_) {
        text += "/" + std::to_string(*max_iterations_);
      } else if (const Value* m = find_entry(d, "max_iterations")) {
        text += "/" + vennelcore::core::py_str(*m);
      }
    }
    const Value* s = find_entry(d, "score");
    const Value* sd = find_entry(d, "score_sd");
    if (s && s->is_number()) {
      const std::optional<double> score_sd =
          sd && sd->is_number() ? std::optional<double>(sd->as_double()) : std::nullopt;
      text += fmt::format("  {}score {:.6g}", final_fit_ ? "" : "best ", s->as_double());
      if (score_sd) text += fmt::format(" +/- {:.3g}", *score_sd);
      if (!final_fit_) {
        search_score = s->as_double();
        search_sd = score_sd;
      }
    }
    if (const Value* f = find_entry(d, "total_features"))
      text += "  features " + vennelcore::core::py_str(*f);
    if (const Value* p = find_entry(d, "progress"); p && p->is_number() && !final_fit_) {
      if (const auto left = host::seconds_left(estimate_, p->as_double(), elapsed()))
        text += "  " + left_text(*left);
    }
    line(text);
  }
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  static std::string left_text(double secs) {
    if (secs < 90) return fmt::format("about {:.0f} s left", std::max(1.0, secs));
    const auto mins = static_cast<long long>(secs / 60 + 0.5);
    if (mins < 90) return fmt::format("about {} min left", mins);
    return fmt::format("about {} h {} min left", mins / 60, mins % 60);
  }

  host::ProgressTrace trace_;
  bool final_fit_ = false;
  // The run's planned iterations as the driver last gave them (the
  // preview's count from its estimate on): a record of a tuning phase
  // carries only the iterations planned up to its own end.
  std::optional<std::int64_t> max_iterations_;
  std::optional<double> estimate_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Without --classification or --regression: a text or boolean target, or a
// whole-number one with at most this many values, is a classification.
constexpr std::size_t kMostClassesGuessed = 100;

bool guess_classification(const std::string& train, const std::string& target) {
  const framekit::Frame f =
      vennelcore::storage::read_data(vennelcore::logging::LoggerArg::discard(), train, "training", false);
  // Refused as the experiment refuses it, naming the closest columns.
  if (!f.has_column(target))
    throw vennelcore::InvalidDataError(ex::target_not_found_message(target, f.names()));
  const framekit::Column& y = f.column(target);
  switch (y.ltype()) {
    case framekit::LType::real:
      return false;
    case framekit::LType::int_:
      return y.nunique() <= kMostClassesGuessed;
    default:
      return true;
  }
}

// Whether an experiment's error is the refusal of classes too small to
// validate (their rows left the data, and too few rows were left).
bool too_small_classes(const std::string& error) {
  return error.find(ex::kNotEnoughForClassification) != std::string::npos;
}

std::string score_text(const std::optional<double>& score, const std::optional<double>& sd) {
  if (!score) return "none";
  std::string out = fmt::format("{:.6g}", *score);
  if (sd) out += fmt::format(" +/- {:.3g}", *sd);
  return out;
}

int run_experiment(const ExperimentCliArgs& a) {
  watch_experiment_run();
  vennelcore::init();
  // SIGINT, SIGTERM, a hang-up and a broken console pipe end the run as a
  // failure that says so, with its workers and temporaries gone, rather
  // than mid-step.
  vennelcore::system::install_interrupt_handlers();
  // The search and the final pipeline run on the engine's own steps.
  ex::install_engine_search();
  ex::install_engine_final();
  // The data are read more than once (the problem kind is guessed from them
  // first): files that cannot be are refused before anything else.
  vennelcore::storage::check_experiment_data_file(a.train, "training");
  if (!a.valid.empty()) vennelcore::storage::check_experiment_data_file(a.valid, "validation");
  if (!a.test.empty()) vennelcore::storage::check_experiment_data_file(a.test, "test");
  const bool classification = a.classification ? true
                              : a.regression   ? false
                                               : guess_classification(a.train, a.target);
  // The name is the user's: printed as `vennel import` shows it, escaped
  // and cut, so that an escape sequence in it does not reach the terminal.
  std::cout << "target " << vennelcore::core::shown_name(a.target) << ": "
            << (classification ? "classification" : "regression")
            << (a.classification || a.regression ? "" : " (use --classification or --regression to choose)")
            << std::endl;
  if (!a.config_overrides.empty()) show_override_warnings(a.config_overrides);
  auto task = std::make_shared<ConsoleTask>();
  ex::set_preview_listener([task](const std::vector<std::string>& lines, std::optional<double> seconds) {
    task->preview(lines, seconds);
  });
  const std::string experiment_id =
      a.experiment_id.empty() ? vennelcore::host::make_funny_name() : a.experiment_id;
  ex::RunpresetsArgs args{.task = task,
                          .experiment_id = experiment_id,
                          .train_data = recorded_data_path(a.train),
                          .target = a.target,
                          .classification = classification};
  if (!a.valid.empty()) args.valid_data = recorded_data_path(a.valid);
  if (!a.test.empty()) args.test_data = recorded_data_path(a.test);
  if (!a.weight_column.empty()) args.weight_column = a.weight_column;
  if (!a.fold_column.empty()) args.fold_column = a.fold_column;
  if (!a.drop.empty()) args.cols_to_drop = a.drop;
  if (a.seed) args.seed = *a.seed;
  if (!a.scorer.empty()) args.score_f_name = a.scorer;
  args.accuracy = a.accuracy;
  args.time_tolerance = a.time_tolerance;
  args.interpretability = a.interpretability;
  if (!a.config_overrides.empty()) args.config_overrides = a.config_overrides;
  if (!a.time_column.empty()) args.time_column = a.time_column;
  if (!a.time_groups_columns.empty()) args.time_groups_columns = a.time_groups_columns;
  args.num_prediction_periods = a.num_prediction_periods;
  args.num_gap_periods = a.num_gap_periods;
  args.resumed_experiment_id = a.resumed_experiment_id;
  args.train_data_name = a.train;
  if (!a.valid.empty()) args.valid_data_name = a.valid;
  if (!a.test.empty()) args.test_data_name = a.test;

  const ex::RundriverReturn r = ex::do_runpresets_api(std::move(args));
  if (task->error) {
    std::cerr << "experiment failed: " << unmark(*task->error) << "\n";
    // A whole-number target is taken as classes unless told otherwise: a
    // class too small to validate is often a number to predict.
    if (!a.classification && !a.regression && classification && too_small_classes(*task->error))
      std::cerr << "the target " << vennelcore::core::shown_name(a.target)
                << " was taken as classes (a whole number of at most " << kMostClassesGuessed
                << " values); if it is a number to predict, run again with --regression\n";
    std::cerr << "experiment directory: " << r.tmp_dir() << std::endl;
    return 1;
  }
  // The final pipeline's validation score: on the validation data, or
  // without them the stacked ensemble's out-of-fold predictions of the
  // training rows. A single model fitted on all training rows has none, and
  // the search's best score stands in (the run reports that very score).
  const bool from_search =
      a.valid.empty() && r.valid_score() && task->search_score && *r.valid_score() == *task->search_score;
  if (r.valid_score())
    std::cout << "validation score (" << r.scorer()
              << (from_search       ? ", best individual, internal validation"
                  : a.valid.empty() ? ", out of fold in the final ensemble"
                                    : "")
              << "): " << score_text(r.valid_score(), r.valid_score_sd()) << "\n";
  else if (task->search_score)
    std::cout << "validation score (" << r.scorer()
              << ", cross-validated in the search): " << score_text(task->search_score, task->search_sd)
              << "\n";
  if (r.test_score())
    std::cout << "test score (" << r.scorer() << "): " << score_text(r.test_score(), r.test_score_sd())
              << "\n";
  if (!r.test_preds_csv().empty() && std::filesystem::exists(r.test_preds_csv()))
    std::cout << "test predictions: " << r.test_preds_csv() << "\n";
  // The experiment's record for the frame services; the experiment itself
  // is finished and kept when the record cannot be written.
  try {
    vennel::host::JsonRecordStore store(vennelcore::config::config().get_string("data_directory"),
                                        vennel::host::current_user());
    vennel::host::record_experiment_run(store, experiment_id, a.target, r.labels());
  } catch (const std::exception& e) {
    std::cerr << "warning: no experiment record written: " << e.what() << std::endl;
  }
  std::cout << "experiment directory: " << r.tmp_dir() << std::endl;
  return 0;
}

}  // namespace

void register_experiment_command(CLI::App& app) {
  auto a = std::make_shared<ExperimentCliArgs>();
  auto* cmd = app.add_subcommand("experiment", "Run a whole experiment: search, final model, predictions");
  cmd->add_option("--train", a->train, "training data file")->required();
  cmd->add_option("-y,--target", a->target, "target column")->required();
  cmd->add_option("--test", a->test, "test data file (scored when it holds the target; predictions written)");
  cmd->add_option("--valid", a->valid,
                  "validation data file (default: cross-validation on the training data)");
  auto* cls = cmd->add_flag("--classification", a->classification, "the target holds class labels");
  auto* reg = cmd->add_flag("--regression", a->regression, "the target is a number to predict");
  cls->excludes(reg);
  cmd->add_option("--accuracy", a->accuracy, "accuracy knob, 0 to 10 (default: chosen from the data)")
      ->check(CLI::Range(0, 10));
  cmd->add_option("--time", a->time_tolerance, "time knob, 0 to 10 (default: chosen from the data)")
      ->check(CLI::Range(0, 10));
  cmd->add_option("--interpretability", a->interpretability,
                  "interpretability knob, 1 to 10 (default: chosen from the data)")
      ->check(CLI::Range(1, 10));
  cmd->add_option("--experiment-id", a->experiment_id, "experiment id (default: a generated name)");
  cmd->add_option("--scorer", a->scorer, "scorer name (default: chosen for the problem)");
  cmd->add_option("--weight-column", a->weight_column, "row-weight column");
  cmd->add_option("--fold-column", a->fold_column,
                  "column whose values group the rows of each validation fold");
  cmd->add_option("--drop", a->drop, "columns to leave out")->delimiter(',');
  cmd->add_option("--seed", a->seed, "random seed (default: random)");
  cmd->add_option("--config-overrides", a->config_overrides, "TOML text of settings for this experiment");
  cmd->add_option("--time-column", a->time_column, "time column: a time-series experiment ordered by it");
  cmd->add_option("--time-groups-columns", a->time_groups_columns,
                  "columns that name each series of a time series (default: detected)")
      ->delimiter(',');
  cmd->add_option("--forecast-horizon", a->num_prediction_periods,
                  "periods to predict ahead in a time series (default: from the data)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--forecast-gap", a->num_gap_periods,
                  "periods between the end of training and the forecast (default: from the data)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--resume", a->resumed_experiment_id,
                  "experiment id whose search this one continues (from the feature brain)");
  cmd->callback([a] { run_reporting_errors([&] { return run_experiment(*a); }); });
}

}  // namespace vennel::cli
