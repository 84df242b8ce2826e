#include "vennelcore/logging/reports.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/system/process_memory.h"
#include "vennelcore/system/procfs.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::logging {

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "%g" as C prints it.
std::string g(double v) {
  return fmt::sprintf("%g", v);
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
  // The lines go to the debug print only: with it off, none is written.
  const bool shown = verbose >= 1 && logging_settings()->debug_print;
  const std::string when = shown ? asctime_text(t) : std::string();
  if (shown) print_debug(fmt::format("[{}] [{}] Begin {}", when, title, ::getpid()));
  if (shown && verbose >= 2)
    print_debug(
        fmt::format("[{}] [{}] Begin GB used by self   {}: {}", when, title, ::getpid(), g(mem_self / 1e9)));
  if (shown && verbose >= 3)
    print_debug(fmt::format("[{}] [{}] Begin GB used by parent {}: {}", when, title, ::getppid(),
                            g(mem_parent / 1e9)));
  if (verbose >= 4) system::printusage(Value(fmt::format("[{}]", title)));
  return t;
}

void endreport(std::string_view title, double t, int verbose) {
  std::uint64_t mem_parent = 0, mem_self = 0;
  if (verbose >= 2) std::tie(mem_parent, mem_self) = getuss();
  const bool shown = verbose >= 1 && logging_settings()->debug_print;
  if (shown) print_debug(fmt::format("[{}] [{}] End {}", asctime_text(now_seconds()), title, ::getpid()));
  if (shown && verbose >= 2)
    print_debug(fmt::format("[{}] [{}] End GB used by self   {}: {}", asctime_text(now_seconds()), title,
                            ::getpid(), g(mem_self / 1e9)));
  if (shown && verbose >= 3)
    print_debug(fmt::format("[{}] [{}] End GB used by parent {}: {}", asctime_text(now_seconds()), title,
                            ::getppid(), g(mem_parent / 1e9)));
  const double end = now_seconds();
  if (verbose >= 4) system::printusage(Value(fmt::format("[{}] Duration: {} s", title, g(end - t))));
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
  print_debug(fmt::format("\nLEVEL: {} (pid={}, {})\n", level, self, system::get_proctitle()));
  return level;
}

}  // namespace vennelcore::logging
