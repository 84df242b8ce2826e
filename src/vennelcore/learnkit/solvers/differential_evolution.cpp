/*
 * Minimises a black-box function over a box by evolving a population kept in unit coordinates,
 * where 0 and 1 stand for the two bounds of a parameter. The solver draws a stratified start,
 * evaluates it, then runs generations in which each member competes with one trial built from the
 * best member and the difference of two others. Points are mapped to real bounds only when the
 * function is called and when the result is returned. Slot 0 holds the lowest energy after
 * evaluation, and trials, convergence and the result rely on that. One random stream feeds every
 * draw, so reordering draws changes the result for a seed.
 */
#include "vennelcore/learnkit/solvers/differential_evolution.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

using Row = std::vector<double>;

// NumPy's argmin: the first minimum, and a NaN counts as the minimum.
std::size_t argmin_nan_first(const std::vector<double>& v) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::isnan(v[i])) return i;
    if (v[i] < v[best]) best = i;
  }
  return best;
}

// NumPy's pairwise sum of a flat float64 array.
double np_sum(const std::vector<double>& v) {
  return framekit::sum(framekit::NdArray::from_vector(v));
}

// Keeps references to the objective and the options, so both must outlive it; the free function
// below satisfies this by solving within the call.
class Solver {
 public:
  Solver(const DeObjective& f, const DifferentialEvolutionOptions& o) : f_(f), o_(o), rng_(o.seed) {
    if (o.bounds.empty()) throw ValueError(std::string(messages::kDeBounds));
    for (const auto& [lo, hi] : o.bounds) {
      if (!std::isfinite(lo) || !std::isfinite(hi)) throw ValueError(std::string(messages::kDeBounds));
      // Midpoint and width of each range. For bounds (2, 6) both are 4, so the unit value 0.25
      // maps to 4 + (0.25 - 0.5) * 4 = 3. Taking the absolute width lets a pair given high-first
      // describe the same box.
      arg1_.push_back(0.5 * (lo + hi));
      arg2_.push_back(std::fabs(lo - hi));
    }
    dim_ = o.bounds.size();
    // With popsize 15 and 2 parameters this gives 30 members; popsize 1 would give 2 and is raised
    // to 5. Mutation needs two members besides the candidate.
    members_ = std::max<std::size_t>(5, static_cast<std::size_t>(o.popsize * static_cast<double>(dim_)));
    init_population_lhs();
  }

  DifferentialEvolutionResult solve() {
    if (all_infinite()) evaluate_population();
    DifferentialEvolutionResult res;
    std::int64_t nit = 0;
    bool converged_early = false;
    for (nit = 1; nit <= o_.maxiter; ++nit) {
      next_generation();
      if (converged()) {
        converged_early = true;
        break;
      }
    }
    // A loop that runs out leaves the counter at maxiter + 1, so it is set back to the number of
    // generations really run.
    if (!converged_early) nit = o_.maxiter;
    res.x = scale(population_[0]);
    res.fun = energies_[0];
    res.nfev = nfev_;
    res.nit = nit;
    res.success = converged_early;
    return res;
  }

 private:
  void init_population_lhs() {
    const double segsize = 1.0 / static_cast<double>(members_);
    const std::vector<double> u = rng_.uniform(0.0, 1.0, static_cast<std::int64_t>(members_ * dim_));
    std::vector<Row> samples(members_, Row(dim_));
    // Sample i falls in the i-th of members_ equal slices of [0, 1). Permuting each column
    // separately below keeps one sample per slice in every parameter while breaking the link
    // between parameters.
    for (std::size_t i = 0; i < members_; ++i)
      for (std::size_t j = 0; j < dim_; ++j)
        samples[i][j] = segsize * u[i * dim_ + j] + static_cast<double>(i) * segsize;
    population_.assign(members_, Row(dim_, 0.0));
    for (std::size_t j = 0; j < dim_; ++j) {
      const std::vector<std::int64_t> order = rng_.permutation(static_cast<std::int64_t>(members_));
      for (std::size_t i = 0; i < members_; ++i)
        population_[i][j] = samples[static_cast<std::size_t>(order[i])][j];
    }
    // Infinity marks members not yet evaluated; all_infinite() tests for it before the first
    // generation.
    energies_.assign(members_, std::numeric_limits<double>::infinity());
  }

  Row scale(const Row& trial) const {
    Row out(dim_);
    for (std::size_t j = 0; j < dim_; ++j) out[j] = arg1_[j] + (trial[j] - 0.5) * arg2_[j];
    return out;
  }

  double energy(const Row& trial) {
    const Row p = scale(trial);
    ++nfev_;
    return f_(p);
  }

  bool all_infinite() const {
    return std::all_of(energies_.begin(), energies_.end(), [](double e) { return std::isinf(e); });
  }

  void evaluate_population() {
    for (std::size_t i = 0; i < members_; ++i) energies_[i] = energy(population_[i]);
    promote_lowest_energy();
  }

  void promote_lowest_energy() {
    const std::size_t l = argmin_nan_first(energies_);
    std::swap(energies_[0], energies_[l]);
    std::swap(population_[0], population_[l]);
  }

  std::vector<std::int64_t> select_samples(std::size_t candidate) {
    std::vector<std::int64_t> idxs;
    idxs.reserve(members_ - 1);
    for (std::size_t i = 0; i < members_; ++i)
      if (i != candidate) idxs.push_back(static_cast<std::int64_t>(i));
    // The whole list is shuffled although mutate() reads just two entries, because the shuffle's
    // length decides how much of the random stream is used.
    rng_.shuffle(idxs);
    idxs.resize(std::min<std::size_t>(5, idxs.size()));
    return idxs;
  }

  Row mutate(std::size_t candidate) {
    Row trial = population_[candidate];
    // This coordinate takes the mutated value whatever the crossover draws say, so at least one is
    // always rebuilt. The draws must stay in this order: fill point, samples, crossovers.
    const auto fill_point = static_cast<std::size_t>(rng_.choice_one(static_cast<std::int64_t>(dim_)));
    const std::vector<std::int64_t> s = select_samples(candidate);
    const Row& r0 = population_[static_cast<std::size_t>(s[0])];
    const Row& r1 = population_[static_cast<std::size_t>(s[1])];
    const std::vector<double> crossovers = rng_.uniform(0.0, 1.0, static_cast<std::int64_t>(dim_));
    for (std::size_t j = 0; j < dim_; ++j) {
      // With best 0.6, factor 0.8 and partners 0.9 and 0.3 the value is 0.6 + 0.8 * 0.6 = 1.08,
      // which ensure_constraint() then redraws.
      if (crossovers[j] < o_.recombination || j == fill_point)
        trial[j] = population_[0][j] + scale_ * (r0[j] - r1[j]);
    }
    return trial;
  }

  // Entries outside [0, 1] are drawn afresh, in position order.
  void ensure_constraint(Row& trial) {
    std::vector<std::size_t> out_of_range;
    for (std::size_t j = 0; j < dim_; ++j)
      if (trial[j] > 1 || trial[j] < 0) out_of_range.push_back(j);
    if (out_of_range.empty()) return;
    const std::vector<double> u = rng_.uniform(0.0, 1.0, static_cast<std::int64_t>(out_of_range.size()));
    for (std::size_t k = 0; k < out_of_range.size(); ++k) trial[out_of_range[k]] = u[k];
  }

  void next_generation() {
    if (all_infinite()) evaluate_population();
    scale_ = rng_.uniform(o_.mutation_low, o_.mutation_high);
    for (std::size_t c = 0; c < members_; ++c) {
      Row trial = mutate(c);
      ensure_constraint(trial);
      const double e = energy(trial);
      // Ties replace the member, which lets the population drift across flat regions; a NaN energy
      // fails the comparison and is rejected. Replacement is immediate, so later candidates in
      // this generation already build on the new member.
      if (e <= energies_[c]) {
        population_[c] = std::move(trial);
        energies_[c] = e;
        if (e <= energies_[0]) promote_lowest_energy();
      }
    }
  }

  // The spread of the energies is within atol + tol x |their mean|.
  bool converged() const {
    // An infinite energy would make the mean and the spread meaningless, so such a population
    // counts as not converged.
    if (std::any_of(energies_.begin(), energies_.end(), [](double e) { return std::isinf(e); })) return false;
    const double n = static_cast<double>(energies_.size());
    const double mean = np_sum(energies_) / n;
    std::vector<double> sq(energies_.size());
    for (std::size_t i = 0; i < sq.size(); ++i) {
      const double d = energies_[i] - mean;
      sq[i] = d * d;
    }
    const double std_dev = std::sqrt(np_sum(sq) / n);
    // With tol 0.01, atol 0 and a mean energy of 100, the standard deviation must be at most 1.
    return std_dev <= o_.atol + o_.tol * std::fabs(mean);
  }

  const DeObjective& f_;
  const DifferentialEvolutionOptions& o_;
  core::RandomState rng_;
  std::vector<double> arg1_;
  std::vector<double> arg2_;
  std::size_t dim_ = 0;
  std::size_t members_ = 0;
  std::vector<Row> population_;
  std::vector<double> energies_;
  double scale_ = 0.5;
  std::int64_t nfev_ = 0;
};

}  // namespace

DifferentialEvolutionResult differential_evolution(const DeObjective& f,
                                                   const DifferentialEvolutionOptions& options) {
  Solver solver(f, options);
  return solver.solve();
}

}  // namespace vennelcore::learnkit
