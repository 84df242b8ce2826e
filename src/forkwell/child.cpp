#include "forkwell/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "forkwell/messages.h"

namespace forkwell {

namespace {

// A line with its line break may take this many bytes.
constexpr std::size_t kLineLimit = 65536;
// How long an ended child's output may stay open (a grandchild holding it)
// before its queries are failed anyway.
constexpr auto kOutputDrain = std::chrono::seconds(2);

std::string errno_text(int e) {
  return std::strerror(e);
}

std::string end_status(int status) {
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    return code == 0 ? std::string() : fmt::format("exit status {}", code);
  }
  if (WIFSIGNALED(status)) {
    std::string name = ::strsignal(WTERMSIG(status));
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return "signal: " + name;
  }
  return fmt::format("wait status {}", status);
}

bool write_all(int fd, const std::string& data, int& error) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

}  // namespace

Child::Child(Command command) : command_(std::move(command)), last_used_(Clock::now()) {}

Child::~Child() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::shared_ptr<Child> Child::spawn(const Command& command, OnExit on_exit) {
  const std::string listed = command_text(command);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0)
    throw std::runtime_error(fmt::format(fmt::runtime(msg::kStdinFailed), listed, errno_text(errno)));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error(fmt::format(fmt::runtime(msg::kStdoutFailed), listed, errno_text(e)));
  }

  SpawnSetup s;
  posix_spawn_file_actions_adddup2(&s.actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&s.actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  // A process group of its own: a terminal's interrupt reaches the service,
  // which then stops its children itself.
  posix_spawnattr_setpgroup(&s.attr, 0);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::shared_ptr<Child> child(new Child(command));
  const int rc = command.empty()
                     ? EINVAL
                     : ::posix_spawn(&child->pid_, argv[0], &s.actions, &s.attr, argv.data(), environ);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    throw std::runtime_error(fmt::format(fmt::runtime(msg::kStartFailed), listed, errno_text(rc)));
  }
  child->stdin_fd_ = in[1];
  child->stdout_fd_ = out[0];
  child->on_exit_ = std::move(on_exit);
  std::thread([self = child] { self->read_output(); }).detach();
  std::thread([self = child] { self->wait_for_end(); }).detach();
  return child;
}

void Child::fail_pending(const std::string& why) {
  const std::lock_guard lock(m_);
  if (!broken_) broken_ = why;
  cv_.notify_all();
}

void Child::read_output() {
  std::string line, answer;
  char buf[4096];
  const auto lost = [&](const std::string& why, bool kill) {
    fail_pending(why);
    if (kill) {
      log_line({command_text(command_), msg::kFramingLost});
      signal(SIGKILL);
    }
    const std::lock_guard lock(m_);
    output_done_ = true;
    cv_.notify_all();
  };
  // The answers one read completes reach the queue together, so a second
  // answer that came with the first is seen as unasked by the next query,
  // not taken for that query's own.
  std::vector<std::string> complete;
  const auto deliver = [&] {
    if (complete.empty()) return;
    const std::lock_guard lock(m_);
    for (std::string& a : complete) {
      if (owed_to_dropped_ > 0) {
        --owed_to_dropped_;
      } else {
        answers_.push_back(std::move(a));
      }
    }
    complete.clear();
    cv_.notify_all();
  };
  for (;;) {
    const ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lost(fmt::format(fmt::runtime(msg::kReadFailed), errno_text(errno)), true);
    if (n == 0) {
      fail_pending(std::string(msg::kOutputClosed));
      return lost(std::string(msg::kOutputClosed), !ends_after_output());
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c != '\n') {
        line += c;
        if (line.size() + 1 > kLineLimit) {
          deliver();
          return lost(std::string(msg::kLineTooLong), true);
        }
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) {
        answer += line;
        line.clear();
        continue;
      }
      complete.push_back(std::move(answer));
      answer.clear();
    }
    deliver();
  }
}


void Child::wait_for_end() {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    // From here on the pid may be reused once reaped: no signal goes to it.
    const std::lock_guard lock(m_);
    reaped_ = true;
    cv_.notify_all();
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string text = end_status(status);
  {
    // Answers the child wrote before it ended still reach their queries.
    std::unique_lock lock(m_);
    cv_.wait_for(lock, kOutputDrain, [&] { return output_done_; });
    if (!broken_) broken_ = fmt::format("it ended ({})", text.empty() ? std::string("status 0") : text);
    ended_ = true;
    cv_.notify_all();
  }
  if (on_exit_) on_exit_(shared_from_this(), text);
}

Answer Child::query(const std::string& input, Clock::time_point deadline, std::size_t max_waiting) {
  std::unique_lock lock(m_);
  if (broken_) return {.error = fmt::format(fmt::runtime(msg::kChildEnded), *broken_)};
  if (waiting_ >= max_waiting) return {.error = fmt::format(fmt::runtime(msg::kTooManyWaiting), waiting_)};
  // Queries reach the child one at a time.
  ++waiting_;
  const bool free = cv_.wait_until(lock, deadline, [&] { return !in_query_ || broken_; });
  --waiting_;
  if (!free) return {.timed_out = true};
  if (broken_) return {.error = fmt::format(fmt::runtime(msg::kChildEnded), *broken_)};
  if (!answers_.empty()) {
    // An answer nobody asked for: every later answer would go to the query
    // after its own. The child cannot be trusted to pair any more.
    broken_ = std::string(msg::kAnsweredUnasked);
    cv_.notify_all();
    lock.unlock();
    log_line({command_text(command_), msg::kFramingLost});
    signal(SIGKILL);
    return {.error = fmt::format(fmt::runtime(msg::kChildEnded), msg::kAnsweredUnasked)};
  }
  in_query_ = true;
  lock.unlock();

  int error = 0;
  const bool written = write_all(stdin_fd_, input + "\n", error);
  lock.lock();
  const auto done = [&] {
    in_query_ = false;
    last_used_ = Clock::now();
    cv_.notify_all();
  };
  if (!written) {
    done();
    return {.error = fmt::format(fmt::runtime(msg::kWriteFailed), errno_text(error))};
  }
  cv_.wait_until(lock, deadline, [&] { return !answers_.empty() || broken_; });
  if (!answers_.empty()) {
    Answer a{.output = std::move(answers_.front())};
    answers_.pop_front();
    done();
    return a;
  }
  if (broken_) {
    done();
    return {.error = fmt::format(fmt::runtime(msg::kChildEnded), *broken_)};
  }
  // The answer still belongs to this query: it is read and dropped when it
  // comes, so the next query gets its own.
  ++owed_to_dropped_;
  in_query_ = false;
  last_used_ = Clock::now();
  cv_.notify_all();
  return {.timed_out = true};
}

bool Child::wait_unused(Clock::time_point deadline) {
  std::unique_lock lock(m_);
  return cv_.wait_until(lock, deadline, [&] { return !in_query_; });
}

bool Child::idle_for(Clock::duration idle, Clock::time_point now) const {
  const std::lock_guard lock(m_);
  return !in_query_ && waiting_ == 0 && owed_to_dropped_ == 0 && now - last_used_ > idle;
}

bool Child::wait_ended(Clock::time_point deadline) {
  std::unique_lock lock(m_);
  return cv_.wait_until(lock, deadline, [&] { return ended_; });
}

void Child::signal(int sig) {
  const std::lock_guard lock(m_);
  if (!reaped_) ::kill(pid_, sig);
}

void Child::stop() {
  const std::lock_guard lock(m_);
  stopping_ = true;
  cv_.notify_all();
  if (!reaped_) ::kill(pid_, SIGTERM);
}

// A process's output closes as it ends, most often just before its waiter
// sees the end: only output closed by a child that goes on running, unasked,
// means the framing is lost.
bool Child::ends_after_output() {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, kOutputDrain, [&] { return reaped_ || stopping_; });
}

}  // namespace forkwell
