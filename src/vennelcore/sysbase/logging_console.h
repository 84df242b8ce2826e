#pragma once
// Console lines: the shape of a log line with the resource columns left
// blank, written and flushed at once, to standard output (standard error
// when STDOUT2STDERR is set).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::sysbase {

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

// With `debug_print` on: one "PDEBUG" line whose single item is the tuple of
// the arguments.
void print_debug_items(const Items& items);
template <class... T>
void print_debug(T&&... items) {
  print_debug_items(make_items(std::forward<T>(items)...));
}

// The same gated by `debug_print_server`, tagged "SDEBUG".
void print_debug_server_items(const Items& items);
template <class... T>
void print_debug_server(T&&... items) {
  print_debug_server_items(make_items(std::forward<T>(items)...));
}

// With `debug_print` on: each piece of `var` cut at line feeds as a bare line
// on standard output.
void print_splitbyline_debug(std::string_view var);

// Creates the empty file `name` in the data directory, or renews its times;
// failures are ignored. Marks console and funnel failures.
void touch_marker(std::string_view name);

}  // namespace vennelcore::sysbase
