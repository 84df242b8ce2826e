#include "vennelcore/system/proctitle.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "vennelcore/system/procfs.h"
#include "vennelcore/system/title_hold.h"

extern char** environ;

namespace vennelcore::system {

namespace {

constexpr std::size_t kCommBytes = 15;

struct TitleArea {
  std::mutex mutex;
  char* begin = nullptr;
  std::size_t size = 0;
  bool claimed = false;
  std::optional<std::string> current;
  // Heap copies of what used to live in the area; they stay for the life
  // of the process because environ and argv point into them.
  std::vector<std::unique_ptr<char[]>> kept_strings;
  std::vector<char*> new_environ;
};

std::mutex g_observer_mutex;
std::function<void(const std::string&)> g_observer;

// Never destroyed: environ points into it until the process is gone, and
// libraries read the environment from their own exit handlers.
TitleArea& area() {
  static TitleArea& a = *new TitleArea;
  return a;
}

char* keep_copy(TitleArea& a, const char* s) {
  const std::size_t n = std::strlen(s) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), s, n);
  char* raw = copy.get();
  a.kept_strings.push_back(std::move(copy));
  return raw;
}

// The end of the block that the environment strings following `end` form
// with it (at start-up they lie right behind the argument strings).
char* environment_end(char* end) {
  for (std::size_t i = 0; environ && environ[i]; ++i) {
    if (environ[i] == end + 1 || environ[i] == end) end = environ[i] + std::strlen(environ[i]);
  }
  return end;
}

// The end of the contiguous argument strings of `argv`.
char* arguments_end(int argc, char** argv) {
  char* end = argv[0] + std::strlen(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != end + 1) break;
    end = argv[i] + std::strlen(argv[i]);
  }
  return end;
}

// The argument area as the kernel records it: [arg_start, arg_end) from
// /proc/self/stat (fields 48 and 49 of the whole line).
std::optional<std::pair<char*, char*>> arguments_from_proc() {
  const std::optional<std::string> stat = system::procfs::read_text_file("/proc/self/stat");
  if (!stat) return std::nullopt;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 > stat->size()) return std::nullopt;
  std::istringstream rest(stat->substr(close + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  constexpr std::size_t kArgStart = 48 - 3, kArgEnd = 49 - 3;
  if (fields.size() <= kArgEnd) return std::nullopt;
  char* begin = reinterpret_cast<char*>(std::stoull(fields[kArgStart]));
  char* end = reinterpret_cast<char*>(std::stoull(fields[kArgEnd]));
  if (begin == nullptr || end <= begin) return std::nullopt;
  return std::pair{begin, end};
}

// Moves the environment strings to the heap and repoints environ; returns
// the end of the block the strings behind `end` formed with it.
char* relocate_environment(TitleArea& a, char* end) {
  end = environment_end(end);
  std::size_t count = 0;
  while (environ && environ[count]) ++count;
  a.new_environ.clear();
  for (std::size_t i = 0; i < count; ++i) a.new_environ.push_back(keep_copy(a, environ[i]));
  a.new_environ.push_back(nullptr);
  environ = a.new_environ.data();
  return end;
}

void claim(TitleArea& a, char* begin, char* end) {
  end = relocate_environment(a, end);
  a.begin = begin;
  a.size = static_cast<std::size_t>(end - begin);  // the last NUL stays
  a.claimed = true;
}

// What this thread knows of its own name, as set_proctitle last left it, so
// that a title whose first bytes name the thread as it is named already
// costs no system call. Forgotten in a forked child (its one thread is
// another thread), and, on the main thread, whenever another thread has
// written the process name (the main thread's name) since.
std::atomic<unsigned> g_fork_epoch{1};
std::atomic<unsigned> g_main_name_writes{0};
struct ThreadName {
  unsigned epoch = 0;
  bool main = false;
  bool known = false;
  unsigned main_name_writes = 0;
  std::string comm;
};
thread_local ThreadName t_name;

// The process's name (its main thread's) as set_proctitle last left it, kept
// under the title area's mutex, so that a thread other than the main one
// writes it through /proc only when it changes: a scoring server's threads
// set a title at every transformer call, all under one name. Forgotten in a
// forked child (epoch 0: not known).
struct ProcessName {
  unsigned epoch = 0;
  std::string comm;
};
ProcessName g_process_name;

void note_fork() {
  g_fork_epoch.fetch_add(1);
}

ThreadName& this_thread_name() {
  static const bool registered = [] { return ::pthread_atfork(nullptr, nullptr, note_fork) == 0; }();
  ThreadName& t = t_name;
  const unsigned epoch = g_fork_epoch.load();
  if (!registered || t.epoch != epoch) {
    t.epoch = registered ? epoch : 0;
    t.main = ::gettid() == ::getpid();
    t.known = false;
  }
  if (t.main && t.known && t.main_name_writes != g_main_name_writes.load()) t.known = false;
  return t;
}

void write_area(TitleArea& a, std::string_view title) {
  if (!a.claimed || a.size == 0) return;
  const std::size_t n = std::min(title.size(), a.size);
  std::memcpy(a.begin, title.data(), n);
  std::memset(a.begin + n, 0, a.size + 1 - n);
}

}  // namespace

void init_proctitle(int argc, char** argv) {
  TitleArea& a = area();
  std::lock_guard lock(a.mutex);
  if (a.claimed || argc <= 0 || argv == nullptr || argv[0] == nullptr) return;
  char* begin = argv[0];
  char* end = arguments_end(argc, argv);
  for (int i = 0; i < argc; ++i) argv[i] = keep_copy(a, argv[i]);
  claim(a, begin, end);
}

bool init_proctitle_from_proc() {
  TitleArea& a = area();
  std::lock_guard lock(a.mutex);
  if (a.claimed) return true;
  const auto args = arguments_from_proc();
  if (!args) return false;
  // arg_end points past the last NUL of the arguments.
  claim(a, args->first, args->second - 1);
  return true;
}

std::size_t title_area_bytes(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr) return 0;
  return static_cast<std::size_t>(environment_end(arguments_end(argc, argv)) - argv[0]);
}

std::size_t title_area_bytes_from_proc() {
  const auto args = arguments_from_proc();
  if (!args) return 0;
  return static_cast<std::size_t>(environment_end(args->second - 1) - args->first);
}

std::size_t proctitle_capacity() {
  TitleArea& a = area();
  std::lock_guard lock(a.mutex);
  return a.claimed ? a.size : 0;
}

namespace {

thread_local bool t_title_held = false;

}  // namespace

TitleHeldByCaller::TitleHeldByCaller() : outer_(t_title_held) {
  t_title_held = true;
}

TitleHeldByCaller::~TitleHeldByCaller() {
  t_title_held = outer_;
}

void set_proctitle(std::string_view title) {
  if (t_title_held) return;
  {
    TitleArea& a = area();
    std::lock_guard lock(a.mutex);
    write_area(a, title);
    const std::string comm(title.substr(0, kCommBytes));
    ThreadName& self = this_thread_name();
    // A thread of that name already keeps it: renaming a thread costs many
    // times what asking its name does, and asking costs more than knowing.
    if (!self.known || self.comm != comm) {
      char named[kCommBytes + 1] = {};
      if (::prctl(PR_GET_NAME, named, 0, 0, 0) != 0 || std::strcmp(named, comm.c_str()) != 0)
        ::prctl(PR_SET_NAME, comm.c_str(), 0, 0, 0);
      self.comm = comm;
      self.known = true;
      self.main_name_writes = g_main_name_writes.load();
    }
    // PR_SET_NAME names the calling thread; /proc/PID/comm shows the main
    // thread's name, which a call from another thread sets through /proc.
    const bool process_name_known = self.epoch != 0 && g_process_name.epoch == self.epoch;
    if (self.main) {
      g_process_name = {.epoch = self.epoch, .comm = comm};
    } else if (!process_name_known || g_process_name.comm != comm) {
      g_main_name_writes.fetch_add(1);
      g_process_name.epoch = 0;
      const int fd = ::open("/proc/self/comm", O_WRONLY | O_CLOEXEC);
      if (fd >= 0) {
        const ssize_t w = ::write(fd, comm.data(), comm.size());
        ::close(fd);
        if (w == static_cast<ssize_t>(comm.size())) g_process_name = {.epoch = self.epoch, .comm = comm};
      }
    }
    a.current = std::string(title);
  }
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(g_observer_mutex);
    observer = g_observer;
  }
  if (observer) observer(std::string(title));
}

void set_proctitle_observer(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}

std::string get_proctitle() {
  {
    TitleArea& a = area();
    std::lock_guard lock(a.mutex);
    if (a.current) return *a.current;
  }
  return read_proctitle(::getpid()).value_or("");
}

std::string proctitle_for(const std::optional<std::string>& experiment_id, std::string_view stage) {
  std::string s(stage);
  std::replace(s.begin(), s.end(), ' ', '_');
  return experiment_id ? "vennel-" + *experiment_id + "-" + s : "vennel-" + s;
}

void set_proctitle_in_parent(const std::optional<std::string>& experiment_id, std::string_view stage) {
  set_proctitle(proctitle_for(experiment_id, stage));
}

std::optional<std::string> read_proctitle(long pid) {
  std::optional<std::string> text =
      system::procfs::read_text_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\0') text->pop_back();
  std::replace(text->begin(), text->end(), '\0', ' ');
  return text;
}

}  // namespace vennelcore::system
