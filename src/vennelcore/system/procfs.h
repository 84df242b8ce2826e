#pragma once
// A small reader of the kernel's /proc and /sys text files: the few machine
// facts the log lines and the resource checks print. Every reader has a pure
// parsing half that takes the file's text, so the parsing is tested against
// recorded fixtures, and a live half that reads the real files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::system::procfs {

// Busy and total jiffies of one logical CPU, from one "cpuN" line of /proc/stat.
struct CpuTimes {
  std::uint64_t busy = 0;   // everything but idle and iowait
  std::uint64_t total = 0;  // all fields but guest time (already counted in user)
};

// "MemAvailable" of /proc/meminfo in bytes; nullopt when the line is missing
// (kernels before 3.14) or malformed.
std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo_text);

// The per-CPU lines ("cpu0", "cpu1", ...) of /proc/stat, in file order; the
// aggregate "cpu" line is skipped.
std::vector<CpuTimes> parse_cpu_times(std::string_view stat_text);

// Load in percent of each CPU between two readings of /proc/stat, in the
// order of `now`. A CPU missing from `before` (hot-plugged) or with no ticks
// elapsed reads 0.0. Values are clamped to 0-100.
std::vector<double> cpu_percent_between(const std::vector<CpuTimes>& before,
                                        const std::vector<CpuTimes>& now);

// Distinct "physical id" values of /proc/cpuinfo; 1 when there are none
// (virtual machines and some architectures leave them out).
int count_physical_ids(std::string_view cpuinfo_text);

// Unique set size from /proc/PID/smaps_rollup text: Private_Clean +
// Private_Dirty + Private_Hugetlb, in bytes.
std::optional<std::uint64_t> parse_uss(std::string_view smaps_rollup_text);

// Parent pid from /proc/PID/stat text (the field after the parenthesised name).
std::optional<long> parse_ppid(std::string_view stat_text);

// The fourth field of a /proc/loadavg line ("0.52 0.41 0.30 3/812 1234"):
// the threads runnable at that moment, the reader among them, and every
// thread of the host; nullopt when the line has no such field.
struct LoadavgThreads {
  std::uint64_t running = 0;
  std::uint64_t total = 0;
};
std::optional<LoadavgThreads> parse_loadavg_threads(std::string_view loadavg_text);

// Live readings.

// How a per-process reading failed.
enum class ProcError { None, AccessDenied, NoSuchProcess, Other };

// Unique set size of `pid` in bytes; 0 and the failure's kind when it cannot be read.
std::uint64_t uss_bytes(long pid, ProcError& error);

// Parent pid of `pid`; nullopt with the failure's kind.
std::optional<long> parent_pid(long pid, ProcError& error);

// Memory available to new work without swapping, in bytes; 0 when unreadable.
std::uint64_t mem_available();

// The host's threads now, from /proc/loadavg; nullopt when it cannot be read.
std::optional<LoadavgThreads> loadavg_threads();

// Per-CPU load in percent since the previous call in this process (since boot
// on the first call), one entry per logical CPU. Thread-safe.
std::vector<double> cpu_percent_per_cpu();

// Bytes available to unprivileged users on the file system holding `dir`;
// 0 when it cannot be measured.
std::uint64_t disk_free_bytes(const std::filesystem::path& dir);

// The CPU socket count: the smaller of the distinct physical package ids and
// the NUMA node count, each 1 when unknown. Read once and kept.
int cpu_sockets();

// Reads a whole (small, possibly unseekable) file; nullopt when it cannot be read.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Per-process readings for process control: identity (start time), owner,
// caught signals, CPU times and the process table.

// Fields of /proc/PID/stat that process control uses. `starttime` (clock
// ticks after boot) together with the pid names one process for its whole
// life: a pid that is reused gets a later start time.
struct PidStat {
  long pid = 0;
  std::string comm;  // the short name, up to 15 bytes
  char state = '?';  // R, S, D, Z, T, ...
  long ppid = 0;
  std::uint64_t utime = 0;  // clock ticks in user mode
  std::uint64_t stime = 0;  // clock ticks in kernel mode
  std::uint64_t starttime = 0;
};
std::optional<PidStat> parse_pid_stat(std::string_view stat_text);

// Fields of /proc/PID/status: the real user id and the caught-signal mask.
struct PidStatus {
  long uid = -1;
  std::uint64_t sig_caught = 0;  // bit n-1 set: signal n has a handler
};
std::optional<PidStatus> parse_pid_status(std::string_view status_text);

// Live per-process readings; nullopt with the failure's kind.
std::optional<PidStat> pid_stat(long pid, ProcError& error);
std::optional<PidStatus> pid_status(long pid, ProcError& error);
// The arguments of /proc/PID/cmdline (empty for kernel threads and zombies).
std::optional<std::vector<std::string>> pid_cmdline(long pid, ProcError& error);

// Open file descriptors of `pid` (the entries of /proc/PID/fd).
std::optional<std::size_t> pid_open_fds(long pid, ProcError& error);

// The ids of every process in /proc, ascending.
std::vector<long> list_pids();

// Clock ticks per second of the stat times.
long clock_ticks_per_second();

}  // namespace vennelcore::system::procfs
