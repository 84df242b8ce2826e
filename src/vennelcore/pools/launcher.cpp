#include "vennelcore/pools/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <unistd.h>
#include <array>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/wire.h"
#include "vennelcore/system/openmp_wait.h"
#include "vennelcore/system/spawn_setup.h"

extern char** environ;

namespace vennelcore::pools {

// The owner's environment, and OpenMP's idle threads set to spin only
// briefly before they sleep unless the user chose otherwise: a worker runs
// beside its siblings and the owner, each with an OpenMP team of its own;
// the runtime's long default spin would take the cores the others' fits
// wait for, and sleeping at once makes each of a fit's many short regions a
// futex sleep and wake. See system/openmp_wait.h.
std::vector<std::string> worker_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  if (std::optional<std::string> wait = system::openmp_wait_entry()) out.push_back(std::move(*wait));
  return out;
}

namespace {

struct ProgramSetting {
  std::mutex mutex;
  std::filesystem::path program;
};

ProgramSetting& program_setting() {
  static ProgramSetting s;
  return s;
}

[[noreturn]] void raise_spawn(std::string_view what, int err) {
  throw OSError(fmt::format(fmt::runtime(messages::kSpawnFailed), what, std::strerror(err)));
}

// Threads that start workers. They are made on first use and never end
// (see launcher.h), so the object is never destroyed: at exit the threads
// are still waiting on it.
class SpawnThreads {
 public:
  static SpawnThreads& instance() {
    static SpawnThreads& s = *std::make_unique<SpawnThreads>().release();
    return s;
  }

  // Runs `jobs` side by side, the calling thread taking none of them (all
  // of them when no thread can be made).
  void run_all(std::vector<std::function<void()>>& jobs) {
    std::unique_lock lock(mutex_);
    const std::size_t wanted = std::min(jobs.size(), kMaxThreads);
    while (threads_ < wanted) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error&) {
        break;
      }
      ++threads_;
    }
    if (threads_ == 0) {
      lock.unlock();
      for (auto& job : jobs) job();
      return;
    }
    std::size_t left = jobs.size();
    for (auto& job : jobs) {
      queue_.push_back([&job, &left, this] {
        job();
        std::lock_guard done_lock(mutex_);
        if (--left == 0) done_.notify_all();
      });
    }
    ready_.notify_all();
    done_.wait(lock, [&left] { return left == 0; });
  }

 private:
  static constexpr std::size_t kMaxThreads = 8;

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return !queue_.empty(); });
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
};

void end_now(SpawnedWorker& w) {
  w.fd.reset();
  ::kill(w.pid, SIGKILL);
  int status = 0;
  while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void set_worker_program(std::filesystem::path program) {
  auto& s = program_setting();
  std::lock_guard lock(s.mutex);
  s.program = std::move(program);
}

std::filesystem::path worker_program() {
  auto& s = program_setting();
  std::lock_guard lock(s.mutex);
  if (!s.program.empty()) return s.program;
  if (const char* env = std::getenv("VENNEL_WORKER_PROGRAM"); env != nullptr && *env != '\0') return env;
  // A program that never named one (a test binary, an embedding host) uses
  // the `vennel` program beside it: running itself could start a process
  // that does not know worker mode.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / "vennel";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  throw OSError(std::string(messages::kNoWorkerProgram));
}

WorkerLauncher::WorkerLauncher(std::filesystem::path program, std::string command)
    : program_(std::move(program)), command_(std::move(command)) {}

SpawnedWorker WorkerLauncher::launch(const std::string& bootstrap_payload) const {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) raise_spawn("socketpair", errno);
  UniqueFd ours(fds[0]);
  UniqueFd theirs(fds[1]);
  // dup2 onto the same number would keep close-on-exec set.
  if (theirs.get() == kWorkerFd) {
    const int moved = ::fcntl(theirs.get(), F_DUPFD_CLOEXEC, kWorkerFd + 1);
    if (moved < 0) raise_spawn("fcntl", errno);
    theirs.reset(moved);
  }

  system::SpawnSetup setup;
  int rc = posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), kWorkerFd);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, kWorkerFd + 1);
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD, SIGHUP})
    sigaddset(&defaults, sig);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) raise_spawn("posix_spawn set-up", rc);

  const std::string program = program_.string();
  const std::string fd_text = std::to_string(kWorkerFd);
  std::array<char*, 5> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(command_.c_str()),
                               const_cast<char*>("--fd"), const_cast<char*>(fd_text.c_str()), nullptr};
  std::vector<std::string> env_texts = worker_environment();
  std::vector<char*> envp;
  envp.reserve(env_texts.size() + 1);
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) raise_spawn(program, rc);
  theirs.reset();

  SpawnedWorker worker;
  worker.pid = pid;
  worker.fd = std::move(ours);
  try {
    send_payload(worker.fd.get(), MessageType::Bootstrap, bootstrap_payload);
  } catch (...) {
    // The child cannot work without its bootstrap: end it rather than leave it.
    end_now(worker);
    throw;
  }
  return worker;
}

std::vector<SpawnedWorker> WorkerLauncher::launch_all(const std::vector<std::string>& bootstraps) const {
  std::vector<SpawnedWorker> out(bootstraps.size());
  std::vector<std::exception_ptr> errors(bootstraps.size());
  std::vector<std::function<void()>> jobs;
  jobs.reserve(bootstraps.size());
  for (std::size_t i = 0; i < bootstraps.size(); ++i) {
    jobs.emplace_back([this, i, &bootstraps, &out, &errors] {
      try {
        out[i] = launch(bootstraps[i]);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    });
  }
  SpawnThreads::instance().run_all(jobs);
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (!errors[i]) continue;
    for (auto& w : out) {
      if (w.pid > 0) end_now(w);
    }
    std::rethrow_exception(errors[i]);
  }
  return out;
}

}  // namespace vennelcore::pools
