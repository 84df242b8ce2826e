// Custom regression objectives and the non-finite clean-up.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vennelcore/models/base/contribs.h"
#include "vennelcore/models/base/objectives.h"

namespace vennelcore::models {
namespace {

// Checks two regression losses and the replacement of non-finite numbers. The losses take actual
// values, then predictions, and return the gradients as first and the second derivatives as
// second, one entry per row.
TEST(Objectives, LogcoshAndFair) {
  // The gradient is tanh(r) and the second derivative 1 - tanh(r)^2, with r = prediction - actual:
  // r = 0.5 gives 0.4621 and 1 - 0.2136 = 0.7864.
  const GradHess lc = custom_objective_logcosh_linear({0, 0, 1}, {0.5, -2, 1});
  EXPECT_DOUBLE_EQ(lc.first[0], 0.46211715726000974);
  EXPECT_DOUBLE_EQ(lc.second[0], 0.7864477329659274);
  EXPECT_DOUBLE_EQ(lc.first[1], -0.9640275800758169);
  EXPECT_DOUBLE_EQ(lc.first[2], 0.0);
  EXPECT_DOUBLE_EQ(lc.second[2], 1.0);

  // actual 1..10: c = 1.9.
  std::vector<double> actual, pred;
  for (int i = 1; i <= 10; ++i) actual.push_back(i);
  pred = actual;
  pred[0] += 1.9;
  pred[1] -= 3.8;
  const GradHess fair = custom_objective_fair(actual, pred);
  // The gradient is c * r / (|r| + c): 1.9 * 1.9 / 3.8 = 0.95. The second derivative is (c / (|r|
  // + c))^2 = 0.25.
  EXPECT_DOUBLE_EQ(fair.first[0], 0.95);
  EXPECT_DOUBLE_EQ(fair.second[0], 0.25);
  EXPECT_NEAR(fair.first[1], -1.2666666666666668, 1e-15);
  EXPECT_NEAR(fair.second[1], 0.11111111111111113, 1e-15);
  EXPECT_DOUBLE_EQ(fair.first[2], 0.0);

  // NaN among the actual values, or a constant of 0 or below: c = 2.
  for (const std::vector<double>& a : {std::vector<double>{NAN, 1}, std::vector<double>{-5, 0}}) {
    const GradHess g = custom_objective_fair_linear(a, {a[1] + 2, a[1] + 2});
    EXPECT_DOUBLE_EQ(g.first[1], 1.0);  // 2 * 2 / (2 + 2)
    // Only a row whose own actual value is NaN may have a non-finite gradient.
    EXPECT_TRUE(std::isfinite(g.first[0]) || std::isnan(a[0]));
  }
}

TEST(Objectives, NaninfToNum) {
  const auto d = framekit::NdArray::from_vector(std::vector<double>{NAN, INFINITY, -INFINITY, 1.5});
  const framekit::NdArray out = naninf_to_num(d);
  EXPECT_EQ(out.to_doubles(), (std::vector<double>{0, std::numeric_limits<double>::max(),
                                                   std::numeric_limits<double>::lowest(), 1.5}));
  // The input keeps its NaN, so the clean-up must not write in place.
  EXPECT_TRUE(std::isnan(d.get(0)));
  // The replacement limit follows the element type.
  const auto f = framekit::NdArray::from_vector(std::vector<float>{INFINITY});
  EXPECT_EQ(naninf_to_num(f).at<float>(0), std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace vennelcore::models
