#include "vennelcore/system/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/system/messages.h"

namespace vennelcore::system {

namespace {

std::atomic<int> g_signal{0};

extern "C" void on_interrupt_signal(int sig) {
  int expected = 0;
  if (g_signal.compare_exchange_strong(expected, sig)) return;
  // Asked again while the run winds down: end now.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

}  // namespace

void install_interrupt_handlers() {
  for (int sig : {SIGINT, SIGTERM}) {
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
