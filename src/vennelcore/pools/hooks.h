#pragma once
// What the pools use of process control and of GPU allocation, behind one
// table each (signals to process trees are not among them: the pools end
// their workers through process/reap.h, which checks each process's
// identity and ownership first). Process control and the GPU module install their own
// functions at start-up (`set_process_hooks`, `set_gpu_hooks`); until they
// do, small stand-ins of this module serve (read from /proc, signals, the
// settings), so the pools work on their own. A member left empty in the
// table given keeps its stand-in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::pools {

// A title mark for the CPU and GPU probes: a process whose title carries at
// least `relmark_count` more copies of `mark` than the probing process's own
// title counts as busy (1,000,000 percent). `type` is "front" (copies at
// the very front) or "anywhere".
struct ProcessMark {
  std::string mark{};
  std::string type = "front";
  int relmark_count = 1;
};

struct TreeProbe {
  std::vector<long> pids{};
  bool with_children = false;
  double interval = 0.1;
  std::vector<ProcessMark> marks{};
};

struct ProcessHooks {
  // Sum of the CPU percent of the processes (and descendants), measured in
  // one batch over `interval`.
  std::function<double(const TreeProbe&)> cpu_percent;
  // Sum of the GPU utilisation of those of them that use a GPU.
  std::function<double(const TreeProbe&)> gpu_percent;
  // Ask each process (and descendants) for a stack dump (SIGUSR1) / a
  // debugger's thread list; both only act with `hard_asserts` on.
  std::function<void(const std::vector<long>& pids, bool with_children, const logging::LoggerArg& logger)>
      dump_stacks;
  std::function<void(const std::vector<long>& pids, bool with_children, const logging::LoggerArg& logger)>
      dump_gdbs;
  // What the workers of a broken pool left in `dir`: error output and stack
  // files, read (stack files deleted); empty when nothing.
  // `on_gpu_out_of_memory` is called when they show the GPU ran out of
  // memory (the pool then gives back its own GPU slots).
  std::function<std::string(const std::string& dir, const std::function<void()>& on_gpu_out_of_memory)>
      find_exception_if_broken_process_pool;
  // The keyword map of a rerun of the pool task `task` (keyword map
  // `kwargs`) whose worker died under it, or nullopt: the pool is broken.
  // `e_text` says how the worker ended, `report` holds what it left. No
  // stand-in: without it every such death breaks the pool.
  std::function<std::optional<Value>(const std::string& task, const Value& kwargs, const std::string& e_text,
                                     const std::string& report)>
      rerun_after_death;
  // Appends under an exclusive lock, creating the file (mode 0600) and its directory.
  std::function<void(const std::string& path, const std::string& text)> locked_write;
  // (soft, hard) process-count limit, unlimited given as `limit_nproc`.
  std::function<std::pair<std::int64_t, std::int64_t>()> get_nproc_limit;
  // For each text, the processes on the host whose name (`process_name`)
  // contains it; one walk of the process table answers them all.
  std::function<std::vector<std::int64_t>(const std::vector<std::string>& texts)> count_processes_named;
  // An upper bound of every answer of `count_processes_named` that needs no
  // walk of the process table (by default every thread of the host, from
  // /proc/loadavg); nullopt when there is none. A counter set without a
  // bound of its own has none.
  std::function<std::optional<std::int64_t>()> count_bound;
};

struct GpuReleaseRequest {
  std::optional<std::string> experiment_id{};
  std::optional<std::vector<std::int64_t>> gpu_id_list{};
  std::optional<std::vector<long>> pids{};
};

struct GpuHooks {
  std::function<std::int64_t()> get_num_gpus_per_experiment;
  std::function<std::int64_t(const std::optional<std::string>& booster)> get_num_gpus_per_model;
  std::function<std::int64_t()> get_gpu_id;
  std::function<void(const GpuReleaseRequest&)> release_gpus;
};

const ProcessHooks& process_hooks();
void set_process_hooks(ProcessHooks hooks);
const GpuHooks& gpu_hooks();
void set_gpu_hooks(GpuHooks hooks);

// The stand-ins, for tests and for hooks that wrap them.
ProcessHooks fallback_process_hooks();
GpuHooks fallback_gpu_hooks();

// The kernel keeps a process's short command name to this many bytes.
inline constexpr std::size_t kCommNameBytes = 15;

// A process's name from its short command name (/proc/PID/comm) and its
// command line: the short name, unless it has exactly 15 bytes (it may have
// been cut) and the first word of the command line, without its directory,
// starts with it; then that word. An engine process's name is thus its
// title up to the first blank.
std::string process_name(std::string_view comm, std::string_view cmdline);

// Descendants of `pid` (children, grandchildren, ...) as the process table
// shows them now.
std::vector<long> descendants_of(long pid);

}  // namespace vennelcore::pools
