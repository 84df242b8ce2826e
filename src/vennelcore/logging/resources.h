#pragma once
// Resource fields of log records: available memory, free disk space of the
// data directory, CPU load per socket, GPU load, and the writer's process id,
// printed in the "C:", "G:", "D:", "M:" and pid columns of every log line.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vennelcore/logging/core.h"

namespace vennelcore::logging {

// One character per percentage from " ▁▂▃▄▅▆▇█" at int(x / 100 * 8 + 0.5).
// A value of 106.25 or more has no character (IndexError) and NaN none
// either (ValueError); a negative one shows blank.
std::string percent_array_to_bars(const std::vector<double>& usage);

// Means of the runs of n / sockets (truncated) consecutive CPUs; one run of
// all CPUs for a single socket. The last run is shorter when n is not a
// multiple of the socket count.
std::vector<double> group_cpu_means(const std::vector<double>& cpu_usage, int sockets);

// The line layout of the engine's log formatters: the CPU column as wide as
// the socket count and, when `gpu_info` and GPUs are visible, a GPU column as
// wide as their count.
std::string log_format_string(bool gpu_info = true);

// Stamps the resource fields on every record. The machine readings are
// refreshed at most once a second; grouping, bars and the pid are computed per
// record. It never drops a record and never throws: a reading that fails
// keeps its previous value.
class MemoryPIDLogger : public Filter {
 public:
  // Where the readings come from; tests inject their own.
  struct Sources {
    std::function<std::uint64_t()> mem_available;
    std::function<std::uint64_t()> disk_free;
    std::function<std::vector<double>()> cpu_percent;
    // Per-GPU load in percent; only asked when `gpu_info`.
    std::function<std::vector<double>()> gpu_usage;
    std::function<double()> clock;
    int cpu_sockets = 1;
  };
  // The live sources: /proc, the data directory of the logging settings, the
  // GPU usage query installed by the GPU layer (none: no GPU), the wall clock.
  static Sources live_sources();

  explicit MemoryPIDLogger(bool gpu_info = true);
  MemoryPIDLogger(bool gpu_info, Sources sources);

  bool filter(LogRecord& record) override;

 private:
  struct Snapshot {
    double last_time = 0;
    std::uint64_t mem_avail = 0;
    std::uint64_t disk_avail = 0;
    std::vector<double> cpu_usage;
    std::vector<double> gpu_usage{0.0};
  };
  void refresh(Snapshot& s, double now);

  bool gpu_info_;
  Sources sources_;
  std::mutex mu_;
  Snapshot snap_;
};

// Drops the records of exactly one level.
class OmitLevelFilter : public Filter {
 public:
  explicit OmitLevelFilter(int level) : level_(level) {}
  bool filter(LogRecord& record) override { return record.levelno != level_; }

 private:
  int level_;
};

// The GPU layer installs its usage query here (per-GPU percent); by default
// there is none and the GPU column shows no load.
void set_gpu_usage_query(std::function<std::vector<double>()> query);

}  // namespace vennelcore::logging
