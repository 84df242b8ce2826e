#pragma once
// Differential evolution (strategy best1bin, Latin-hypercube start, mutation
// dithered in [0.5, 1) per generation, recombination 0.7, immediate
// updating, no polishing), drawing from a NumPy `RandomState(seed)` in the
// order SciPy's `differential_evolution` draws, so a seed gives the
// population, the trials and the result that library gives.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace vennelcore::learnkit {

struct DifferentialEvolutionOptions {
  // One (low, high) pair per parameter; both finite.
  std::vector<std::pair<double, double>> bounds{};
  std::int64_t maxiter = 1000;
  // Population members per parameter; the population holds at least 5.
  double popsize = 15;
  double tol = 0.01;
  double atol = 0.0;
  double mutation_low = 0.5;
  double mutation_high = 1.0;
  double recombination = 0.7;
  std::int64_t seed = 0;
};

struct DifferentialEvolutionResult {
  std::vector<double> x{};
  double fun = 0.0;
  std::int64_t nfev = 0;
  std::int64_t nit = 0;
  bool success = false;
};

using DeObjective = std::function<double(std::span<const double>)>;

// Minimises `f` within the bounds. ValueError for empty or non-finite bounds;
// errors of `f` pass to the caller.
DifferentialEvolutionResult differential_evolution(const DeObjective& f,
                                                   const DifferentialEvolutionOptions& options);

}  // namespace vennelcore::learnkit
