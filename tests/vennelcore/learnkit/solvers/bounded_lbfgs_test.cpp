#include "vennelcore/learnkit/solvers/bounded_lbfgs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vennelcore/core/errors.h"

namespace vennelcore::learnkit {
namespace {

constexpr double kFree = -std::numeric_limits<double>::infinity();

TEST(BoundedLbfgs, BoundsHoldWhereTheUnboundedMinimumLiesBeyondThem) {
  // sum_i w_i (x_i - c_i)^2 + 0.5 (x_0 - x_1)^2: the coupling moves the free
  // optimum, so a variable held at its bound changes where the others end.
  const std::vector<double> c = {-2.0, 3.0, -1.0, 0.5}, w = {1.0, 2.0, 4.0, 0.5};
  const std::vector<double> lower = {0.0, kFree, 0.0, 1.0};
  auto f = [&](const double* x, double* g) {
    double v = 0.5 * (x[0] - x[1]) * (x[0] - x[1]);
    for (size_t i = 0; i < c.size(); ++i) {
      v += w[i] * (x[i] - c[i]) * (x[i] - c[i]);
      g[i] = 2 * w[i] * (x[i] - c[i]);
    }
    g[0] += x[0] - x[1];
    g[1] -= x[0] - x[1];
    return v;
  };
  std::vector<double> x = {5.0, 5.0, -3.0, 0.0};  // the start is moved onto the bounds
  const BoundedLbfgsResult r = minimize_bounded_lbfgs(f, x, lower);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(x[0], 0.0);                       // held: its gradient there is positive
  EXPECT_NEAR(x[1], 12.0 / 5.0, 1e-9);        // 4 (x1 - 3) + x1 = 0 with x0 at 0
  EXPECT_EQ(x[2], 0.0);
  EXPECT_EQ(x[3], 1.0);
  std::vector<double> g(4);
  EXPECT_NEAR(r.fx, f(x.data(), g.data()), 1e-12);
}

TEST(BoundedLbfgs, FreeRosenbrockAndAnL1FitBySplitVariables) {
  auto rosen = [](const double* x, double* g) {
    g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
    g[1] = 200 * (x[1] - x[0] * x[0]);
    return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
  };
  std::vector<double> x = {-1.2, 1.0};
  const BoundedLbfgsResult r = minimize_bounded_lbfgs(rosen, x, {kFree, kFree});
  EXPECT_TRUE(r.converged);
  EXPECT_NEAR(x[0], 1.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
  EXPECT_LT(r.evaluations, 200);

  // 0.5 (b - c)^2 + lambda |b| per coordinate, as b = u - v with u, v >= 0:
  // the soft threshold of c, exactly 0 inside [-lambda, lambda].
  const std::vector<double> c = {3.0, -0.4, 0.7, -2.5};
  const double lambda = 1.0;
  auto l1 = [&](const double* z, double* g) {
    double v = 0;
    for (size_t i = 0; i < c.size(); ++i) {
      const double b = z[i] - z[c.size() + i];
      v += 0.5 * (b - c[i]) * (b - c[i]) + lambda * (z[i] + z[c.size() + i]);
      g[i] = (b - c[i]) + lambda;
      g[c.size() + i] = -(b - c[i]) + lambda;
    }
    return v;
  };
  std::vector<double> z(8, 0.0);
  EXPECT_TRUE(minimize_bounded_lbfgs(l1, z, std::vector<double>(8, 0.0)).converged);
  const std::vector<double> want = {2.0, 0.0, 0.0, -1.5};
  for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(z[i] - z[c.size() + i], want[i], 1e-9) << i;
}

TEST(BoundedLbfgs, BadSizesAndANonFiniteStart) {
  std::vector<double> x = {1.0, 2.0};
  auto f = [](const double* p, double* g) {
    g[0] = g[1] = 0;
    return p[0] > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  };
  EXPECT_THROW(minimize_bounded_lbfgs(f, x, {0.0}), ValueError);
  const BoundedLbfgsResult r = minimize_bounded_lbfgs(f, x, {kFree, kFree});
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.evaluations, 1);
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0}));
}

}  // namespace
}  // namespace vennelcore::learnkit
