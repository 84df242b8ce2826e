// The feature union's own cost: a union of ten genes over a frame of N rows
// (1,000,000 by default), fitted through the in-process pool and through
// worker processes, against the sum of its transformers' own fit_transform
// times measured on the same frame in this process.
//   union_bench [rows] [repeats] [mode]
// mode: "both" (default), "inproc" or "workers" (one kind alone, for a
// profiler). Each repeat measures the transformers' own time and the union
// runs back to back (paired, so a change of machine load hits all of them);
// the medians over the repeats are printed with the overhead of each union
// run over the sum (spills, tasks, result files, column assembly). With
// worker processes the genes also run side by side, so the wall time there
// may undercut the sum.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/base/thread_pool.h"
#include "framekit/frame/frame.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/evolution/union/feature_union.h"
#include "vennelcore/evolution/union/gene_task.h"
#include "vennelcore/init.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/process_adapter.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/process_setup.h"
#include "vennelcore/transformers/categorical/frequent.h"
#include "vennelcore/transformers/categorical/rare_category.h"
#include "vennelcore/transformers/numeric/filter.h"

namespace {

namespace evo = vennelcore::evolution;
namespace tr = vennelcore::transformers;
using framekit::Column;
using framekit::Frame;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

Frame make_frame(size_t n) {
  std::vector<Column> cols;
  std::vector<std::string> names;
  std::uint64_t s = 12345;
  auto next = [&s] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return s >> 33;
  };
  for (int j = 0; j < 6; ++j) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(next() % 100000) / 100.0;
    cols.push_back(Column::from_vector(v));
    names.push_back("num" + std::to_string(j));
  }
  for (int j = 0; j < 4; ++j) {
    std::vector<std::string> v(n);
    const std::uint64_t card = j == 0 ? 20 : j == 1 ? 500 : j == 2 ? 5000 : 50;
    for (size_t i = 0; i < n; ++i) v[i] = "c" + std::to_string(next() % card);
    cols.push_back(Column::from_strings(v));
    names.push_back("cat" + std::to_string(j));
  }
  return Frame(std::move(cols), std::move(names));
}

evo::PipelineList ten_genes() {
  evo::PipelineList genes;
  auto add = [&genes](std::shared_ptr<tr::FrameTransformer> t, const std::string& key) {
    const std::string id = std::to_string(genes.size());
    genes.push_back({.action = id, .trans = std::move(t), .key = key, .key2 = key + " " + id});
  };
  add(std::make_shared<tr::FilterTransformer>(std::vector<std::string>{"num0", "num1", "num2"}),
      "Filter(0-2)");
  add(std::make_shared<tr::FilterTransformer>(std::vector<std::string>{"num3", "num4", "num5"}),
      "Filter(3-5)");
  for (int j = 0; j < 4; ++j)
    add(std::make_shared<tr::FrequentTransformer>(std::vector<std::string>{"cat" + std::to_string(j)}),
        "Freq(cat" + std::to_string(j) + ")");
  for (int j = 0; j < 4; ++j)
    add(std::make_shared<tr::UnfreqCategoryReplaceTransformer>(
            std::vector<std::string>{"cat" + std::to_string(j)}, 100),
        "Rare(cat" + std::to_string(j) + ")");
  return genes;
}

}  // namespace

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  vennelcore::evolution::register_union_tasks();
  vennelcore::pools::set_worker_program("/proc/self/exe");
  if (argc >= 2 && std::string_view(argv[1]) == vennelcore::pools::kWorkerCommand)
    return vennelcore::pools::worker_main(argc >= 4 ? std::atoi(argv[3]) : vennelcore::pools::kWorkerFd);
  const size_t rows = argc > 1 ? static_cast<size_t>(std::atoll(argv[1])) : 1000000;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string mode = argc > 3 ? argv[3] : "both";
  const bool run_inproc = mode != "workers", run_workers = mode != "inproc";

  const auto dir = std::filesystem::temp_directory_path() / ("vz_union_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  vennelcore::config::set_config_console_sink([](int, std::string_view) {});
  vennelcore::InitOptions init;
  init.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string()}};
  init.use_redis = false;
  init.working_dir = dir;
  vennelcore::init(init);
  // Process control as the engine wires it (its workers wire it themselves).
  vennelcore::pools::install_process_hooks();
  vennelcore::config::config().set("log_level", vennelcore::Value(0));

  const Frame X = make_frame(rows);
  std::vector<double> yv(rows);
  for (size_t i = 0; i < rows; ++i) yv[i] = static_cast<double>(i % 2);
  const Column y = Column::from_vector(yv);

  std::vector<double> own_times, wall_times[2], task_times[2];
  size_t ncols[2] = {0, 0};
  long long tasks[2] = {0, 0}, workers[2] = {0, 0};
  for (int r = 0; r < repeats; ++r) {
    // The transformers' own work, gene by gene, in this process, under the
    // thread budget a union run has (the engine's allowance, as the union's
    // in-process tasks get it).
    double own = 0;
    {
      const vennelcore::pools::ThreadBudget budget(1);
      for (evo::PipelineEntry& e : ten_genes()) {
        const auto t = Clock::now();
        const Frame out = e.trans->fit_transform(X, y);
        own += seconds_since(t);
      }
    }
    own_times.push_back(own);
    for (int in_process = 1; in_process >= 0; --in_process) {
      if (in_process ? !run_inproc : !run_workers) continue;
      vennelcore::config::config().set("use_dummy_pool_final_munging", vennelcore::Value(in_process == 1));
      evo::MyFeatureUnion u(ten_genes(), "y");
      const auto t = Clock::now();
      const Frame out = u.fit_transform(X, y, {});
      wall_times[in_process].push_back(seconds_since(t));
      task_times[in_process].push_back(u.last_run().task_seconds);
      ncols[in_process] = out.ncols();
      tasks[in_process] = u.last_run().tasks;
      workers[in_process] = u.last_run().max_workers;
    }
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double own = median(own_times);
  std::printf("medians of %d paired repeats, %zu rows, %d framekit threads, thread budget %d\n", repeats,
              rows, framekit::get_nthreads(), vennelcore::pools::current_thread_budget());
  for (int in_process = 1; in_process >= 0; --in_process) {
    if (wall_times[in_process].empty()) continue;
    std::printf("%-16s %8.3f s  (%zu columns, %lld tasks, %lld workers, %.3f s inside the tasks)\n",
                in_process ? "in-process pool" : "worker processes", median(wall_times[in_process]),
                ncols[in_process], tasks[in_process], workers[in_process], median(task_times[in_process]));
  }
  std::printf("%-16s %8.3f s  (sum of the transformers' own fit_transform)\n", "transformers", own);
  for (int in_process = 1; in_process >= 0; --in_process) {
    if (wall_times[in_process].empty()) continue;
    std::vector<double> ratio;
    for (size_t r = 0; r < wall_times[in_process].size(); ++r)
      ratio.push_back(100.0 * (wall_times[in_process][r] - own_times[r]) / own_times[r]);
    std::printf("overhead %-16s %+.1f %%  (median of the paired ratios; target: under 15 %%)\n",
                in_process ? "in-process pool:" : "worker processes:", median(ratio));
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
