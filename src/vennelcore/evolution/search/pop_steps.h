#pragma once
// The two steps of one iteration of the feature search between scorings:
// the tournament step (survivors, best and worst survivor, the best-genes
// pool) and the mutation step (the mutation rate adapted to progress, one
// offspring per survivor, the next population shuffled).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/mppool.h"

namespace vennelcore::evolution {

// The tournament the step runs and the pool it builds from the survivors'
// gene tables; the loop's defaults are `tournament` and no pool.
using TournamentFn = std::function<Population(const Population& pop, std::int64_t num_individuals,
                                              bool maximize, std::int64_t random_state, int accuracy,
                                              int time_tolerance, int interpretability)>;
using BestGenesPoolFn = std::function<std::shared_ptr<BestGenesPool>(const Population& survivors)>;

struct TournamentStep {
  Population survived;
  std::int64_t best_id = 0;
  std::int64_t worst_id = 0;
  double best_score = 0;
  std::shared_ptr<BestGenesPool> best_genes_pool;
};

// Numbers the population (`indiv_id`), selects, builds the pool and finds
// the best and worst scored survivor (first one on ties). RuntimeError when
// no survivor has a score.
TournamentStep pop_tournament(const Population& pop, std::int64_t num_individuals, bool maximize,
                              std::int64_t random_state, int accuracy, int time_tolerance,
                              int interpretability, const TournamentFn& tournament,
                              const BestGenesPoolFn& best_genes_pool);

// A pool of training workers, shut down (workers ended) when released.
struct TrainPoolCloser {
  void operator()(pools::mppool* p) const noexcept;
};
using TrainPool = std::unique_ptr<pools::mppool, TrainPoolCloser>;
// Ends the pool's workers now (shutdown, terminate, kill) and drops it.
void close_train_pool(TrainPool& pool) noexcept;
// Takes over a pool held elsewhere (population scoring hands back a plain
// unique_ptr).
TrainPool adopt_train_pool(std::unique_ptr<pools::mppool> pool);
std::unique_ptr<pools::mppool> release_train_pool(TrainPool pool);

struct MutateInputs {
  logging::LoggerArg logger;
  std::int64_t iter_num = 0;
  std::optional<double> best_score_last;
  double best_score = 0;
  std::shared_ptr<const std::vector<double>> stop_early_scale;  // its first element is read
  std::int64_t mutation_rate = 1;
  std::string proctitle;
  std::shared_ptr<BestGenesPool> best_genes_pool;
  std::size_t pop_size = 0;  // of the population that entered the tournament
  Population surv;
  std::int64_t best_id = 0;
  std::int64_t worst_id = 0;
  std::int64_t random_state = 0;
  std::int64_t max_mutation_rate = 1;
  std::int64_t do_extra_mutation = 0;
};

struct MutateOutcome {
  std::optional<double> best_score_last;
  std::int64_t mutation_rate = 1;
  Population pop;
};

// The seed of the offspring of the survivor at `position`.
inline std::int64_t offspring_seed(std::int64_t random_state, std::int64_t iter_num, std::int64_t position) {
  return random_state + iter_num * 38450 + position;
}

// Draws from the process-wide NumPy generator (the extra-mutation target and
// the shuffle); each offspring's generator is seeded with random_state +
// iter_num * 38450 + its position. After a population of one the training
// pool is closed (the caller's `p_train` becomes empty).
MutateOutcome pop_mutate(const MutateInputs& in, TrainPool& p_train);

}  // namespace vennelcore::evolution
