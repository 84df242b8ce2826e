// Times the feature-brain checkpoint the evolution writes after every
// iteration, on a population an experiment stored (its
// best_population.pickle): the serialising of the population and of its
// best individual alone, the loading of that individual, and the whole
// export (dump_best_brain, every file with its feature-brain copy) into
// OUT_DIR.
//
//   checkpoint_bench POPULATION_FILE OUT_DIR [REPEATS] [BEST_INDEX] [COPIES]
//
// COPIES > 1 exports a larger population (as tuning's): the stored one read
// COPIES times, its members distinct objects.
//
// Prints each stage's best and median time of REPEATS (ms) and the sizes of
// the serialised forms. The files the export leaves in OUT_DIR (and its
// "brain" folder, under fixed ids) can be compared byte for byte with those
// of another build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../engine_bench_support.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/pools/heap_policy.h"
#include "vennelcore/storage/object.h"

namespace {

namespace fs = std::filesystem;
namespace ev = vennelcore::evolution;

struct Timing {
  double best = 0;
  double median = 0;
};

Timing time_ms(int repeats, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    t.push_back(1000.0 * bench_support::seconds_since(t0));
  }
  std::sort(t.begin(), t.end());
  return {.best = t.front(), .median = t[t.size() / 2]};
}

void print(const char* stage, const Timing& t) {
  std::printf("%-28s best %8.2f ms  median %8.2f ms\n", stage, t.best, t.median);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s POPULATION_FILE OUT_DIR [REPEATS] [BEST_INDEX] [COPIES]\n", argv[0]);
    return 2;
  }
  // The heap settings of the program, which keeps freed blocks for reuse.
  vennelcore::pools::keep_freed_heap();
  bench_support::start_engine();
  auto population = vennelcore::storage::load_obj_unsafe<ev::Population>(argv[1]);
  for (int copy = 1; copy < (argc > 5 ? std::stoi(argv[5]) : 1); ++copy) {
    const auto more = vennelcore::storage::load_obj_unsafe<ev::Population>(argv[1]);
    population.insert(population.end(), more.begin(), more.end());
  }
  const fs::path out = fs::absolute(argv[2]);
  const int repeats = argc > 3 ? std::max(1, std::stoi(argv[3])) : 10;
  const std::size_t best_index = argc > 4 ? std::stoul(argv[4]) : 0;
  if (population.empty() || best_index >= population.size() || !population[best_index]) {
    std::fprintf(stderr, "no individual %zu in %s\n", best_index, argv[1]);
    return 2;
  }
  const ev::Individual& best = *population[best_index];
  fs::create_directories(out / "brain");
  const ev::BrainPaths paths = ev::make_brain_paths(out, out / "brain", "bench", "", "run");
  const auto genes = std::make_shared<ev::GenesCollection>();

  std::size_t population_bytes = 0;
  std::size_t individual_bytes = 0;
  print("serialise population", time_ms(repeats, [&] {
          population_bytes = vennelcore::storage::dumps_obj(population).size();
        }));
  print("serialise best individual",
        time_ms(repeats, [&] { individual_bytes = ev::dumps_individual(best).size(); }));
  const std::string best_form = ev::dumps_individual(best);
  print("load best individual", time_ms(repeats, [&] { (void)ev::loads_individual(best_form); }));
  print("whole export", time_ms(repeats, [&] {
          ev::dump_best_brain(vennelcore::logging::LoggerArg::discard(), best, population, genes, paths);
        }));
  std::printf("population %zu members, %zu bytes; best individual %zu bytes\n", population.size(),
              population_bytes, individual_bytes);
  return 0;
}
