#pragma once
// The one way the engine runs an outside program: an argument vector, no
// shell, no search path, a time-out, its output captured.
//
//   auto r = run_command({"/usr/bin/gdb", "-p", "123", "-ex", "bt", "-batch"}, {.timeout = 60});
//   if (r.ok()) use(r.out);
//
// The program is started with posix_spawn in a process group of its own,
// with standard input from /dev/null (or the caller's, when asked), the
// default signal dispositions and no descriptor of ours beyond the three
// standard ones. When the time-out
// (if any) passes, the whole group gets SIGKILL and is reaped. Callers that look
// programs up by name (host/command.h) resolve the path first.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::system {

struct CommandOptions {
  double timeout = 60;                        // seconds; +infinity: no limit
  bool capture_stderr = true;                 // else standard error is inherited
  bool merge_stderr = false;                  // standard error into `out` (overrides capture_stderr)
  std::size_t max_output = 16 * 1024 * 1024;  // bytes kept per stream; the rest is read and dropped
  bool inherit_stdin = false;                 // the caller's standard input, not /dev/null
};

struct CommandResult {
  std::optional<int> exit_status{};  // none when a signal ended it
  std::optional<int> term_signal{};
  bool timed_out = false;
  std::string out{};
  std::string err{};
  bool ok() const { return exit_status == 0 && !timed_out; }
  // One line for a failed run: "... exited with status 2", "... ended by signal 9", ...
  std::string failure_text(const std::string& program) const;
};

// `argv[0]` must be an absolute path (ValueError otherwise). A program that
// cannot be started raises OSError with the reason.
CommandResult run_command(const std::vector<std::string>& argv, const CommandOptions& options = {});

}  // namespace vennelcore::system
