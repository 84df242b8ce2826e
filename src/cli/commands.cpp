#include "cli/commands.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "cli/messages.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/version.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/messages.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/console_fd.h"
#include "vennelcore/system/interrupts.h"
#include "vennelcore/system/json_encoders.h"
#include "vennelcore/system/run_watch.h"

namespace vennel::cli {

namespace {
int g_exit_code = 0;
}

void register_check_command(CLI::App& app);
void register_config_command(CLI::App& app);
void register_genes_command(CLI::App& app);
void register_import_command(CLI::App& app);
void register_worker_command(CLI::App& app);
// Developer tools.
void register_debug_command(CLI::App& app);
// Experiment driver.
void register_rundriver_command(CLI::App& app);
// The simple experiment.
void register_experiment_command(CLI::App& app);
// The scoring pipeline of a fitted model.
void register_build_vexo_command(CLI::App& app);
// The standalone scoring package of a fitted model.
void register_build_scoring_command(CLI::App& app);
// The interpretation scoring package of an interpretation.
void register_build_lumex_command(CLI::App& app);
// The interpretation of a model's predictions.
void register_lumex_command(CLI::App& app);
// The time-series interpretation and its frames.
void register_interpret_ts_command(CLI::App& app);
// The interpretation's frames and on-demand rows, as the server gets them.
void register_lumex_frame_command(CLI::App& app);
void register_run_ice_command(CLI::App& app);
// Dataset visualisation.
void register_aggregate_command(CLI::App& app);
void register_vis_test_command(CLI::App& app);
// Model diagnostics of a predictions file.
void register_diagnostic_command(CLI::App& app);
// The worker node.
void register_node_command(CLI::App& app);
// The experiment report.
void register_report_command(CLI::App& app);
// The usage tracker's hand check.
void register_usage_test_command(CLI::App& app);

std::string_view version() {
  return vennelcore::core::kEngineVersion;
}

int exit_code() {
  return g_exit_code;
}
void set_exit_code(int code) {
  g_exit_code = code;
}

void keep_standard_output_for_the_answer() {
  ::setenv("STDOUT2STDERR", "1", 1);
  vennelcore::system::set_standard_output_reserved(true);
}

namespace {

// Beside the one line of an error, what a user can do about it, where the
// error's own text leaves that out. An object file read in vain names only
// the path and the trials, also when a caller wraps that text in its own
// ("LUMEX: ... is not a fitted model file: load_obj: could not open ..."):
// the last attempt says whether the file is cut short or damaged.
void note_beside(const vennelcore::Error& e) {
  namespace sm = vennelcore::storage::storage_messages;
  const std::string& m = e.message();
  const std::string_view format = sm::kLoadObjExhausted;
  const std::string_view head = format.substr(0, format.find("%s"));
  const std::string_view tail = format.substr(format.find("%s") + 2, format.find("%d") - format.find("%s") - 2);
  const std::size_t from = m.find(head);
  if (from == std::string::npos) return;
  const std::size_t at = m.find(tail, from + head.size());
  if (at == std::string::npos) return;
  const std::string path = m.substr(from + head.size(), at - from - head.size());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  try {
    (void)vennelcore::storage::load_envelope(path);
  } catch (const vennelcore::Error& why) {
    std::cerr << fmt::format(fmt::runtime(messages::kObjectUnreadable), path, why.traceback_line())
              << std::endl;
  } catch (const std::exception&) {
  }
}

}  // namespace

void refuse_unreadable_object(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  try {
    (void)vennelcore::storage::load_envelope(path);
  } catch (const vennelcore::Error& why) {
    throw vennelcore::ValueError(
        fmt::format(fmt::runtime(messages::kObjectUnreadable), path, why.traceback_line()));
  }
}

void run_reporting_errors(const std::function<int()>& body) {
  try {
    set_exit_code(body());
  } catch (const vennelcore::Interrupted& e) {
    // The run has recorded the interruption and cleaned up after itself:
    // end as the signal would have, for whoever started this program.
    std::cerr << e.message() << std::endl;
    const int sig = vennelcore::system::interrupt_signal();
    vennelcore::system::end_by_signal(sig != 0 ? sig : SIGINT);
  } catch (const vennelcore::Error& e) {
    std::cerr << vennelcore::logging::unmark_message(e.traceback_line()) << std::endl;
    note_beside(e);
    set_exit_code(1);
  } catch (const std::exception& e) {
    // A frame's data are read when first used, so a frame library error
    // (a damaged column of a frame file) can surface here, outside the
    // engine's calls: it is told by the engine's kind, as there.
    try {
      vennelcore::storage::rethrow_as_engine_error();
    } catch (const vennelcore::Error& mapped) {
      std::cerr << vennelcore::logging::unmark_message(mapped.traceback_line()) << std::endl;
    } catch (...) {
      std::cerr << "Error: " << vennelcore::logging::unmark_message(e.what()) << std::endl;
    }
    set_exit_code(1);
  }
}

void show_override_warnings(const std::string& config_overrides) {
  for (const auto& w : vennelcore::config::override_key_warnings(*vennelcore::config::config().snapshot(), config_overrides))
    std::cerr << "warning: " << w << std::endl;
}

std::string progress_line(const std::string& key, const vennelcore::core::Value& progress) {
  using vennelcore::core::Value;
  return vennelcore::core::py_json_dumps(
      vennelcore::system::nan_as_null(Value::dict({{Value("key"), Value(key)}, {Value("progress"), progress}})));
}

void print_progress_line(const std::string& key, const vennelcore::core::Value& progress) {
  std::cout << progress_line(key, progress) << std::endl;
}

void watch_experiment_run() {
  vennelcore::system::start_run_watch([](const vennelcore::system::WatchedRun& run) {
    using vennelcore::experiment::AbandonedRunEnd;
    try {
      switch (vennelcore::experiment::fail_abandoned_run(run.dir, run.experiment_id)) {
        case AbandonedRunEnd::failed_written:
          std::cerr << "experiment failed: its process ended abruptly; \"FAILED\" written in " << run.dir
                    << std::endl;
          break;
        case AbandonedRunEnd::failed_without_reason:
          std::cerr << "experiment failed: its process ended abruptly; \"FAILED\" written in " << run.dir
                    << " without its reason (no room on the disk)" << std::endl;
          break;
        case AbandonedRunEnd::left_alone:
          break;
      }
    } catch (const std::exception& e) {
      // The directory keeps "STARTED": whoever started the run hears why.
      std::cerr << "experiment failed: its process ended abruptly; \"FAILED\" could not be written in "
                << run.dir << ": " << vennelcore::logging::unmark_message(e.what()) << std::endl;
    }
  });
}

std::string recorded_data_path(const std::string& path) {
  if (path.empty() || path.find("://") != std::string::npos) return path;
  return std::filesystem::absolute(path).lexically_normal().string();
}

namespace {

// The commands in the order the help lists them, grouped by task, the main
// job first. A group's name heads its commands there.
struct CommandGroup {
  void (*add)(CLI::App&);
  const char* group;
};
constexpr CommandGroup kCommandGroups[] = {
    // The simple experiment, then the driver's own command.
    {.add = register_experiment_command, .group = "Experiments"},
    {.add = register_rundriver_command, .group = "Experiments"},
    {.add = register_report_command, .group = "Experiments"},
    {.add = register_diagnostic_command, .group = "Experiments"},
    {.add = register_build_vexo_command, .group = "Scoring"},
    {.add = register_build_scoring_command, .group = "Scoring"},
    {.add = register_build_lumex_command, .group = "Scoring"},
    {.add = register_lumex_command, .group = "Interpretation"},
    {.add = register_interpret_ts_command, .group = "Interpretation"},
    {.add = register_lumex_frame_command, .group = "Interpretation"},
    {.add = register_run_ice_command, .group = "Interpretation"},
    {.add = register_import_command, .group = "Data"},
    {.add = register_aggregate_command, .group = "Data"},
    {.add = register_vis_test_command, .group = "Data"},
    {.add = register_config_command, .group = "Settings and host"},
    {.add = register_check_command, .group = "Settings and host"},
    {.add = register_genes_command, .group = "Settings and host"},
    {.add = register_node_command, .group = "Cluster and developer tools"},
    {.add = register_worker_command, .group = "Cluster and developer tools"},
    {.add = register_debug_command, .group = "Cluster and developer tools"},
    {.add = register_usage_test_command, .group = "Cluster and developer tools"},
};

}  // namespace

void register_commands(CLI::App& app) {
  for (const CommandGroup& c : kCommandGroups) {
    const std::size_t before = app.get_subcommands({}).size();
    c.add(app);
    const auto all = app.get_subcommands(std::function<bool(CLI::App*)>{});
    // A command the help does not list (an empty group) stays unlisted.
    for (std::size_t i = before; i < all.size(); ++i)
      if (!all[i]->get_group().empty()) all[i]->group(c.group);
  }
}

}  // namespace vennel::cli
