#pragma once
// The outside programs the host checks and the GPU facts read (nvidia-smi,
// lscpu, ldd, ldconfig, java, clinfo): looked up on the search path, then
// run by the engine's command runner (system/command.h): an argument vector,
// never a shell, a time limit unless the caller gives +infinity (ldd runs
// to its end).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::host {

struct RunOptions {
  double timeout = 60;          // seconds; the program is killed after it; +infinity: no limit
  bool capture_stderr = false;  // else standard error goes to ours
  bool merge_stderr = false;    // standard error into `out`
  // Bytes kept of each stream; the rest is read and dropped.
  std::size_t max_output = 16 * 1024 * 1024;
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

// `argv[0]` is a program name looked up in PATH, or a path. A program that
// is missing or cannot be started is reported in the result, never raised.
ProgramRun run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// The absolute path of `name` on PATH (a name holding "/" is returned as it
// is when it is executable); none when there is none.
std::optional<std::string> find_program(const std::string& name);

// Splits at every line feed, empty pieces kept ("a\n" -> {"a", ""}).
std::vector<std::string> split_lines_keep(const std::string& text);

// Whether `text` is valid UTF-8.
bool is_valid_utf8(const std::string& text);

}  // namespace vennelcore::host
