/*
 * Runs the differential evolution minimiser on small analytic objectives. Stored reference runs
 * name an objective, a dimension, a population size, a generation limit and a seed; the test looks
 * the objective up by name and compares the evaluation and generation counts, the success flag and
 * the optimum. The other tests watch the points passed to the objective and check that bad bounds
 * and exceptions from the objective reach the caller.
 */
#include "vennelcore/learnkit/solvers/differential_evolution.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::learnkit {
namespace {

const double kCentre[] = {0.3, 0.7, 0.05, 0.9};

double sphere(std::span<const double> x) {
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = x[i] - kCentre[i];
    s += d * d;
  }
  return s;
}

// The minimum is 0 with every coordinate at 1, which is the upper corner of the box used here.
// With one dimension the loop does not run and the result is 0.
double rosenbrock(std::span<const double> x) {
  double s = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    const double b = 1.0 - x[i];
    s += 100.0 * a * a + b * b;
  }
  return s;
}

// The lower bound is -0.1, so part of the search box returns NaN.
double nan_below_zero(std::span<const double> x) {
  return x[0] < 0 ? std::numeric_limits<double>::quiet_NaN() : sphere(x);
}

// The keys must match the func names in the fixture; an unknown name throws at the lookup.
const std::map<std::string, DeObjective>& objectives() {
  static const std::map<std::string, DeObjective> m = {
      {"sphere", sphere},
      {"rosenbrock", rosenbrock},
      {"nan_below_zero", nan_below_zero},
      {"flat", [](std::span<const double>) { return 1.0; }},
  };
  return m;
}

DifferentialEvolutionOptions blend_options(std::size_t dim, double popsize, std::int64_t maxiter,
                                           std::int64_t seed) {
  return {.bounds = std::vector<std::pair<double, double>>(dim, {-0.1, 1.0}),
          .maxiter = maxiter,
          .popsize = popsize,
          .seed = seed};
}

// The population, the trials and the stopping generation follow the
// reference's draws exactly, so the result is the reference's to the bit.
TEST(DifferentialEvolution, MatchesTheReferenceRuns) {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/differential_evolution.json");
  const nlohmann::json f = nlohmann::json::parse(in);
  for (const nlohmann::json& c : f.at("cases")) {
    SCOPED_TRACE(c.dump());
    const auto r = differential_evolution(
        objectives().at(c.at("func").get<std::string>()),
        blend_options(c.at("dim").get<std::size_t>(), c.at("popsize").get<double>(),
                      c.at("maxiter").get<std::int64_t>(), c.at("seed").get<std::int64_t>()));
    EXPECT_EQ(r.nfev, c.at("nfev").get<std::int64_t>());
    EXPECT_EQ(r.nit, c.at("nit").get<std::int64_t>());
    EXPECT_EQ(r.success, c.at("success").get<bool>());
    // JSON has no NaN, so null stands for a run whose best value is NaN.
    if (c.at("fun").is_null())
      EXPECT_TRUE(std::isnan(r.fun));
    else
      EXPECT_DOUBLE_EQ(r.fun, c.at("fun").get<double>());
    const auto want = c.at("x").get<std::vector<double>>();
    ASSERT_EQ(r.x.size(), want.size());
    for (std::size_t j = 0; j < want.size(); ++j) EXPECT_DOUBLE_EQ(r.x[j], want[j]);
  }
}

TEST(DifferentialEvolution, StaysWithinBoundsAndFindsAnInteriorMinimum) {
  std::int64_t calls = 0;
  bool outside = false;
  // The wrapper counts its own calls, so nfev has to account for every evaluation, and it records
  // any coordinate outside the box at any time, not just in the final result.
  const DeObjective f = [&](std::span<const double> x) {
    ++calls;
    for (const double v : x) outside = outside || v < -0.1 || v > 1.0;
    return sphere(x);
  };
  const auto r = differential_evolution(f, blend_options(3, 5, 1000, 123));
  EXPECT_FALSE(outside);
  EXPECT_EQ(r.nfev, calls);
  for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(r.x[j], kCentre[j], 1e-6);
}

TEST(DifferentialEvolution, RefusesBadBoundsAndPassesObjectiveErrorsOn) {
  // Default options carry no bounds, so there is no dimension to search.
  EXPECT_THROW(differential_evolution(sphere, {}), ValueError);
  DifferentialEvolutionOptions o = blend_options(2, 5, 10, 0);
  o.bounds[1].second = std::numeric_limits<double>::infinity();
  EXPECT_THROW(differential_evolution(sphere, o), ValueError);
  // The error must arrive with its own type, neither swallowed nor treated as a bad score.
  const DeObjective failing = [](std::span<const double>) -> double { throw RuntimeError("scorer broke"); };
  EXPECT_THROW(differential_evolution(failing, blend_options(2, 5, 10, 0)), RuntimeError);
}

}  // namespace
}  // namespace vennelcore::learnkit
