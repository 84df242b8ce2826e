#pragma once
// Console lines: the shape of a log line with the resource columns left
// blank, written and flushed at once, to standard output (standard error
// when STDOUT2STDERR is set). Every layer may print them, the configuration
// before logging exists included.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::system {
// "YYYY-MM-DD HH:MM:SS,mmm" in local time (milliseconds truncated).
std::string format_log_time(double seconds_since_epoch);

// Writes all of `data` to `fd`, continuing after partial writes and EINTR.
// Throws OSError on failure.
//
// This is the one path to the console: when `fd` is standard output or
// standard error, whatever the C and C++ standard streams still buffer is
// flushed first, so that text a host program (or a library) printed
// earlier comes out before this.
void write_all(int fd, std::string_view data);

using Items = std::vector<Value>;

template <class... T>
Items make_items(T&&... items) {
  Items v;
  v.reserve(sizeof...(T));
  (v.emplace_back(Value(std::forward<T>(items))), ...);
  return v;
}

struct ConsoleOptions {
  std::string desc = "PDEBUG";
  // Descriptor to write to; none: 1, or 2 under STDOUT2STDERR.
  std::optional<int> fd;
  std::string end = "\n";
};

// The line without `end`: time stamp, "C:   D:      M:        %-5d %-7s:"
// with the pid and tag, then the repr of the items as one tuple ("('done',)").
std::string console_line(const Items& items, std::string_view desc);

// Writes the line and `end` (one write) unless there are no items or a single
// empty list. Throws OSError when the descriptor fails.
void printflush_unsafe(const Items& items, const ConsoleOptions& options = {});

// As printflush_unsafe (default tag "DEBUG"), but an operating-system failure
// of the console is not raised: it touches the marker "BADPRINTFLUSH" in the
// data directory and the line is lost.
void printflush(const Items& items, std::string_view desc = "DEBUG", std::optional<int> fd = std::nullopt,
                std::string_view end = "\n");

template <class... T>
void printflush_pdebug(T&&... items) {
  printflush(make_items(std::forward<T>(items)...), "PDEBUG");
}
template <class... T>
void printflush_debug(T&&... items) {
  printflush(make_items(std::forward<T>(items)...), "DEBUG");
}
template <class... T>
void printflush_info(T&&... items) {
  printflush(make_items(std::forward<T>(items)...), "INFO");
}
template <class... T>
void printflush_error(T&&... items) {
  printflush(make_items(std::forward<T>(items)...), "ERROR");
}
template <class... T>
void printflush_exception(T&&... items) {
  printflush(make_items(std::forward<T>(items)...), "EXCEPTION");
}
template <class... T>
void printflush_warning(T&&... items) {
  printflush(make_items(std::forward<T>(items)...), "WARNING");
}
template <class... T>
void printflush_data(T&&... items) {
  printflush(make_items(std::forward<T>(items)...), "DATA");
}

// Calls `printfunc` once per item, a list standing for its elements and a
// list inside it for its own (two levels; deeper lists go whole).
template <class F>
void print_function(F&& printfunc, const Items& items) {
  for (const Value& v : items) {
    if (!v.is_list()) {
      printfunc(v);
      continue;
    }
    for (const Value& e : v.as_list()) {
      if (!e.is_list()) {
        printfunc(e);
        continue;
      }
      for (const Value& d : e.as_list()) printfunc(d);
    }
  }
}

// Creates the empty file `name` in the data directory, or renews its times;
// failures are ignored. Marks console and funnel failures.
void touch_marker(std::string_view name);

// Where `touch_marker` puts its files: the logging settings' data directory,
// installed by the logging facility; "." until then.
void set_marker_directory_source(std::function<std::string()> source);

}  // namespace vennelcore::system
