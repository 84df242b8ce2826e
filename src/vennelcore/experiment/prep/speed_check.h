#pragma once
// The quick speed check of the host's disk, processors and memory, run once
// per experiment before the search: figures logged, and a warning for each
// figure below its recommended minimum.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// `N` passes of busy arithmetic (add, subtract, multiply and divide by the pass number).
void run_loop(std::int64_t n);

// Runs `tasks` calls of run_loop(n) side by side, one worker per logical
// processor, and returns when all have ended; raises a task's failure. The
// default starts a private set of worker processes for the call (the
// tasks never run in the caller); a test may install its own runner.
using CpuProbeRunner = std::function<void(int tasks, std::int64_t n)>;
void set_cpu_probe_runner(CpuProbeRunner runner);

// GFLOPS credited for 10 x run_loop(1000000) at 1500 operations a pass.
double benchmark_cpu(const logging::LoggerArg& logger);
// MB/s of ten 8 MB frame files written to `tmp_dir` between two syncs.
double benchmark_disk(const std::string& tmp_dir, const logging::LoggerArg& logger);
// GB/s of ten passes over a 1000 x 1000 matrix. The matrix is drawn from
// the process-wide NumPy generator (one million draws) before the clock
// starts.
double benchmark_mem(const logging::LoggerArg& logger);

struct SpeedCheckOptions {
  std::string tmp_dir = ".";
  logging::LoggerArg logger = nullptr;
  std::shared_ptr<logging::TaskHandle> task;
  std::optional<std::string> experiment_id;
};

// `micro_benchmarks`: ("Disk Speed in MB/s", ...), ("CPU Speed in GFLOPS", ...),
// ("Memory Speed in GB/s", ...), in this order.
std::vector<std::pair<std::string, double>> micro_benchmarks(const SpeedCheckOptions& options = {});

// The warnings for the three figures (disk, CPU, memory), in that order.
std::vector<std::string> speed_warnings(double disk, double cpu, double memory, const std::string& cpu_hint);
// The CPU model from `lscpu` output (the text after the last line's
// "Model name:"), or the general hint.
std::string cpu_hint_from_lscpu(const std::optional<std::string>& output);

}  // namespace vennelcore::experiment
