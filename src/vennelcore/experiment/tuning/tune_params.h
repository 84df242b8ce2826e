#pragma once
// The model and feature tuning of an experiment: the tuning population is
// built, put in scoring order, scored in batches, ranked in the
// leaderboard, and the tuned individual is chosen (the fastest, or with a
// seed the least complex, within a tolerance of the best score). The
// driver takes the tuned parameters, the tuned individual and the
// re-sorted population; a result that is not `tuned` leaves its model
// parameters and population as they were.
//
//   TuneParamsArgs a{.population = {...}, .run = {...}, .leaderboard_file = ..., ...};
//   TuneParamsResult r = tune_params(a);
//   if (r.tuned) { params = r.best_params; population = r.pop_likebest; }
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/tuning/population.h"
#include "vennelcore/experiment/tuning/score_run.h"

namespace vennelcore::experiment {

struct TuneParamsArgs {
  // The population builder's arguments; its `default_factor` is set here.
  TuningPopulationArgs population{};
  // The scoring run's arguments; its genes collection is the builder's.
  TuningRunArgs run{};
  std::filesystem::path leaderboard_file{}, leaderboard_simple_file{};
  // The builder; empty: make_tuning_population.
  std::function<TuningPopulation(const TuningPopulationArgs&)> make_population{};
};

struct TuneParamsResult {
  // False for the two fallbacks (nothing built, nothing scored): only the
  // model count, the genes collection and the counters hold values then.
  bool tuned = false;
  core::Value best_params{};
  std::int64_t models_trained = 0;
  std::int64_t features_survived_num = 0;
  evolution::GenesCollectionPtr genes_collection{};
  evolution::Population pop_notfailed{}, pop_likebest{};
  evolution::IndividualPtr best_individual{};
  std::int64_t optimal_n_estimators = 0, best_ngenes = 0, best_nfeatures = 0;
  std::int64_t iter_num = 0, iterations = 0;
};

TuneParamsResult tune_params(TuneParamsArgs& args);

}  // namespace vennelcore::experiment
