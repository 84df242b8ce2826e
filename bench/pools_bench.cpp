// Worker spawn latency and the round trip of an empty task.
//   pools_bench [spawns] [round_trips] [worker_program]
// Prints, in milliseconds, the median, mean and 95th percentile of:
//   spawn        a new one-worker executor, its worker started, bootstrapped
//                and answering its first empty task (what a pool's start costs
//                per worker);
//   round trip   one empty task on a warm worker;
//   onetask      a whole one-task call (pool, worker, task, finish).
// The program is its own workers' program ("pools_bench worker ..."), unless
// another is named (the `vennel` program, to time the engine's own start).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/config/log_seam.h"
#include "vennelcore/init.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/process_setup.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace pools = vennelcore::pools;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  const double p95 =
      v[std::min(v.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(v.size())))];
  std::printf("%-11s n=%-5zu median %8.3f ms   mean %8.3f ms   p95 %8.3f ms\n", what, v.size(),
              v[v.size() / 2], mean, p95);
}

pools::ProcessExecutorOptions one_worker() {
  pools::ProcessExecutorOptions o;
  o.max_workers = 1;
  o.bootstrap = pools::bootstrap_of_current_process();
  o.bootstrap.proctitle = "vennel-bench-worker";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  pools::set_worker_program("/proc/self/exe");
  if (argc >= 2 && std::string_view(argv[1]) == pools::kWorkerCommand) {
    return pools::worker_main(argc >= 4 ? std::atoi(argv[3]) : pools::kWorkerFd);
  }
  const int spawns = argc > 1 ? std::atoi(argv[1]) : 50;
  const int trips = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (argc > 3) pools::set_worker_program(argv[3]);
  const auto dir = std::filesystem::temp_directory_path() / ("vz_pools_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  vennelcore::config::set_config_console_sink([](int, std::string_view) {});
  vennelcore::InitOptions init;
  init.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string()}};
  init.use_redis = false;
  init.working_dir = dir;
  vennelcore::init(init);

  const std::string task(pools::kDummyFunction);
  std::vector<double> spawn_ms;
  for (int i = 0; i < spawns; ++i) {
    const auto t = Clock::now();
    auto ex = pools::make_process_executor(one_worker());
    ex->submit(task, vennelcore::Value::tuple(), vennelcore::Value::dict(), 0)->result(std::nullopt);
    spawn_ms.push_back(ms_since(t));
    ex->shutdown(true);
  }
  std::vector<double> trip_ms;
  {
    auto ex = pools::make_process_executor(one_worker());
    ex->submit(task, vennelcore::Value::tuple(), vennelcore::Value::dict(), 0)->result(std::nullopt);
    for (int i = 0; i < trips; ++i) {
      const auto t = Clock::now();
      ex->submit(task, vennelcore::Value::tuple(), vennelcore::Value::dict(), 0)->result(std::nullopt);
      trip_ms.push_back(ms_since(t));
    }
  }
  std::vector<double> onetask_ms;
  for (int i = 0; i < std::max(1, spawns / 2); ++i) {
    const auto t = Clock::now();
    pools::call_subprocess_onetask({.func = task, .sleeptouse = 0.001});
    onetask_ms.push_back(ms_since(t));
  }
  report("spawn", spawn_ms);
  report("round trip", trip_ms);
  report("onetask", onetask_ms);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
