// Biased skewness and excess kurtosis: SciPy 1.10.1's values on a sample
// (printed by /usr/bin/python3), the flat-sample forms and NaN.
#include "vennelcore/learnkit/stats/moments.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vennelcore::learnkit {
namespace {

TEST(Moments, SkewAndKurtosis) {
  const std::vector<double> x = {1.0, 2.0, 3.0, 10.0, -4.5};
  EXPECT_NEAR(skew(x), 0.2801346457506895, 1e-14);
  EXPECT_NEAR(kurtosis(x), -0.5662060573934409, 1e-14);
  // Flat to the precision of the mean (0.1 three times is not exactly flat).
  for (const std::vector<double>& flat : {std::vector<double>{4}, {0.1, 0.1, 0.1}, {2, 2, 2, 2, 2}}) {
    EXPECT_EQ(skew(flat), 0.0);
    EXPECT_EQ(kurtosis(flat), -3.0);
  }
  const std::vector<double> with_nan = {1, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_TRUE(std::isnan(skew(with_nan)));
  EXPECT_TRUE(std::isnan(kurtosis(with_nan)));
}

}  // namespace
}  // namespace vennelcore::learnkit
