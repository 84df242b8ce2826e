// The preview's runtime estimate for one experiment's facts, phase by phase,
// as bench/runtime_estimate.py compares it with a real run.
//
//   runtime_estimate_bench ROWS COLS CLASSES ACCURACY TIME INTERPRETABILITY [LOAD [CATEGORICAL MEAN_BINS]]
//
// CLASSES is 1 for a regression. The threads come from the settings
// (TORVANE_MAX_CORES), as in an experiment; LOAD is the host's load average
// the run met (default: the load now); CATEGORICAL and MEAN_BINS are the
// columns' facts the preview gives (categorical columns, the mean of the
// columns' distinct values up to the histogram bins; default unknown). Prints
// one line of "key=value" fields: the estimate's seconds (total, setup,
// tuning, evolution, final), the models of each phase, the busy threads and
// the work of a search and a final model the costs are reckoned from, the
// columns' facts, the search's families and the estimate's text.
#include <cstdio>
#include <exception>
#include <string>

#include "../engine_bench_support.h"
#include "vennelcore/evolution/search/runtime_estimate.h"
#include "vennelcore/experiment/driver/run_plan.h"
#include "vennelcore/host/facts.h"

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8 && argc != 10) {
    std::fprintf(
        stderr, "usage: %s ROWS COLS CLASSES ACCURACY TIME INTERPRETABILITY [LOAD [CATEGORICAL MEAN_BINS]]\n",
        argv[0]);
    return 2;
  }
  try {
    bench_support::start_engine();
    namespace ev = vennelcore::evolution;
    const std::int64_t rows = std::stoll(argv[1]), cols = std::stoll(argv[2]), classes = std::stoll(argv[3]);
    const ev::RuntimeRow row{.gpu = "disabled",
                             .sys_cpu = vennelcore::host::logical_cpu_count(),
                             .sys_gpu = 0,
                             .config_accu = std::stoi(argv[4]),
                             .config_time = std::stoi(argv[5]),
                             .config_lumex = std::stoi(argv[6]),
                             .nrows_train = rows,
                             .ncols_train = cols,
                             .target_binary_dist = 0,
                             .target_nclasses = classes,
                             .recipe_individuals = 0,
                             .train_data_size = rows * cols,
                             .categorical_cols = argc == 10 ? std::stoll(argv[8]) : 0,
                             .mean_column_bins = argc == 10 ? std::stod(argv[9]) : 0};
    const ev::PreviewSources sources = vennelcore::experiment::run_preview_sources();
    const double load = argc >= 8 ? std::stod(argv[7]) : vennelcore::host::load_average().value_or(0.0);
    const ev::RuntimeFacts f = ev::runtime_facts(row, sources, load);
    const ev::RuntimeEstimate e = ev::estimate_runtime(f);
    std::string boosters;
    for (const auto& b : f.boosters) boosters += (boosters.empty() ? "" : ",") + b;
    std::printf(
        "total=%.1f setup=%.1f tuning=%.1f evolution=%.1f final=%.1f threads=%lld search_rows=%lld final_fold_rows=%lld "
        "tuning_models=%lld target_transform_models=%lld evolution_models=%lld final_models=%lld iterations=%lld "
        "busy=%.3f contention=%.3f "
        "search_work=%.0f final_work=%.0f categorical_cols=%lld mean_bins=%.2f tuning_glm=%d boosters=%s text=%s\n",
        e.total, e.setup, e.tuning, e.evolution, e.final, static_cast<long long>(f.threads),
        static_cast<long long>(f.search_rows), static_cast<long long>(f.final_fold_rows),
        static_cast<long long>(f.target_transform_models + f.tuning_models + f.prepruning_models),
        static_cast<long long>(f.target_transform_models), static_cast<long long>(f.evolution_models),
        static_cast<long long>(f.final_models), static_cast<long long>(f.iterations), e.busy_threads,
        e.contention, e.search_work, e.final_work, static_cast<long long>(f.categorical_cols), f.mean_bins,
        f.tuning_glm ? 1 : 0, boosters.c_str(), ev::runtime_text(e.total).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runtime_estimate_bench: %s\n", e.what());
    return 1;
  }
}
