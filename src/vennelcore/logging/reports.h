#pragma once
// Begin and end marks of a task on the console (through print_debug, so only
// while `debug_print` is on), with memory figures as the verbosity asks, and
// the process's distance from the experiment's top process.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vennelcore::logging {

// Verbosity: 1 begin/end line, 2 adds the own unique set size, 3 the
// parent's, 4 the usage and duration lines (to system::printusage). Returns the start
// time (seconds since the epoch) for endreport.
double startreport(std::string_view title, int verbose = 1);
void endreport(std::string_view title, double t, int verbose = 1);

// (mem_parent, mem_self): unique set sizes in bytes, 0 where not measured.
std::pair<std::uint64_t, std::uint64_t> getuss();

// 0 when this process is the top process, 1 when its parent is, up to 9
// generations; 10 when not found among them. Prints the level for 0, 1, 10.
int show_process_level(std::optional<long> top_pid = std::nullopt);

// C's asctime layout without its line end ("Thu Dec 19 02:07:00 2024"), in
// English whatever the locale.
std::string asctime_text(double seconds_since_epoch);

}  // namespace vennelcore::logging
