/*
 * Collects stack traces of selected process trees in two ways: by SIGUSR1, which makes the target
 * write its own stacks, or by attaching a debugger and logging its output. Both entry points take
 * their ids from dump_selection, handle the descendants before the listed process and work
 * strictly one after another. Helpers report failure by throwing: an inner try confines it to one
 * child, the outer one to one listed id, and NoSuchProcess is dropped silently.
 */
#include "vennelcore/process/stack_dumps.h"

#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/host/command.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/process/ownership.h"
#include "vennelcore/system/command.h"

namespace vennelcore::process {

namespace {

// SIGUSR1 to `p` when it is ours and has the handler; NoSuchProcess when it
// is gone, AccessDenied when it may not be signalled.
void signal_for_dump(const Process& p) {
  if (!same_user(p)) throw AccessDenied(pyformat(messages::kNotEngineProcess, p.pid()));
  if (!has_stack_dump_handler(p)) {
    // A false answer may also mean an unreadable or vanished process, so a gone one is told apart
    // here and then passed over silently by the caller.
    if (!p.is_running()) throw NoSuchProcess(pyformat(messages::kNoSuchProcess, p.pid()));
    throw AccessDenied(pyformat(messages::kNoStackDumpHandler, p.pid()));
  }
  p.send_signal(SIGUSR1);
}

// A failed debugger run: could not start, non-zero status or time-out.
struct GdbFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void gdb_run(const DumpRequest& r, long pid, const char* command) {
  const std::optional<std::string> exe = host::find_program(r.gdb);
  if (!exe) throw GdbFailed(pyformat(messages::kNoSuchProgram, r.gdb));
  // -batch makes gdb exit after the command, which detaches it and lets the target run on.
  const std::vector<std::string> argv{*exe, "-p", std::to_string(pid), "-ex", command, "-batch"};
  system::CommandResult res;
  try {
    res = system::run_command(argv, {.timeout = r.gdb_timeout, .capture_stderr = false});
  } catch (const OSError& e) {
    throw GdbFailed(e.what());
  }
  if (!res.ok()) throw GdbFailed(res.failure_text(r.gdb));
  // Checked before the first record, so undecodable output logs nothing at all.
  if (!host::is_valid_utf8(res.out)) throw ValueError(pyformat(messages::kCommandNotUtf8, r.gdb));
  // One INFO record per piece, empty pieces included.
  std::string_view rest(res.out);
  // "a\nb\n" gives the records a, b and an empty one; with no newline left, substr takes the whole
  // rest.
  for (;;) {
    const auto nl = rest.find('\n');
    logging::loggerinfo(r.logger, std::string(rest.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
}

// Dumps one process with the debugger, both runs.
void gdb_both(const DumpRequest& r, const Process& p) {
  // Asks for no SIGUSR1 handler, as the debugger attaches without that signal.
  if (!same_user(p)) throw AccessDenied(pyformat(messages::kNotEngineProcess, p.pid()));
  // A failed or timed-out first run throws, so a hung process costs one gdb_timeout, not two.
  gdb_run(r, p.pid(), "info threads");
  gdb_run(r, p.pid(), "bt");
}

}  // namespace

std::vector<long> dump_selection(const DumpRequest& r) {
  std::vector<long> ids = r.pids ? *r.pids : std::vector<long>{static_cast<long>(::getpid())};
  // Later assignments win: pids {1, 2} with pid 5 gives {5}. A worker table that is present but
  // empty selects nothing, without falling back to this process.
  if (r.pid) ids = {*r.pid};
  if (r.worker_pids) ids = *r.worker_pids;
  return ids;
}

void dump_stacks(const DumpRequest& r) {
  if (!config::config().get_bool("hard_asserts")) return;
  for (long id : dump_selection(r)) {
    try {
      const Process listed(id);
      if (r.with_children) {
        for (const Process& child : listed.children()) {
          try {
            signal_for_dump(child);
            // Reached only after a delivered signal. The pauses add up: at the default, three
            // children and the parent take at least 4 seconds.
            std::this_thread::sleep_for(r.pause);
          } catch (const NoSuchProcess&) {
          } catch (const std::exception& e) {
            logging::loggerwarning(r.logger, pyformat(messages::kDumpStacks1, e.what()));
          }
        }
      }
      if (r.include_parent) {
        signal_for_dump(listed);
        std::this_thread::sleep_for(r.pause);
      }
    } catch (const NoSuchProcess&) {
    } catch (const std::exception& e) {
      logging::loggerwarning(r.logger, pyformat(messages::kDumpStacks2, e.what()));
    }
  }
}

void dump_gdbs(const DumpRequest& r) {
  if (!config::config().get_bool("hard_asserts")) return;
  for (long id : dump_selection(r)) {
    try {
      const Process listed(id);
      if (r.with_children) {
        for (const Process& child : listed.children()) {
          try {
            gdb_both(r, child);
          } catch (const NoSuchProcess&) {
          } catch (const GdbFailed& e) {
            // GdbFailed is a runtime_error, so its handler has to stand before the general one.
            logging::printflush_pdebug(pyformat(messages::kDumpGdbs1, e.what()));
          } catch (const std::exception& e) {
            logging::printflush_pdebug(pyformat(messages::kDumpGdbs2, e.what()));
          }
        }
      }
      if (r.include_parent) gdb_both(r, listed);
    } catch (const NoSuchProcess&) {
    } catch (const GdbFailed& e) {
      logging::printflush_pdebug(pyformat(messages::kDumpGdbs3, e.what()));
    } catch (const std::exception& e) {
      logging::printflush_pdebug(pyformat(messages::kDumpGdbs4, e.what()));
    }
  }
}

}  // namespace vennelcore::process
