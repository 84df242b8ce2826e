#include "vennelcore/system/run_watch.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>

namespace vennelcore::system {

namespace {

// This process's end of the socket pair with the watcher; -1 without one.
// The kernel closes it when this process ends, which the watcher reads as
// its end. A socket rather than a pipe: a write to a watcher that is gone
// fails (MSG_NOSIGNAL) instead of raising SIGPIPE in the run.
std::atomic<int> g_watch_fd{-1};

// The last announcement of a stream of "dir\0id\0" records.
WatchedRun last_announced(const std::string& stream) {
  WatchedRun run;
  std::size_t at = 0;
  for (;;) {
    const std::size_t dir_end = stream.find('\0', at);
    if (dir_end == std::string::npos) break;
    const std::size_t id_end = stream.find('\0', dir_end + 1);
    if (id_end == std::string::npos) break;
    run.dir = stream.substr(at, dir_end - at);
    run.experiment_id = stream.substr(dir_end + 1, id_end - dir_end - 1);
    at = id_end + 1;
  }
  return run;
}

[[noreturn]] void watcher_main(int fd, pid_t program, const std::function<void(const WatchedRun&)>& on_gone) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
  std::string stream;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    stream.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The socket may close before the program's other files (the lock of its
  // run's directory among them): the program is gone once this process is
  // handed to another parent, which the kernel does after closing them all.
  for (int i = 0; i < 1000 && ::getppid() == program; ++i) ::usleep(10000);
  const WatchedRun run = last_announced(stream);
  if (!run.dir.empty()) {
    try {
      on_gone(run);
    } catch (...) {
      // The watcher has nobody to tell.
    }
  }
  ::_exit(0);
}

// Whether this process runs one thread: the watcher goes on in a copy of
// the process, which must not hold another thread's half-taken locks.
bool only_thread() {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return !ec && n == 1;
}

}  // namespace

void start_run_watch(std::function<void(const WatchedRun&)> on_gone) {
  if (g_watch_fd.load() >= 0 || !only_thread()) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  const pid_t program = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::close(fds[1]);
    watcher_main(fds[0], program, on_gone);
  }
  ::close(fds[0]);
  g_watch_fd.store(fds[1]);
}

void announce_watched_run(const std::string& dir, const std::string& experiment_id) {
  const int fd = g_watch_fd.load();
  if (fd < 0) return;
  std::string record = dir;
  record += '\0';
  record += experiment_id;
  record += '\0';
  // A watcher that is gone cannot be told; the run goes on unwatched.
  std::string_view left = record;
  while (!left.empty()) {
    const ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
}

void withdraw_watched_run() {
  // A record without a directory: the watcher has no run to hand on.
  announce_watched_run("", "");
}

}  // namespace vennelcore::system
