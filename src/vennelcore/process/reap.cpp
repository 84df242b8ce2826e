/*
 * Finds processes by title and ends them, or whole trees, by signal. terminate_or_kill_pids fires
 * its signals and returns without waiting, while reap_procs sends SIGTERM, waits, sends SIGKILL to
 * the survivors and waits again. The name path runs from find_procs_by_name through an engine
 * filter into reap_procs; the child path first fires at this process's own descendants, then reaps
 * those of the chosen parent. A process can vanish at any step, so NoSuchProcess counts as done
 * rather than as an error.
 */
#include "vennelcore/process/reap.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/process/ownership.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::process {

namespace {

Value returncode_value(const Process& p) {
  return p.returncode ? Value(*p.returncode) : Value();
}

void refuse_unless_engine(const Process& p) {
  if (!is_engine_process(p)) throw AccessDenied(pyformat(messages::kNotEngineProcess, p.pid()));
}

}  // namespace

void terminate_or_kill_pids(const std::optional<std::vector<long>>& pids, const TerminateOptions& o) {
  // No list means this process; an empty list stays empty and nothing is signalled.
  const std::vector<long> ids = pids ? *pids : std::vector<long>{static_cast<long>(::getpid())};
  const bool sends = o.terminate || o.kill;
  // One walk of the process table serves every id.
  std::optional<ChildTable> table;
  for (long id : ids) {
    try {
      const Process p(id);
      // Thrown inside the try, a refusal is printed by the handler below and ends only this id.
      if (sends && (o.kill_children || o.kill_parent)) refuse_unless_engine(p);
      if (o.kill_children) {
        if (!table) table = child_table();
        for (const Process& child : p.children(*table)) {
          // A descendant that changed user (a setuid helper) is not ours to end.
          if (!same_user(child)) continue;
          // Separate try blocks let SIGKILL go out even when SIGTERM failed, and keep one child's
          // failure from its siblings.
          try {
            if (sends) child.terminate();
          } catch (const std::exception&) {
          }
          try {
            if (o.kill) child.kill();
          } catch (const std::exception&) {
          }
        }
      }
      // Comes after the descendants; when the id is this process, its own signal may end it here.
      // A failed SIGTERM skips the SIGKILL, unlike for children.
      if (o.kill_parent) {
        if (sends) p.terminate();
        if (o.kill) p.kill();
      }
    } catch (const NoSuchProcess&) {
    } catch (const std::exception& e) {
      if (!o.quiet) {
        logging::printflush_pdebug(
            pyformat(messages::kTerminateOrKillException, o.terminate ? 1 : 0, o.kill ? 1 : 0, e.what()));
      }
    }
  }
}

bool contains_token(std::string_view title, std::string_view name) {
  if (name.empty()) return false;
  // The cast keeps bytes above 127 valid for isalnum. An underscore is no word character, so "fit"
  // is a token of "fit_2".
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // Each hit is tested at both ends, and a failed one moves the search on by one character. For
  // "run1" in "run10 run1" the hit at 0 fails on the following 0; the hit at 6 ends the title and
  // passes.
  for (auto at = title.find(name); at != std::string_view::npos; at = title.find(name, at + 1)) {
    const bool left_ok = at == 0 || !word(title[at - 1]);
    const std::size_t end = at + name.size();
    const bool right_ok = end == title.size() || !word(title[end]);
    if (left_ok && right_ok) return true;
  }
  return false;
}

std::string getprocname(const Process& p) {
  const std::vector<std::string> args = p.cmdline();
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ' ';
    joined += args[i];
  }
  // An empty command line leaves joined empty, so the short name wins.
  return p.name().size() > joined.size() ? p.name() : joined;
}

std::vector<Process> find_procs_by_name(std::string_view name) {
  if (name.empty()) throw ValueError(std::string(messages::kEmptyName));
  std::vector<Process> found;
  for (long pid : system::procfs::list_pids()) {
    try {
      Process p(pid);
      if (!same_user(p)) continue;
      // The short name needs its own test, since getprocname returns it only when it is the longer
      // text.
      if (contains_token(p.name(), name) || contains_token(getprocname(p), name))
        found.push_back(std::move(p));
    } catch (const NoSuchProcess&) {
    } catch (const AccessDenied&) {
    }
  }
  return found;
}

std::vector<long> find_pids_by_name(std::string_view name) {
  std::vector<long> pids;
  for (const Process& p : find_procs_by_name(name)) pids.push_back(p.pid());
  return pids;
}

void reap_by_name(std::string_view name, bool not_self, double timeout) {
  std::vector<Process> procs;
  for (Process& p : find_procs_by_name(name)) {
    if (is_engine_process(p)) procs.push_back(std::move(p));
  }
  std::vector<long> skip;
  if (not_self) skip.push_back(static_cast<long>(::getpid()));
  reap_procs(procs, skip, timeout);
}

void reap_children(std::optional<long> parent_pid, double timeout) {
  constexpr int kTrials = 3;
  // Each pass lists descendants afresh, so ones started meanwhile are met. With timeout 1 the two
  // waits per pass add up to at most about 6 seconds.
  for (int i = 0; i < kTrials; ++i) reap_children1(parent_pid, timeout);
}

void reap_children1(std::optional<long> parent_pid, double timeout) {
  // Leaves this process alone, as kill_parent stays false, and runs whichever parent_pid was
  // given.
  terminate_or_kill_pids(std::nullopt, {.terminate = true, .kill = true});
  const long parent = parent_pid.value_or(static_cast<long>(::getpid()));
  try {
    const Process p(parent);
    refuse_unless_engine(p);
    reap_procs(p.children(), {}, timeout);
  } catch (const NoSuchProcess&) {
  }
}

void reap_procs(const std::vector<Process>& procs_orig, const std::vector<long>& pids_to_skip,
                double timeout) {
  auto on_terminate = [](const Process& p) {
    logging::print_debug(pyformat(messages::kOnTerminate, p.repr(), returncode_value(p)));
  };
  std::vector<Process> targets;
  for (const Process& p : procs_orig) {
    if (std::find(pids_to_skip.begin(), pids_to_skip.end(), p.pid()) == pids_to_skip.end())
      targets.push_back(p);
  }
  if (targets.empty()) return;
  for (const Process& p : targets) {
    if (!same_user(p)) throw AccessDenied(pyformat(messages::kNotEngineProcess, p.pid()));
    try {
      p.terminate();
    } catch (const NoSuchProcess&) {
    }
  }
  auto [gone, alive] = wait_procs(std::move(targets), timeout, on_terminate);
  if (alive.empty()) return;
  for (const Process& p : alive) {
    logging::print_debug(pyformat(messages::kSurvivedSigterm, p.repr()));
    try {
      p.kill();
    } catch (const NoSuchProcess&) {
    }
  }
  auto [gone2, alive2] = wait_procs(std::move(alive), timeout, on_terminate);
  for (const Process& p : alive2) logging::print_debug(pyformat(messages::kSurvivedSigkill, p.repr()));
}

}  // namespace vennelcore::process
