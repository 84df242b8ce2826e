/*
 * Builds time-stamped console lines and writes them to a descriptor picked at each call. A line
 * passes from console_line through printflush_unsafe to write_all; printflush wraps that path and
 * turns an OSError into a marker file. Two atomic flags steer the choice between descriptors 1 and
 * 2, and a mutex guards the function that names the marker directory.
 */
#include "vennelcore/system/console.h"
#include "vennelcore/system/console_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::system {

namespace {

std::mutex& marker_mutex() {
  static std::mutex mu;
  return mu;
}

std::function<std::string()>& marker_source() {
  static std::function<std::string()> source;
  return source;
}

std::atomic<bool> g_host_owns_stdout{false};
std::atomic<bool> g_stdout_reserved{false};

std::string marker_directory() {
  std::function<std::string()> source;
  {
    // The source is copied under the lock and called after its release, so a source that itself
    // calls set_marker_directory_source cannot deadlock here.
    std::lock_guard lock(marker_mutex());
    source = marker_source();
  }
  return source ? source() : std::string(".");
}

}  // namespace

int console_fd() {
  // The || binds before the ?:, so either condition gives 2; the variable counts once it is set,
  // even to an empty string.
  return g_host_owns_stdout.load() || std::getenv("STDOUT2STDERR") ? 2 : 1;
}

int bare_output_fd() {
  return g_host_owns_stdout.load() || g_stdout_reserved.load() ? 2 : 1;
}

void set_standard_output_reserved(bool reserved) {
  g_stdout_reserved = reserved;
}

void keep_standard_output_for_the_host() {
  // Text already buffered leaves through the old buffer; after the swap it would no longer be
  // reached through cout.
  std::cout.flush();
  std::cout.rdbuf(std::cerr.rdbuf());
  g_host_owns_stdout = true;
}

void set_marker_directory_source(std::function<std::string()> source) {
  std::lock_guard lock(marker_mutex());
  marker_source() = std::move(source);
}

std::string format_log_time(double seconds) {
  // Floor, not a cast, keeps the fraction non-negative before the epoch too: -0.25 gives second -1
  // and 750 ms.
  double whole = std::floor(seconds);
  auto t = static_cast<std::time_t>(whole);
  int ms = static_cast<int>((seconds - whole) * 1000.0);
  if (ms > 999) ms = 999;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return fmt::format("{},{:03d}", buf, ms);
}

void write_all(int fd, std::string_view data) {
  if (fd == 1 || fd == 2) {
    std::cout.flush();
    std::clog.flush();
    std::fflush(stdout);
    std::fflush(stderr);
  }
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      raise<OSError>("[Errno {}] {}", errno, std::strerror(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string console_line(const Items& items, std::string_view desc) {
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return fmt::format("{} C:   D:      M:        {:<5} {:<7}: {}", format_log_time(now), ::getpid(), desc,
                     py_repr(Value::tuple(items)));
}

void printflush_unsafe(const Items& items, const ConsoleOptions& options) {
  if (items.empty()) return;
  if (items.size() == 1 && items[0].is_list() && items[0].as_list().empty()) return;
  int fd = options.fd ? *options.fd : console_fd();
  std::string text = console_line(items, options.desc);
  text += options.end;
  // One write, so that lines of concurrent writers do not split.
  write_all(fd, text);
}

void touch_marker(std::string_view name) {
  try {
    std::filesystem::path p = std::filesystem::path(marker_directory()) / std::string(name);
    // Without O_TRUNC an existing marker keeps its contents; only its times are renewed.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ::futimens(fd, nullptr);
    ::close(fd);
  } catch (...) {
  }
}

void printflush(const Items& items, std::string_view desc, std::optional<int> fd, std::string_view end) {
  try {
    // Only OSError is absorbed; any other exception, say from building the line, still reaches the
    // caller.
    printflush_unsafe(items, ConsoleOptions{std::string(desc), fd, std::string(end)});
  } catch (const OSError&) {
    touch_marker("BADPRINTFLUSH");
  }
}

}  // namespace vennelcore::system
