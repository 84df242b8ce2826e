#include "vennelcore/process/handle.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/process/messages.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::process {

namespace procfs = system::procfs;

namespace {

[[noreturn]] void throw_for(procfs::ProcError error, long pid) {
  switch (error) {
    case procfs::ProcError::NoSuchProcess:
      throw NoSuchProcess(pyformat(messages::kNoSuchProcess, pid));
    case procfs::ProcError::AccessDenied:
      throw AccessDenied(pyformat(messages::kAccessDenied, pid));
    default:
      throw OSError(pyformat(messages::kCannotReadProc, pid));
  }
}

procfs::PidStat read_stat(long pid) {
  procfs::ProcError error;
  auto st = procfs::pid_stat(pid, error);
  if (!st) throw_for(error, pid);
  return *st;
}

// Parent ids of every process in the table now.
std::map<long, long> parent_table() {
  std::map<long, long> parents;
  for (long pid : procfs::list_pids()) {
    procfs::ProcError error;
    if (auto st = procfs::pid_stat(pid, error)) parents[pid] = st->ppid;
  }
  return parents;
}

}  // namespace

Process::Process(long pid) : pid_(pid) {
  const procfs::PidStat st = read_stat(pid);
  procfs::ProcError error;
  const auto status = procfs::pid_status(pid, error);
  if (!status) throw_for(error, pid);
  start_ticks_ = st.starttime;
  ppid_ = st.ppid;
  name_ = st.comm;
  uid_ = status->uid;
}

Process Process::self() {
  return Process(static_cast<long>(::getpid()));
}

std::vector<std::string> Process::cmdline() const {
  procfs::ProcError error;
  auto args = procfs::pid_cmdline(pid_, error);
  if (!args) throw_for(error, pid_);
  if (!is_running()) throw NoSuchProcess(pyformat(messages::kNoSuchProcess, pid_));
  return *args;
}

std::uint64_t Process::caught_signals() const {
  procfs::ProcError error;
  auto status = procfs::pid_status(pid_, error);
  if (!status) throw_for(error, pid_);
  if (!is_running()) throw NoSuchProcess(pyformat(messages::kNoSuchProcess, pid_));
  return status->sig_caught;
}

bool Process::is_running() const {
  procfs::ProcError error;
  const auto st = procfs::pid_stat(pid_, error);
  return st && st->starttime == start_ticks_ && st->state != 'Z' && st->state != 'X';
}

void Process::send_signal(int sig) const {
  // A pidfd pins the process it was opened on: once the start time read
  // after opening it matches, the signal can only reach this process, even
  // if the pid is reused meanwhile. Kernels without pidfds fall back to
  // kill() right after the check.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid_), 0));
  if (fd < 0 && errno == ESRCH) throw NoSuchProcess(pyformat(messages::kNoSuchProcess, pid_));
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  procfs::ProcError error;
  const auto st = procfs::pid_stat(pid_, error);
  if (!st || st->starttime != start_ticks_) throw NoSuchProcess(pyformat(messages::kNoSuchProcess, pid_));
  const long rc =
      fd >= 0 ? ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) : ::kill(static_cast<pid_t>(pid_), sig);
  if (rc != 0) {
    if (errno == ESRCH) throw NoSuchProcess(pyformat(messages::kNoSuchProcess, pid_));
    if (errno == EPERM) throw AccessDenied(pyformat(messages::kAccessDenied, pid_));
    throw OSError(std::strerror(errno));
  }
}

void Process::terminate() const {
  send_signal(SIGTERM);
}

void Process::kill() const {
  send_signal(SIGKILL);
}

ChildTable child_table() {
  ChildTable kids;
  for (const auto& [pid, ppid] : parent_table()) kids[ppid].push_back(pid);
  return kids;
}

std::vector<Process> Process::children(bool recursive) const {
  return children(child_table(), recursive);
}

std::vector<Process> Process::children(const ChildTable& kids, bool recursive) const {
  if (!is_running()) {
    // A zombie still has children to list only in theory; a gone one has none.
    procfs::ProcError error;
    const auto st = procfs::pid_stat(pid_, error);
    if (!st || st->starttime != start_ticks_) throw NoSuchProcess(pyformat(messages::kNoSuchProcess, pid_));
  }
  std::vector<Process> out;
  std::deque<long> todo{pid_};
  while (!todo.empty()) {
    const long parent = todo.front();
    todo.pop_front();
    auto it = kids.find(parent);
    if (it == kids.end()) continue;
    for (long child : it->second) {
      try {
        Process p(child);
        // Started after its parent, or the pid was reused meanwhile.
        if (p.ppid() != parent) continue;
        out.push_back(std::move(p));
        if (recursive) todo.push_back(child);
      } catch (const NoSuchProcess&) {
      } catch (const AccessDenied&) {
      }
    }
  }
  return out;
}

std::string Process::repr() const {
  return "Process(pid=" + std::to_string(pid_) + ", name=" + py_repr_string(name_) + ")";
}

namespace {

// Whether `p` has ended; for a child of ours, reaps it and records its code.
bool check_ended(Process& p) {
  if (p.waited) return true;
  // Gone, or the pid now names another process (which must not be reaped
  // in its place): ended, with no code to report.
  procfs::ProcError error;
  const auto st = procfs::pid_stat(p.pid(), error);
  if (!st || st->starttime != p.start_ticks()) return true;
  if (st->ppid == static_cast<long>(::getpid())) {
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(p.pid()), &status, WNOHANG);
    if (r == static_cast<pid_t>(p.pid())) {
      p.waited = true;
      if (WIFEXITED(status)) p.returncode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) p.returncode = -WTERMSIG(status);
      return true;
    }
    if (r == 0) return false;  // our child, still running
    // ECHILD: another waiter of this process reaped it.
  }
  return st->state == 'Z' || st->state == 'X';
}

}  // namespace

std::pair<std::vector<Process>, std::vector<Process>> wait_procs(
    std::vector<Process> procs, double timeout, const std::function<void(const Process&)>& on_terminate) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(std::max(timeout, 0.0)));
  std::vector<bool> done(procs.size(), false);
  std::size_t left = procs.size();
  auto step = std::chrono::microseconds(500);
  for (;;) {
    for (std::size_t i = 0; i < procs.size(); ++i) {
      if (done[i] || !check_ended(procs[i])) continue;
      done[i] = true;
      --left;
      if (on_terminate) on_terminate(procs[i]);
    }
    if (left == 0 || clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::min<clock::duration>(step, deadline - clock::now()));
    step = std::min<std::chrono::microseconds>(step * 2, std::chrono::milliseconds(40));
  }
  std::pair<std::vector<Process>, std::vector<Process>> result;
  for (std::size_t i = 0; i < procs.size(); ++i) (done[i] ? result.first : result.second).push_back(procs[i]);
  return result;
}

bool is_descendant_of(long pid, long ancestor) {
  // Parent ids form a tree rooted at 0; a bounded walk guards against a
  // table that changes underneath.
  for (int depth = 0; depth < 4096 && pid > 0; ++depth) {
    if (pid == ancestor) return true;
    procfs::ProcError error;
    const auto st = procfs::pid_stat(pid, error);
    if (!st) return false;
    pid = st->ppid;
  }
  return false;
}

}  // namespace vennelcore::process
