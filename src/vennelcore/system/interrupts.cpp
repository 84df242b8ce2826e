#include "vennelcore/system/interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/system/messages.h"

namespace vennelcore::system {

namespace {

std::atomic<int> g_signal{0};
// The handler's word to the watch: one byte per signal noted.
std::atomic<int> g_wake_fd{-1};
std::atomic<std::int64_t> g_grace_ms{4000};

// The signals that end a run as an interruption: a Ctrl-C, a termination,
// a hang-up (the terminal closed) and a console pipe whose reader went away
// (`| head`, a pager that quit).
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void on_interrupt_signal(int sig) {
  int expected = 0;
  if (g_signal.compare_exchange_strong(expected, sig)) {
    if (const int fd = g_wake_fd.load(); fd >= 0) {
      const int saved = errno;
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
      errno = saved;
    }
    return;
  }
  // Every later line of a run that winds down goes to the same broken
  // pipe: that is no second request to end, and the write fails (EPIPE).
  if (sig == SIGPIPE) return;
  // Asked again while the run winds down: end now.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

struct Fallbacks {
  std::mutex mutex;
  std::uint64_t next_id = 0;
  std::vector<std::pair<std::uint64_t, std::function<void(int)>>> fns;
};

Fallbacks& fallbacks() {
  // Never destroyed: the watch may look at it while the process exits.
  static Fallbacks& f = *std::make_unique<Fallbacks>().release();
  return f;
}

// Runs the fallbacks in force and ends the process by `sig`; returns when
// there are none. The lock is held to the end, so that a fallback dropped
// meanwhile waits rather than tears down what the fallback uses.
void run_fallbacks(int sig) {
  std::unique_lock lock(fallbacks().mutex);
  if (fallbacks().fns.empty()) return;
  auto fns = std::move(fallbacks().fns);
  fallbacks().fns.clear();
  for (auto it = fns.rbegin(); it != fns.rend(); ++it) {
    try {
      it->second(sig);
    } catch (...) {
      // The next one still runs, and the process still ends.
    }
  }
  end_by_signal(sig);
}

// The watch: after each noted signal it waits for the grace period (anew
// when another signal is noted), then, if the signal is still noted, runs
// the fallbacks.
void watch_loop(int fd) {
  // The signals go to the threads that wait on them, whose waits they cut:
  // this one starts with them blocked.
  for (;;) {
    char buf[16];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (;;) {
      struct pollfd p {
        fd, POLLIN, 0
      };
      const int r = ::poll(&p, 1, static_cast<int>(g_grace_ms.load()));
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        // Noted again after being forgotten: the period starts over.
        if (::read(fd, buf, sizeof buf) <= 0) return;
        continue;
      }
      break;
    }
    if (const int sig = interrupt_signal(); sig != 0) run_fallbacks(sig);
  }
}

void start_watch() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The watch's end blocks; the handler's end never may.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
    g_wake_fd.store(fds[1]);
    // Started with the signals blocked, so that none reaches it before it
    // has blocked them itself.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : kInterruptSignals) sigaddset(&block, sig);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    std::thread(watch_loop, fds[0]).detach();
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  });
}

}  // namespace

InterruptFallback::InterruptFallback(std::function<void(int sig)> fn) {
  std::lock_guard lock(fallbacks().mutex);
  id_ = fallbacks().next_id++;
  fallbacks().fns.emplace_back(id_, std::move(fn));
}

InterruptFallback::~InterruptFallback() {
  std::lock_guard lock(fallbacks().mutex);
  auto& fns = fallbacks().fns;
  fns.erase(std::remove_if(fns.begin(), fns.end(), [this](const auto& e) { return e.first == id_; }),
            fns.end());
}

void set_interrupt_grace(std::chrono::milliseconds grace) {
  g_grace_ms.store(std::max<std::int64_t>(0, grace.count()));
}

void install_interrupt_handlers() {
  start_watch();
  for (int sig : kInterruptSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_IGN)
      continue;
    struct sigaction sa {};
    sa.sa_handler = on_interrupt_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a blocking wait returns (EINTR) and looks at once.
    sa.sa_flags = 0;
    ::sigaction(sig, &sa, nullptr);
  }
}

int interrupt_signal() noexcept {
  return g_signal.load(std::memory_order_relaxed);
}

void throw_if_interrupted() {
  if (const int sig = interrupt_signal(); sig != 0) throw Interrupted(interrupt_text(sig));
}

void clear_interrupt() noexcept {
  g_signal.store(0, std::memory_order_relaxed);
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGPIPE:
      return "SIGPIPE";
    default:
      return fmt::format("signal {}", sig);
  }
}

std::string interrupt_text(int sig) {
  return fmt::format(fmt::runtime(system_messages::kInterruptedBy), signal_name(sig));
}

void end_by_signal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace vennelcore::system
