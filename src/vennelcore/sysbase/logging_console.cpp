/*
 * Builds console log lines and writes them straight to a file descriptor. The debug helpers test a
 * settings flag, wrap their arguments in one tuple and go through printflush, which hands over to
 * the throwing writer and turns an OSError into a marker file. The split-by-line helper writes its
 * text directly, without stamp, tag or that error handling.
 */
#include "vennelcore/sysbase/logging_console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/sysbase/logging_core.h"
#include "vennelcore/sysbase/logging_settings.h"

namespace vennelcore::sysbase {

std::string console_line(const Items& items, std::string_view desc) {
  double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return fmt::format("{} C:   D:      M:        {:<5} {:<7}: {}", format_log_time(now), ::getpid(), desc,
                     py_repr(Value::tuple(items)));
}

void printflush_unsafe(const Items& items, const ConsoleOptions& options) {
  if (items.empty()) return;
  if (items.size() == 1 && items[0].is_list() && items[0].as_list().empty()) return;
  // An explicit descriptor wins; otherwise the variable's mere presence selects standard error,
  // whatever its value, and it is looked up again on each call.
  int fd = options.fd ? *options.fd : (std::getenv("STDOUT2STDERR") ? 2 : 1);
  std::string text = console_line(items, options.desc);
  text += options.end;
  // One write, so that lines of concurrent writers do not split.
  write_all(fd, text);
}

void touch_marker(std::string_view name) {
  try {
    std::filesystem::path p = std::filesystem::path(logging_settings()->data_directory) / std::string(name);
    // Without O_TRUNC an existing marker keeps its content; only its times are renewed below.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ::futimens(fd, nullptr);
    ::close(fd);
  } catch (...) {
  }
}

void printflush(const Items& items, std::string_view desc, std::optional<int> fd, std::string_view end) {
  try {
    // Only OSError is absorbed here, so a failure of another type still reaches the caller.
    printflush_unsafe(items, ConsoleOptions{std::string(desc), fd, std::string(end)});
  } catch (const OSError&) {
    touch_marker("BADPRINTFLUSH");
  }
}

void print_debug_items(const Items& items) {
  if (!logging_settings()->debug_print) return;
  // The extra tuple makes the arguments a single item: 1 and 2 print as "((1, 2),)".
  printflush({Value::tuple(items)}, "PDEBUG");
}

void print_debug_server_items(const Items& items) {
  if (!logging_settings()->debug_print_server) return;
  printflush({Value::tuple(items)}, "SDEBUG");
}

void print_splitbyline_debug(std::string_view var) {
  if (!logging_settings()->debug_print) return;
  std::string out;
  std::size_t pos = 0;
  // The piece after the last line feed is written too, so "a\n" gives "a" and an empty line, and
  // an empty text gives one empty line.
  while (true) {
    auto nl = var.find('\n', pos);
    out.append(var.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    out += '\n';
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  write_all(1, out);
}

}  // namespace vennelcore::sysbase
