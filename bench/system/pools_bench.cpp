// Worker spawn latency, the round trip of an empty task, and where the life
// of a whole pool goes.
//   pools_bench [spawns] [round_trips] [worker_program] [pool_workers] [pool_lives]
// Prints, in milliseconds, the median, mean and 95th percentile of:
//   spawn        a new one-worker executor, its worker started, bootstrapped
//                and answering its first empty task (what a pool's start costs
//                per worker);
//   round trip   one empty task on a warm worker;
//   onetask      a whole one-task call (pool, worker, task, finish);
// then, for pools of `pool_workers` (8) workers, each life of an executor:
//   start        the workers spawned and sent their bootstrap (the first
//                submission of an executor);
//   warm-up      from there until every worker answered an empty task;
// and each life of a pool (`pool_lives`, 10) with one empty task per worker,
// split by the titles the pool sets on its way:
//   count        one count of the engine's processes by name;
//   pool wait    the resource wait before the pool starts;
//   pool start   spawn and warm-up inside the pool's start;
//   submit       one submission after the start (its resource wait included);
//   collect      the finishing call's collection;
//   shutdown     the workers asked to exit, stragglers ended, all reaped;
//   pool life    the whole pool, from its first submission to `finish`.
// Last, the owner's own CPU use (user + system, percent of one core) while it
// waits 2 s on a task that sleeps: on a future (`wait cpu`) and in a pool's
// `finish` (`finish cpu`); and over the life of a pool of 4 workers with 16
// such tasks of 0.5 s, submitted at once and collected by `finish`
// (`backlog cpu`, the pool's start and end included).
// With the setting pool_warm_workers above 0 (TORVANE_POOL_WARM_WORKERS=0
// turns it off), executors after the first take the workers parked by the
// earlier ones.
// The program is its own workers' program ("pools_bench worker ..."), unless
// another is named (the `vennel` program, to time the engine's own start).
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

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
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/process_adapter.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/pools/warm_workers.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/process_setup.h"
#include "vennelcore/system/proctitle.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace pools = vennelcore::pools;

double own_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

vennelcore::Value sleep_task(const pools::TaskCall& c) {
  std::this_thread::sleep_for(
      std::chrono::duration<double>(c.kwargs.get(vennelcore::Value("seconds")).as_double()));
  return vennelcore::Value(0);
}

constexpr pools::TaskEntry kBenchTasks[] = {VZ_TASK("bench_sleep", sleep_task)};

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

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The times of a pool's phases, taken from the titles the pool sets.
struct PhaseClock {
  std::map<std::string, Clock::time_point> first;
  void watch() {
    vennelcore::system::set_proctitle_observer([this](const std::string& t) {
      for (std::string_view mark : {"_initpool", "_poolfinish", "-poolfinish-donetrying1",
                                    "_poolfinish-preshutdown", "_poolfinish-postkill"}) {
        if (ends_with(t, mark)) first.emplace(std::string(mark), Clock::now());
      }
    });
  }
  double between(const std::string& a, const std::string& b) const {
    return std::chrono::duration<double, std::milli>(first.at(b) - first.at(a)).count();
  }
};

pools::ProcessExecutorOptions workers(int n) {
  pools::ProcessExecutorOptions o;
  o.max_workers = n;
  o.bootstrap = pools::bootstrap_of_current_process();
  o.bootstrap.proctitle = "vennel-bench-worker";
  return o;
}

pools::ProcessExecutorOptions one_worker() {
  return workers(1);
}

}  // namespace

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  pools::set_worker_program("/proc/self/exe");
  pools::register_tasks(kBenchTasks);
  if (argc >= 2 && std::string_view(argv[1]) == pools::kWorkerCommand) {
    return pools::worker_main(argc >= 4 ? std::atoi(argv[3]) : pools::kWorkerFd);
  }
  const int spawns = argc > 1 ? std::atoi(argv[1]) : 50;
  const int trips = argc > 2 ? std::atoi(argv[2]) : 2000;
  if (argc > 3 && std::string_view(argv[3]) != "-") pools::set_worker_program(argv[3]);
  const int pool_workers = argc > 4 ? std::max(1, std::atoi(argv[4])) : 8;
  const int lives = argc > 5 ? std::max(1, std::atoi(argv[5])) : 10;
  const auto dir = std::filesystem::temp_directory_path() / ("vz_pools_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  vennelcore::config::set_config_console_sink([](int, std::string_view) {});
  vennelcore::InitOptions init;
  init.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string()}};
  init.use_redis = false;
  init.working_dir = dir;
  vennelcore::init(init);
  // Process control as the engine wires it (its workers wire it themselves).
  pools::install_process_hooks();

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
  std::vector<double> start_ms, warm_ms;
  for (int i = 0; i < lives; ++i) {
    const auto t = Clock::now();
    auto ex = pools::make_process_executor(workers(pool_workers));
    std::vector<std::shared_ptr<pools::TaskFuture>> warm;
    for (int w = 0; w < pool_workers; ++w)
      warm.push_back(ex->submit(task, vennelcore::Value::tuple(), vennelcore::Value::dict(), 0));
    start_ms.push_back(ms_since(t));
    const auto t2 = Clock::now();
    for (auto& f : warm) f->result(std::nullopt);
    warm_ms.push_back(ms_since(t2));
  }
  std::vector<double> count_ms;
  for (int i = 0; i < 20; ++i) {
    const auto t = Clock::now();
    pools::process_hooks().count_processes_named({"vennel-"});
    count_ms.push_back(ms_since(t));
  }
  std::vector<double> wait_ms, pool_start_ms, submit_ms, collect_ms, shutdown_ms, life_ms;
  for (int i = 0; i < lives; ++i) {
    PhaseClock clock;
    clock.watch();
    const auto t = Clock::now();
    {
      pools::mppool pool(
          {.max_workers = pool_workers, .num_tasks = pool_workers, .proctitle = "vennel-bench"});
      pool.submit({.function = task});
      const auto after_first = Clock::now();
      for (int w = 1; w < pool_workers; ++w) {
        const auto ts = Clock::now();
        pool.submit({.function = task});
        submit_ms.push_back(ms_since(ts));
      }
      pool.finish();
      life_ms.push_back(ms_since(t));
      wait_ms.push_back(std::chrono::duration<double, std::milli>(clock.first.at("_initpool") - t).count());
      pool_start_ms.push_back(
          std::chrono::duration<double, std::milli>(after_first - clock.first.at("_initpool")).count());
      collect_ms.push_back(clock.between("_poolfinish", "-poolfinish-donetrying1"));
      shutdown_ms.push_back(clock.between("_poolfinish-preshutdown", "_poolfinish-postkill"));
    }
    vennelcore::system::set_proctitle_observer({});
  }
  const vennelcore::Value two_seconds = vennelcore::Value::dict({{"seconds", 2.0}});
  double wait_cpu = 0;
  {
    auto ex = pools::make_process_executor(one_worker());
    ex->submit(task, vennelcore::Value::tuple(), vennelcore::Value::dict(), 0)->result(std::nullopt);
    auto f = ex->submit("bench_sleep", vennelcore::Value::tuple(), two_seconds, 0);
    const double c0 = own_cpu_seconds();
    f->result(std::nullopt);
    wait_cpu = (own_cpu_seconds() - c0) / 2.0 * 100;
  }
  double finish_cpu = 0;
  {
    pools::mppool pool({.max_workers = 1, .num_tasks = 1, .proctitle = "vennel-bench"});
    pool.submit({.function = "bench_sleep", .kwargs = vennelcore::Value::dict({{"seconds", 2.0}})});
    const double c0 = own_cpu_seconds();
    pool.finish();
    finish_cpu = (own_cpu_seconds() - c0) / 2.0 * 100;
  }
  double backlog_cpu = 0;
  {
    pools::mppool pool({.max_workers = 4, .num_tasks = 16, .proctitle = "vennel-bench"});
    const auto t = Clock::now();
    const double c0 = own_cpu_seconds();
    for (int i = 0; i < 16; ++i)
      pool.submit({.function = "bench_sleep", .kwargs = vennelcore::Value::dict({{"seconds", 0.5}})});
    pool.finish();
    backlog_cpu = (own_cpu_seconds() - c0) / (ms_since(t) / 1000) * 100;
  }
  report("spawn", spawn_ms);
  report("round trip", trip_ms);
  report("onetask", onetask_ms);
  std::printf("pools of %d workers, %d lives\n", pool_workers, lives);
  report("start", start_ms);
  report("warm-up", warm_ms);
  report("count", count_ms);
  report("pool wait", wait_ms);
  report("pool start", pool_start_ms);
  report("submit", submit_ms);
  report("collect", collect_ms);
  report("shutdown", shutdown_ms);
  report("pool life", life_ms);
  std::printf("parked      %zu workers at the end\n", pools::WarmWorkers::instance().idle_count());
  std::printf("wait cpu    %.2f %% of a core\nfinish cpu  %.2f %% of a core\nbacklog cpu %.2f %% of a core\n",
              wait_cpu, finish_cpu, backlog_cpu);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
