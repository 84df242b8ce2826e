// What the per-process GPU questions would cost if each one ran in a one-task
// child whatever the GPU back-end (today only a back-end whose questions may
// leave state in the asking process asks in a child), against the same
// question asked in the calling process, and what that comes to at the rates
// the health monitor and the pools' stall watch ask them.
//   gpu_query_bench [calls] [worker_program]
// Prints, in milliseconds, the median, mean and 95th percentile of one call
// of each question, with the CPU it cost the caller and its children
// (user + system); then, from the settings in force, how often the health
// monitor asks (memory every ping_check_period_memory seconds, use every
// ping_check_period_usage seconds) and how often a waiting pool samples GPU
// use for its stall watch (every stalled_time_ref / cpu_gpu_stall_max_count
// seconds of waiting), and the seconds of wall and CPU an hour of either
// costs.
// With the setting pool_warm_workers above 0 a one-task call takes a worker
// parked by the one before (TORVANE_POOL_WARM_WORKERS=0 turns it off).
// The program is its own workers' program ("gpu_query_bench worker ..."),
// unless another is named (the `vennel` program, to time the engine's own
// start).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/gpu/by_pid.h"
#include "vennelcore/gpu/query.h"
#include "vennelcore/init.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/process_adapter.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/process_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace pools = vennelcore::pools;
namespace gpu = vennelcore::gpu;

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double median_ms = 0, mean_ms = 0, p95_ms = 0, cpu_ms = 0;
};

// `calls` calls of `ask`, timed one by one; the CPU is the caller's and its
// reaped children's over all of them, per call.
Timing time_calls(int calls, const std::function<void()>& ask) {
  std::vector<double> ms;
  const double c0 = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
  for (int i = 0; i < calls; ++i) {
    const auto t = Clock::now();
    ask();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  const double c1 = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
  std::sort(ms.begin(), ms.end());
  Timing r;
  r.median_ms = ms[ms.size() / 2];
  r.mean_ms = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  r.p95_ms = ms[std::min(ms.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(ms.size())))];
  r.cpu_ms = (c1 - c0) * 1000 / calls;
  return r;
}

void report(const char* what, const Timing& t) {
  std::printf("%-22s median %8.3f ms   mean %8.3f ms   p95 %8.3f ms   cpu %7.3f ms\n", what, t.median_ms,
              t.mean_ms, t.p95_ms, t.cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  pools::set_worker_program("/proc/self/exe");
  if (argc >= 2 && std::string_view(argv[1]) == pools::kWorkerCommand) {
    pools::install_process_hooks();
    return pools::worker_main(argc >= 4 ? std::atoi(argv[3]) : pools::kWorkerFd);
  }
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  if (argc > 2 && std::string_view(argv[2]) != "-") pools::set_worker_program(argv[2]);
  const auto dir = std::filesystem::temp_directory_path() / ("vz_gpu_query_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  vennelcore::config::set_config_console_sink([](int, std::string_view) {});
  vennelcore::InitOptions init;
  // The settings named in this process's environment (TORVANE_POOL_WARM_WORKERS=0:
  // every call starts its child), the data directory of its own.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (entry.starts_with("TORVANE_") && eq != std::string_view::npos)
      env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  env["TORVANE_DATA_DIRECTORY"] = dir.string();
  init.environment = env;
  init.use_redis = false;
  init.working_dir = dir;
  vennelcore::init(init);
  // The one-task call as the engine wires it.
  pools::install_process_hooks();

  // A call whose run failed answers none: counted, so that a timing of
  // failures is seen for what it is.
  int unanswered = 0;
  // In a child: the one-task call the engine wires, given the task itself.
  const gpu::OnetaskRunner runner = gpu::onetask_runner();
  if (!runner) {
    std::fprintf(stderr, "no one-task runner installed\n");
    return 1;
  }
  const auto in_child = [&unanswered, &runner](const char* task) {
    return [&unanswered, &runner, task] {
      try {
        if (!runner(task, {}, false).is_dict()) ++unanswered;
      } catch (const std::exception&) {
        ++unanswered;
      }
    };
  };
  const auto here = [&unanswered](vennelcore::Value (*question)()) {
    return [&unanswered, question] {
      if (!question().is_dict()) ++unanswered;
    };
  };
  const Timing usage_child = time_calls(calls, in_child("gpu_usage_by_pid_subprocess"));
  const Timing memory_child = time_calls(calls, in_child("gpu_memory_by_pid_subprocesss"));
  gpu::set_onetask_runner(nullptr);
  const Timing usage_here = time_calls(calls * 25, here(&gpu::gpu_usage_by_pid));
  const Timing memory_here = time_calls(calls * 25, here(&gpu::gpu_memory_by_pid));
  std::printf("%d calls in a child, %d in this process, %d without an answer\n", calls, calls * 25, unanswered);
  report("usage, child", usage_child);
  report("memory, child", memory_child);
  report("usage, this process", usage_here);
  report("memory, this process", memory_here);

  const auto& cfg = vennelcore::config::config();
  const double memory_period = cfg.get_double("ping_check_period_memory");
  const double usage_period = cfg.get_double("ping_check_period_usage");
  const double stall_period =
      cfg.get_double("stalled_time_ref") / static_cast<double>(std::max<std::int64_t>(1, cfg.get_int("cpu_gpu_stall_max_count")));
  const double ping_per_hour = 3600 / memory_period + 3600 / usage_period;
  const double ping_wall = 3600 / memory_period * memory_child.mean_ms + 3600 / usage_period * usage_child.mean_ms;
  const double ping_cpu = 3600 / memory_period * memory_child.cpu_ms + 3600 / usage_period * usage_child.cpu_ms;
  std::printf("health monitor: memory every %.0f s, use every %.0f s: %.0f children an hour, %.2f s wall, %.2f s cpu\n",
              memory_period, usage_period, ping_per_hour, ping_wall / 1000, ping_cpu / 1000);
  std::printf("a waiting pool's stall watch: use every %.0f s: %.0f children an hour, %.3f s wall, %.3f s cpu\n",
              stall_period, 3600 / stall_period, 3600 / stall_period * usage_child.mean_ms / 1000,
              3600 / stall_period * usage_child.cpu_ms / 1000);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
