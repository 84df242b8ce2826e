#pragma once
// Debug console lines gated by the logging settings; the console writer
// itself is system/console.h.

#include <string_view>
#include <utility>

#include "vennelcore/system/console.h"

namespace vennelcore::logging {

using system::console_line;
using system::ConsoleOptions;
using system::Items;
using system::make_items;
using system::print_function;
using system::printflush;
using system::printflush_data;
using system::printflush_debug;
using system::printflush_error;
using system::printflush_exception;
using system::printflush_info;
using system::printflush_pdebug;
using system::printflush_unsafe;
using system::printflush_warning;
using system::touch_marker;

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
// on standard output, also under STDOUT2STDERR (system::bare_output_fd).
void print_splitbyline_debug(std::string_view var);

}  // namespace vennelcore::logging
