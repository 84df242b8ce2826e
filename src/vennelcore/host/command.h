#pragma once
// The outside programs the host checks and the GPU facts read (nvidia-smi,
// lscpu, ldd, ldconfig, java, clinfo): run with an argument vector, never
// through a shell, always with a time limit.
//
// The runner is a hook so that the process-control layer can put its own
// runner here at start-up; the plain default below serves until then.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::host {

struct RunOptions {
  double timeout = 60;          // seconds; the program is killed after it
  bool capture_stderr = false;  // else standard error goes to ours
  bool merge_stderr = false;    // standard error into `out`
};

struct ProgramRun {
  bool not_found = false;            // no such program on the search path
  std::optional<int> exit_status{};  // none when a signal ended it or it never ran
  bool timed_out = false;
  std::string out{};
  std::string err{};
  std::string start_error{};  // why it could not be started
  bool ok() const { return exit_status == 0 && !timed_out; }
};

// `argv[0]` is a program name looked up in PATH, or a path.
using ProgramRunner = std::function<ProgramRun(const std::vector<std::string>& argv, const RunOptions&)>;

// The runner in force (the plain default until one is set; nullptr restores it).
ProgramRun run_program(const std::vector<std::string>& argv, const RunOptions& options = {});
void set_program_runner(ProgramRunner runner);

// The plain runner: posix_spawn, pipes, poll with the time limit, SIGKILL and
// reaping when it passes.
ProgramRun run_program_default(const std::vector<std::string>& argv, const RunOptions& options);

// The absolute path of `name` on PATH (a name holding "/" is returned as it
// is when it is executable); none when there is none.
std::optional<std::string> find_program(const std::string& name);

// Splits at every line feed, empty pieces kept ("a\n" -> {"a", ""}).
std::vector<std::string> split_lines_keep(const std::string& text);

// Whether `text` is valid UTF-8.
bool is_valid_utf8(const std::string& text);

}  // namespace vennelcore::host
