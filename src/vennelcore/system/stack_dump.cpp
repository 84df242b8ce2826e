#include "vennelcore/system/stack_dump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vennelcore::system {

namespace {

constexpr int kMaxFrames = 128;
// How long the initiating thread waits for one other thread's stack.
constexpr long kWaitStepNs = 1'000'000;  // 1 ms
constexpr int kWaitSteps = 500;
constexpr int kAskMarker = 0x56535444;

std::atomic<int> g_fd{2};
std::atomic<bool> g_armed{false};
// The thread that runs a dump (0: none), and the thread asked to write its
// stack now (0: none).
std::atomic<long> g_initiator{0};
std::atomic<long> g_asked{0};
// A dump was asked for while one ran.
std::atomic<bool> g_again{false};

long current_tid() {
  return static_cast<long>(::syscall(SYS_gettid));
}

void write_all(int fd, const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void write_str(int fd, const char* s) {
  write_all(fd, s, std::strlen(s));
}

void write_decimal(int fd, long v) {
  char buf[24];
  int i = sizeof(buf);
  const bool neg = v < 0;
  unsigned long u = neg ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && i > 1);
  if (neg) buf[--i] = '-';
  write_all(fd, buf + i, sizeof(buf) - static_cast<std::size_t>(i));
}

void dump_own_stack(int fd, long tid, bool current) {
  write_str(fd, current ? "Current thread " : "Thread ");
  write_decimal(fd, tid);
  write_str(fd, " (most recent call first):\n");
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, kMaxFrames);
  // Frame 0 is this function and frame 1 the handler: start at the frame
  // the signal interrupted.
  constexpr int kSkip = 2;
  if (n > kSkip) ::backtrace_symbols_fd(frames + kSkip, n - kSkip, fd);
  write_str(fd, "\n");
}

void sleep_step() {
  struct timespec ts {
    0, kWaitStepNs
  };
  ::nanosleep(&ts, nullptr);
}

// Thread ids of this process, from /proc/self/task, read with getdents64.
struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

template <class F>
void for_each_thread(F&& f) {
  const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buf[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buf, sizeof(buf));
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + off);
      long tid = 0;
      bool numeric = d->d_name[0] != '\0';
      for (const char* c = d->d_name; *c; ++c) {
        if (*c < '0' || *c > '9') {
          numeric = false;
          break;
        }
        tid = tid * 10 + (*c - '0');
      }
      if (numeric) f(tid);
      off += d->d_reclen;
    }
  }
  ::close(dir);
}

// Asks thread `tid` for its stack: SIGUSR1 carrying our marker, which tells
// the request apart from a SIGUSR1 that asks for a dump (kill, raise).
bool ask_thread(pid_t pid, long tid) {
  siginfo_t si;
  std::memset(&si, 0, sizeof(si));
  si.si_signo = SIGUSR1;
  si.si_code = SI_QUEUE;
  si.si_pid = pid;
  si.si_uid = ::getuid();
  si.si_value.sival_int = kAskMarker;
  return ::syscall(SYS_rt_tgsigqueueinfo, pid, tid, SIGUSR1, &si) == 0;
}

bool is_our_ask(const siginfo_t* info) {
  return info != nullptr && info->si_code == SI_QUEUE && info->si_pid == ::getpid() &&
         info->si_value.sival_int == kAskMarker;
}

// Writes the stacks of every thread of the process: this one first, then
// each other thread in turn, asked with a thread-directed SIGUSR1.
void dump_all_threads(int fd, long self) {
  dump_own_stack(fd, self, true);
  const pid_t pid = ::getpid();
  for_each_thread([&](long tid) {
    if (tid == self) return;
    g_asked.store(tid);
    if (!ask_thread(pid, tid)) {
      g_asked.store(0);
      return;
    }
    for (int i = 0; i < kWaitSteps && g_asked.load() == tid; ++i) sleep_step();
    if (g_asked.load() == tid) {
      write_str(fd, "Thread ");
      write_decimal(fd, tid);
      write_str(fd, " (stack not available: the thread did not answer)\n\n");
      g_asked.store(0);
    }
  });
}

void on_sigusr1(int, siginfo_t* info, void*) {
  const int saved_errno = errno;
  const long self = current_tid();
  const int fd = g_fd.load();
  // Our own request for this thread's stack: answered when it is the one a
  // dump waits for; one that arrives after the wait gave up (the thread had
  // the signal blocked) asks for no dump and is dropped.
  if (is_our_ask(info)) {
    if (g_asked.load() == self && g_initiator.load() != 0 && g_initiator.load() != self) {
      dump_own_stack(fd, self, false);
      g_asked.store(0);
    }
    errno = saved_errno;
    return;
  }
  // A request for a dump. While one runs, the request is noted and served by
  // the running dump once it is through, so two requests give two dumps.
  g_again.store(true);
  for (;;) {
    long expected = 0;
    if (!g_initiator.compare_exchange_strong(expected, self)) break;  // the running dump serves it
    while (g_again.exchange(false)) dump_all_threads(fd, self);
    g_initiator.store(0);
    // A request noted between the last look and the release finds no dump
    // running only if it came after the release, and then serves itself.
    if (!g_again.load()) break;
  }
  errno = saved_errno;
}

}  // namespace

void arm_stack_dump() {
  // The first backtrace() loads the unwinder (which allocates); do it here
  // so the handler never does.
  void* warm[2];
  ::backtrace(warm, 2);
  g_fd.store(STDERR_FILENO);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = on_sigusr1;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  ::sigaction(SIGUSR1, &sa, nullptr);
  g_armed.store(true);
}

bool stack_dump_armed() {
  return g_armed.load();
}

}  // namespace vennelcore::system
