#pragma once
// Sub-commands of the `vennel` program. Each entry function adds a
// register_* call in commands.cpp and keeps its code in its own file.
#include <functional>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"

namespace CLI {
class App;
}

namespace vennel::cli {

std::string_view version();

// Adds every sub-command to the program.
void register_commands(CLI::App& app);

// Exit status chosen by the sub-command that ran.
int exit_code();
void set_exit_code(int code);

// A data file named on the command line as the experiment records it: a
// local path made absolute (the experiment's records outlive the working
// directory); an address ("scheme://...") as given.
std::string recorded_data_path(const std::string& path);

// One progress record as a JSON line, {"key": KEY, "progress": PROGRESS},
// and that line printed on standard output; a missing value (NaN) is null.
std::string progress_line(const std::string& key, const vennelcore::core::Value& progress);
void print_progress_line(const std::string& key, const vennelcore::core::Value& progress);

// Starts the watcher of the experiment run this program is about to drive
// (vennelcore/system/run_watch.h): should the program die before the run
// records its end, the watcher turns its "STARTED" into "FAILED". Called
// first thing in a driving command, before the engine's start-up.
void watch_experiment_run();

// Shows on standard error, as "warning: ..." lines before the run, what an
// experiment's --config-overrides text draws for its keys (a key that is no
// setting, one the experiment may not change); the run logs them too. Call
// after vennelcore::init().
void show_override_warnings(const std::string& config_overrides);

// Runs a sub-command's body and sets the exit status to what it returns;
// an error is printed as one line on stderr and exits with 1.
void run_reporting_errors(const std::function<int()>& body);

// ValueError when the stored object file `path` is there but cannot be read
// (cut short or damaged), naming the reader's error: said before a worker
// tries the file, whose retries and traceback say no more. Nothing for a
// file that is not there (the caller's own error names it).
void refuse_unreadable_object(const std::string& path);

// For a command whose standard output is its answer (a JSON text): the
// engine's console lines, the settings taken from the environment among
// them, and its bare debug prints go to standard error. Call before
// vennelcore::init().
void keep_standard_output_for_the_answer();

}  // namespace vennel::cli
