/*
 * Prints debug output to the console, with each function returning at once unless its flag in the
 * logging settings is on.
 */
#include "vennelcore/logging/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/system/console_fd.h"

namespace vennelcore::logging {

void print_debug_items(const Items& items) {
  if (!logging_settings()->debug_print) return;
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
  // The piece after the last line feed is printed even when empty, so "a\nb\n" gives the lines
  // "a", "b" and an empty one, and an empty `var` gives one empty line.
  while (true) {
    auto nl = var.find('\n', pos);
    out.append(var.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    out += '\n';
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  write_all(system::bare_output_fd(), out);
}

}  // namespace vennelcore::logging
