#pragma once
// Best-effort probes of one process tree (a root and its descendants), read
// from /proc: process count, proportional memory, and the per-process
// counters of the usage line (sockets, bytes read and written, descriptors,
// threads, memory maps). None of them raises; a failing step only makes the
// figures smaller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vennelcore::health {

// 1 for the root plus its descendants; 0 when the root is gone.
std::int64_t get_cpu_procs(std::optional<long> ppid = std::nullopt);

// Sum of the proportional set sizes (bytes) of the root and its descendants.
// The walk ends at the first descendant that ended or cannot be read: the
// sum then holds the root and the descendants listed before it.
std::int64_t get_cpu_mem(std::optional<long> ppid = std::nullopt);

// The largest peak resident size (bytes) that any one process of this
// process's run reached: this process, its live descendants (each one's
// high-water mark), and the descendants already ended and reaped (the
// largest of them, as the kernel keeps it). A tree sample taken every few
// seconds misses a worker that grows and ends between two samples; the
// peaks do not.
std::int64_t run_peak_memory();

// The eight counters, summed over processes, in this order.
struct TreeStats {
  std::int64_t connections = 0;
  std::int64_t read_bytes = 0;
  std::int64_t write_bytes = 0;
  std::int64_t num_fds = 0;
  std::int64_t num_handles = 0;  // a Windows figure: always 0 here
  std::int64_t num_threads = 0;
  std::int64_t num_memory_maps = 0;
  std::int64_t num_open_files = 0;  // never added to
  bool operator==(const TreeStats&) const = default;
};

// Adds the figures of `pid` to `stats`; each figure that cannot be read is left out.
void get_psutil_stats(long pid, TreeStats& stats);

// The counters summed over `ppid` (none: this process) and its descendants.
TreeStats get_sys_info_more(std::optional<long> ppid = std::nullopt);

// Open files of the user, of the experiment's processes, the soft open-file
// limit (0 when unlimited) and the threads of the experiment's processes.
struct SysInfo {
  std::int64_t open_count_user = 0;
  std::int64_t open_count_experiment = 0;
  std::int64_t limit_count = 0;
  std::int64_t thread_count = 0;
};
SysInfo get_sys_info(const std::string& experiment_id);

}  // namespace vennelcore::health
