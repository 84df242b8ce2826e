#pragma once
// The ping helper: a monitor an experiment runs beside itself.
//
//   PingProcess ping(logger, experiment_id, {.device = get_ping_device(logger, tmp), .context = ctx});
//   auto handle = ping.start();
//   ...
//   ping.stop(handle);
//   result.max_cpu_memory = ping.max_cpu_memory_usage();
//
// A system helper (`check_system`) logs the usage of the experiment's process
// tree on every check pass and records the CPU and GPU memory maxima in its
// data file; a server helper (`check_server`) watches the server's processes.
// The loop runs as a thread of the owner ("thread") or as the only task of a
// one-worker pool (any other run type), and ends its own process tree when
// the process that built it has died.
//
// The data file is replaced whole (temporary + rename) on every check pass,
// so a reader never sees it half-written; the fields the owner and the loop
// thread share are atomics.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/health/cpu_stats.h"
#include "vennelcore/health/process_search.h"
#include "vennelcore/health/tree_probes.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::pools {
class mppool;
}

namespace vennelcore::health {

// The two directories of the experiment's context that the helper reads.
struct PingContext {
  std::optional<std::string> tmp_dir{};
  std::optional<std::string> experiment_tmp_dir{};
};

struct PingOptions {
  std::optional<std::string> device{};
  std::optional<double> ping_period{};
  std::optional<double> ping_check_period{};
  std::optional<double> sleep_period{};  // accepted; the sleep period is always derived
  std::optional<std::string> run_type{};
  std::optional<PingContext> context{};
  bool check_system = true;
  bool check_server = false;
  bool server_on = false;
  // Where the data file and the failure stack file go, when not in the
  // directory the context gives: an experiment keeps them in its own
  // directory, where a later run finds them should this one die, rather than
  // in the data directory that every run shares.
  std::optional<std::string> fork_path{};
};

// The loop's own state (one run of run_func).
struct PingLoopState {
  std::string proctitle;
  std::int64_t check_count = 0;
  double last_check = 0, last_check_mem = 0, last_check_usage = 0, last_check_files = 0;
  double last_check_server = 0, last_check_server_exists = 0, last_printout = 0;
  std::string disk_msg, cpu_mem_msg, gpu_mem_msg;
  std::string parent_name;
  bool server_lost = false;
  double now = 0;
  // Pass flags.
  bool printout = false, check = false, check_mem = false, check_usage = false, check_files = false;
  bool check_server = false, check_server_exists = false;
  // Latest samples.
  std::int64_t cpu_mem_usage = 0, gpu_mem_usage = 0;
};

class PingProcess {
 public:
  PingProcess(logging::LoggerArg logger, std::string experiment_id, PingOptions options = {});
  ~PingProcess();
  PingProcess(const PingProcess&) = delete;
  PingProcess& operator=(const PingProcess&) = delete;

  // Starts the loop; returns the pool in the forked mode, null in thread mode.
  std::shared_ptr<pools::mppool> start();
  // Ends the loop, reads the data file a last time and removes it.
  void stop(const std::shared_ptr<pools::mppool>& p = nullptr);
  bool stopped(const std::shared_ptr<pools::mppool>& p = nullptr) const;
  // Refreshes the write counter and the two maxima from the data file.
  void get_ping_fork_data();
  std::int64_t max_cpu_memory_usage();
  std::int64_t max_gpu_memory_usage();
  double total_runtime() const;

  // The loop, and the loop with its failure recorded.
  void run_func(const std::optional<std::string>& description = std::nullopt);
  void run_func_wrapper(const std::optional<std::string>& description = std::nullopt);

  // Loop steps, run by run_func (public for the loop's tests).
  void start_loop_state(PingLoopState& s);
  void compute_due_flags(PingLoopState& s) const;
  void system_check(PingLoopState& s);
  void server_health_step(PingLoopState& s);
  // False when the loop must end (the experiment was ended).
  bool server_exists_step(PingLoopState& s);

  // The helper as the forked worker receives it, and back.
  Value to_value() const;
  static std::unique_ptr<PingProcess> from_value(const Value& v);

  std::string description() const;

  // Identity.
  long ppid = 0;
  std::uint64_t ppid_start_ticks = 0;
  std::atomic<bool> running{false};
  std::string run_type;
  logging::LoggerArg _logger;
  PingContext context;
  std::string _experiment_id;
  bool check_system = true;
  bool check_server = false;
  bool server_on = false;
  double _start_time = 0;
  std::string fork_path;
  std::string ping_name;
  std::string ping_data_name;

  // Schedule (seconds).
  double _ping_period = 0, _ping_check_period = 0, _sleep_period = 0;
  double _ping_check_period_memory = 0, _ping_check_period_usage = 0, _ping_check_period_files = 0;
  double _ping_check_period_server = 0, _ping_check_period_server_exists = 0;

  // System check state.
  std::optional<std::string> _device;
  std::int64_t _write_bytes_begin = 0;
  std::atomic<std::int64_t> _write_bytes_last{0};
  std::atomic<std::int64_t> _cpu_mem_max{0};
  std::atomic<std::int64_t> _gpu_mem_max{0};
  double cpu_cores_usage = 0;
  double gpus_usage = 0;
  std::int64_t proc_count = 0;
  SysInfo sys_info;
  std::string read_rate = "0", write_rate = "0";
  CpuTimeTable stat_df, stat_df_last;
  TreeStats sys_info_more, sys_info_more_last;
  std::int64_t user_perc = 0, nice_perc = 0, system_perc = 0, wait_perc = 0;

  // Server check state.
  std::vector<std::string> server_pids, server_pids_last;
  std::vector<ProcessId> vaz_server_pids, vaz_server_pids_last;

 private:
  PingProcess() = default;
  void init_check_system(const std::optional<std::string>& device, std::optional<double> ping_check_period);
  void init_check_server(std::optional<double> ping_check_period);
  void write_data_file() const;
  void sleep_once();
  void end_tree(const char* why);

  std::thread thread_;
  bool started_ = false;  // set by start, in either mode
  std::atomic<bool> stop_event_{false};
  mutable std::mutex sleep_mu_;
  std::condition_variable sleep_cv_;
};

// Registers the forked mode's pool task; call once in every program whose
// workers may run a ping loop.
void register_health_tasks();

// Disk `device`'s written-bytes counter (/proc/diskstats); none when it is not listed.
std::optional<std::int64_t> disk_write_bytes(const std::string& device);

}  // namespace vennelcore::health
