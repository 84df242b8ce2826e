#pragma once
// Machine-wide CPU time counters and one-line kernel settings files.
//
// `get_stat_df` turns /proc/stat into a table with the row "cpu" (all CPUs)
// and one row per CPU, ten columns of clock ticks; the system usage ping
// subtracts two readings and derives the shares of CPU time.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vennelcore::health {

// The integer value of a token ("+5", " 007 "), 0 when it is none.
std::int64_t try_int(std::string_view token);

// Key -> the integers of the rest of its line, in file order; a repeated key
// keeps its last line.
using StatMap = std::vector<std::pair<std::string, std::vector<std::int64_t>>>;
StatMap parse_proc_stat(std::string_view text);
StatMap get_proc_stat(const std::filesystem::path& file = "/proc/stat");

inline constexpr std::array<const char*, 10> kCpuColumns = {
    "user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal", "guest", "guest_nice"};

struct CpuTimeRow {
  std::string label;
  std::array<std::int64_t, 10> values{};
};

// Rows labelled "cpu", "cpu0", ...; empty when the map has no "cpu" row.
struct CpuTimeTable {
  std::vector<CpuTimeRow> rows;
  const CpuTimeRow* row(std::string_view label) const;
  // Element-wise difference, rows matched by label (rows of one side only drop out).
  CpuTimeTable subtract(const CpuTimeTable& other) const;
};
CpuTimeTable stat_table(const StatMap& map);

// User, nice (+ guest_nice), system and wait (iowait, irq, softirq, steal,
// guest) shares in percent of one row of differences, rounded half to even;
// none when no time passed.
struct CpuShares {
  std::int64_t user = 0, nice = 0, system = 0, wait = 0;
  bool operator==(const CpuShares&) const = default;
};
std::optional<CpuShares> cpu_shares(const CpuTimeRow& diff);
CpuTimeTable get_stat_df(const std::filesystem::path& file = "/proc/stat");

// The integers of the last line of a settings file; `fallback` when it
// cannot be read.
std::vector<std::int64_t> read_last_line_ints(const std::filesystem::path& file,
                                              std::vector<std::int64_t> fallback);
std::vector<std::int64_t> get_proc_sem(const std::filesystem::path& file = "/proc/sys/kernel/sem");
std::vector<std::int64_t> get_proc_overcommit(
    const std::filesystem::path& file = "/proc/sys/vm/overcommit_memory");

}  // namespace vennelcore::health
