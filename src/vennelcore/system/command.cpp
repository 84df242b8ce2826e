#include "vennelcore/system/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/system/messages.h"
#include "vennelcore/system/spawn_setup.h"

extern char** environ;

namespace vennelcore::system {

namespace {

// A descriptor closed on every way out.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::pair<Fd, Fd> make_pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw OSError(std::strerror(errno));
  return {Fd(p[0]), Fd(p[1])};
}

}  // namespace

std::string CommandResult::failure_text(const std::string& program) const {
  if (timed_out) return pyformat(system_messages::kCommandTimedOut, program);
  if (term_signal) return pyformat(system_messages::kCommandSignal, program, *term_signal);
  return pyformat(system_messages::kCommandStatus, program, exit_status.value_or(-1));
}

CommandResult run_command(const std::vector<std::string>& argv, const CommandOptions& options) {
  if (argv.empty()) throw ValueError(std::string(system_messages::kCommandEmpty));
  if (argv[0].empty() || argv[0][0] != '/')
    throw ValueError(pyformat(system_messages::kCommandNotAbsolute, argv[0]));

  auto [out_r, out_w] = make_pipe();
  Fd err_r, err_w;
  const bool own_err = options.capture_stderr && !options.merge_stderr;
  if (own_err) std::tie(err_r, err_w) = make_pipe();

  SpawnSetup s;
  if (!options.inherit_stdin) posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, out_w.get(), 1);
  if (options.merge_stderr)
    posix_spawn_file_actions_adddup2(&s.actions, out_w.get(), 2);
  else if (own_err)
    posix_spawn_file_actions_adddup2(&s.actions, err_w.get(), 2);
  // Descriptors of ours without close-on-exec (a log, a lock, a socket of a
  // library) are not the program's business.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  posix_spawnattr_setpgroup(&s.attr, 0);
  s.clean_signals(POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &s.actions, &s.attr, args.data(), environ);
  if (rc != 0) throw OSError(pyformat(system_messages::kCommandSpawnFailed, argv[0], std::strerror(rc)));
  out_w.reset();
  err_w.reset();
  // The program's end wakes the waits below as its output does (a pidfd
  // reads ready once the process has ended); without one a wait runs to its
  // time-out.
  const Fd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  CommandResult result;
  using clock = std::chrono::steady_clock;
  const auto deadline = std::isinf(options.timeout) && options.timeout > 0
                            ? clock::time_point::max()
                            : clock::now() + std::chrono::duration_cast<clock::duration>(
                                                 std::chrono::duration<double>(options.timeout));
  std::array<Fd*, 2> fds{&out_r, &err_r};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int status = 0;
  bool reaped = false;
  bool end_seen = false;
  char buf[65536];
  for (;;) {
    std::array<pollfd, 3> pfd{};
    nfds_t n = 0;
    std::array<int, 2> which{};
    for (int i = 0; i < 2; ++i) {
      if (fds[i]->get() < 0) continue;
      pfd[n] = {fds[i]->get(), POLLIN, 0};
      which[n++] = i;
    }
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    // The pipes first, then the program's end while it runs (once: a
    // process already ended that cannot be reaped waits as before).
    nfds_t polled = n;
    const bool watch_end = !reaped && !end_seen && ended.get() >= 0;
    if (watch_end) pfd[polled++] = {ended.get(), POLLIN, 0};
    // Done once the program has ended and its pipes are drained (a grandchild
    // that keeps a pipe open does not hold us past the program's end).
    if (reaped && n == 0) break;
    const auto now = clock::now();
    if (now >= deadline) {
      if (!reaped) {
        result.timed_out = true;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        reaped = true;
      }
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const int wait_ms = static_cast<int>(std::min<long long>(left + 1, reaped ? 50 : 20));
    if (n == 0) {
      if (watch_end)
        end_seen = ::poll(pfd.data(), polled, wait_ms) > 0;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      continue;
    }
    const int r = ::poll(pfd.data(), polled, wait_ms);
    if (watch_end && r > 0 && pfd[n].revents != 0) end_seen = true;
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) {
      if (reaped) break;  // ended, and nothing more came within the grace
      continue;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (!(pfd[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int i = which[k];
      const ssize_t got = ::read(fds[i]->get(), buf, sizeof buf);
      if (got > 0) {
        std::string& sink = *sinks[i];
        const std::size_t room = options.max_output > sink.size() ? options.max_output - sink.size() : 0;
        sink.append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
      } else if (got == 0 || errno != EINTR) {
        fds[i]->reset();
      }
    }
  }
  if (!reaped) ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

}  // namespace vennelcore::system
