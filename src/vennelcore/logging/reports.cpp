#include "vennelcore/logging/reports.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/system/procfs.h"

namespace vennelcore::logging {

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "%g" as C prints it.
std::string g(double v) {
  return fmt::sprintf("%g", v);
}

struct TitleStore {
  std::mutex mu;
  std::string title;
  bool loaded = false;
  std::function<std::string()> get;
  std::function<void(const std::string&)> set;
};
TitleStore& titles() {
  static TitleStore t;
  return t;
}

}  // namespace

std::string asctime_text(double seconds) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto t = static_cast<std::time_t>(std::floor(seconds));
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{} {} {:>2} {:02}:{:02}:{:02} {}", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

std::string getproctitle() {
  auto& t = titles();
  std::unique_lock lock(t.mu);
  if (t.get) {
    auto get = t.get;
    lock.unlock();
    return get();
  }
  if (!t.loaded) {
    // The command line, its arguments joined by blanks, as a title reads.
    std::string cmd = system::procfs::read_text_file("/proc/self/cmdline").value_or("");
    while (!cmd.empty() && cmd.back() == '\0') cmd.pop_back();
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    t.title = cmd;
    t.loaded = true;
  }
  return t.title;
}

void setproctitle(const std::string& title) {
  auto& t = titles();
  std::unique_lock lock(t.mu);
  if (t.set) {
    auto set = t.set;
    lock.unlock();
    set(title);
    return;
  }
  t.title = title;
  t.loaded = true;
  ::prctl(PR_SET_NAME, title.c_str(), 0, 0, 0);
}

void set_proctitle_functions(std::function<std::string()> get, std::function<void(const std::string&)> set) {
  auto& t = titles();
  std::lock_guard lock(t.mu);
  t.get = std::move(get);
  t.set = std::move(set);
}

void printusage(std::string_view label) {
  if (!std::getenv("TRACKMEMORY")) return;
  std::uint64_t vm = 0, rss = 0;
  if (auto statm = system::procfs::read_text_file("/proc/self/statm")) {
    unsigned long long pages_vm = 0, pages_rss = 0;
    if (std::sscanf(statm->c_str(), "%llu %llu", &pages_vm, &pages_rss) == 2) {
      long page = ::sysconf(_SC_PAGESIZE);
      vm = pages_vm * static_cast<std::uint64_t>(page);
      rss = pages_rss * static_cast<std::uint64_t>(page);
    }
  }
  std::string line =
      fmt::format("{} memoryusage={} GB  residentusage={} GB", label, g(vm / 1e9), g(rss / 1e9));
  try {
    write_all(2, line);
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    std::string usage = fmt::format(
        "resource.struct_rusage(ru_utime={}, ru_stime={}, ru_maxrss={}, ru_ixrss={}, ru_idrss={}, ru_isrss={}, ru_minflt={}, ru_majflt={}, ru_nswap={}, ru_inblock={}, ru_oublock={}, ru_msgsnd={}, ru_msgrcv={}, ru_nsignals={}, ru_nvcsw={}, ru_nivcsw={})\n",
        py_float_repr(ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6),
        py_float_repr(ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6), ru.ru_maxrss, ru.ru_ixrss, ru.ru_idrss,
        ru.ru_isrss, ru.ru_minflt, ru.ru_majflt, ru.ru_nswap, ru.ru_inblock, ru.ru_oublock, ru.ru_msgsnd,
        ru.ru_msgrcv, ru.ru_nsignals, ru.ru_nvcsw, ru.ru_nivcsw);
    write_all(1, usage);
  } catch (const std::exception&) {
  }
}

std::pair<std::uint64_t, std::uint64_t> getuss() {
  std::uint64_t mem_parent = 0, mem_self = 0;
  auto report = [](system::procfs::ProcError err) {
    if (err == system::procfs::ProcError::NoSuchProcess) {
      if (::getppid() == 0)
        printflush_debug("Please launch Docker with --pid=host.");
      else
        printflush_pdebug("Failure of psutil 1");
    } else if (err == system::procfs::ProcError::Other) {
      printflush_pdebug("Failure of psutil 2");
    }
  };
  system::procfs::ProcError err;
  mem_self = system::procfs::uss_bytes(::getpid(), err);
  if (err != system::procfs::ProcError::None) {
    report(err);
    return {0, 0};
  }
  mem_parent = system::procfs::uss_bytes(::getppid(), err);
  if (err != system::procfs::ProcError::None) {
    report(err);
    mem_parent = 0;
  }
  return {mem_parent, mem_self};
}

double startreport(std::string_view title, int verbose) {
  const double t = now_seconds();
  std::uint64_t mem_parent = 0, mem_self = 0;
  if (verbose >= 2) std::tie(mem_parent, mem_self) = getuss();
  const std::string when = asctime_text(t);
  if (verbose >= 1) print_debug(fmt::format("[{}] [{}] Begin {}", when, title, ::getpid()));
  if (verbose >= 2)
    print_debug(
        fmt::format("[{}] [{}] Begin GB used by self   {}: {}", when, title, ::getpid(), g(mem_self / 1e9)));
  if (verbose >= 3)
    print_debug(fmt::format("[{}] [{}] Begin GB used by parent {}: {}", when, title, ::getppid(),
                            g(mem_parent / 1e9)));
  if (verbose >= 4) printusage(fmt::format("[{}]", title));
  return t;
}

void endreport(std::string_view title, double t, int verbose) {
  std::uint64_t mem_parent = 0, mem_self = 0;
  if (verbose >= 2) std::tie(mem_parent, mem_self) = getuss();
  if (verbose >= 1)
    print_debug(fmt::format("[{}] [{}] End {}", asctime_text(now_seconds()), title, ::getpid()));
  if (verbose >= 2)
    print_debug(fmt::format("[{}] [{}] End GB used by self   {}: {}", asctime_text(now_seconds()), title,
                            ::getpid(), g(mem_self / 1e9)));
  if (verbose >= 3)
    print_debug(fmt::format("[{}] [{}] End GB used by parent {}: {}", asctime_text(now_seconds()), title,
                            ::getppid(), g(mem_parent / 1e9)));
  const double end = now_seconds();
  if (verbose >= 4) printusage(fmt::format("[{}] Duration: {} s", title, g(end - t)));
}

int show_process_level(std::optional<long> top_pid) {
  const long top = top_pid ? *top_pid : logging_settings()->top_pid;
  const long self = static_cast<long>(::getpid());
  int level;
  if (self == top) {
    level = 0;
  } else {
    long current = static_cast<long>(::getppid());
    if (current == top) {
      level = 1;
    } else {
      level = 2;
      while (level < 10) {
        system::procfs::ProcError err;
        auto ppid = system::procfs::parent_pid(current, err);
        if (!ppid) return level;  // the walk met a process that is gone
        if (*ppid == top) return level;
        ++level;
        current = *ppid;
      }
    }
  }
  print_debug(fmt::format("\nLEVEL: {} (pid={}, {})\n", level, self, getproctitle()));
  return level;
}

}  // namespace vennelcore::logging
