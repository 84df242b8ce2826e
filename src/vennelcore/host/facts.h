#pragma once
// Memory, disk and core facts of the host. Memory figures take the limit of
// the process's memory cgroup into account (a container's limit is what the
// engine may use, not the host's memory). Each reader has a pure parsing
// half, tested on recorded text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/config/config.h"

namespace vennelcore::host {

// Bytes of the file system that holds the data directory.
struct DiskInfo {
  double total_disk = 0;  // f_frsize * f_blocks
  double avail_disk = 0;  // f_frsize * f_bavail
  double limit_disk = 0;  // disk_limit_gb * 2**30
  bool measured = false;  // false: the file system could not be measured (all 0)
  std::string error{};    // why, when not measured
};
// Reads `data_directory` and `disk_limit_gb` from `cfg`; never throws.
DiskInfo diskinfo(const config::Config& cfg);
DiskInfo diskinfo();

// (available, total) memory in bytes, each the smaller of the host's and
// the memory cgroup's figure.
std::pair<std::uint64_t, std::uint64_t> get_vm_available_and_total();
// available <= pct / 100 * total.
bool is_vm_available_pct_total(double pct);

// (MemAvailable, MemTotal) of /proc/meminfo text in bytes; none when either
// line is missing or malformed.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_meminfo(std::string_view text);

// The memory cgroup's limit and current use, in bytes; none when there is
// no limit ("max", or the "unlimited" value of cgroup v1) or no cgroup.
struct CgroupMemory {
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> usage;
};
CgroupMemory cgroup_memory();
// The limit in one cgroup file ("max\n", "9223372036854771712\n", "2147483648\n").
std::optional<std::uint64_t> parse_cgroup_limit(std::string_view text);
// Applies a cgroup reading to host figures.
std::pair<std::uint64_t, std::uint64_t> apply_cgroup(std::pair<std::uint64_t, std::uint64_t> host,
                                                     const CgroupMemory& cg);

// Physical cores of the CPUs in this process's affinity mask: distinct
// (package, core) pairs of sysfs, else the distinct (core, node) pairs of
// `lscpu -p`, capped at the mask's CPU count; none when neither source counts.
std::optional<int> get_physical_cores();
// Distinct (second, fourth) field pairs of `lscpu -p` output, of the lines
// whose CPU (first field) is among the sorted `cpus` when given.
int count_lscpu_cores(std::string_view lscpu_p_output, const std::vector<int>* cpus = nullptr);
// get_physical_cores, run on the first call only: the count fixed at
// start-up for the life of the process.
std::optional<int> physical_cores_count();
// The host's online processors (not the CPUs this process may use: see
// usable_cpu_count in cpu_set.h); 1 when the system cannot tell.
int logical_cpu_count();
// The same, none when the system cannot tell.
std::optional<int> online_cpu_count();
// The host's load average over the last minute (runnable threads); none
// when the system gives none.
std::optional<double> load_average();
// The threads runnable on the host at this moment, the caller among them
// (the running count of /proc/loadavg), and the same of a /proc/loadavg line.
std::optional<int> runnable_threads();
std::optional<int> parse_runnable_threads(std::string_view loadavg);

// The integers on the last line of /proc/sys/vm/overcommit_memory (a token
// that is no whole number reads 0); none when the file cannot be read or
// holds no line.
std::optional<std::vector<long>> get_proc_overcommit();
std::optional<std::vector<long>> parse_overcommit(std::string_view text);

}  // namespace vennelcore::host
