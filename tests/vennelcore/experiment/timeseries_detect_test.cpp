// Time-structure detection: the row-influence and independence checks, and
// the time-group key search.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/experiment/timeseries/iid.h"

namespace vennelcore::experiment {
namespace {

class timeseries_detect : public testing::EngineTest {};

TEST_F(timeseries_detect, SizingRulesAndTargetConversion) {
  const std::pair<double, std::int64_t> bins[] = {{10, 2},     {40, 3},     {99, 4},    {100, 5},     {1000, 10},
                                                  {10000, 15}, {50000, 17}, {1e5, 21},  {1e6, 28},    {1e8, 45},
                                                  {1e8 + 1, 47}, {1e13, 107}, {1e13 + 1, 110}};
  for (const auto& [n, b] : bins) EXPECT_EQ(IIDDetector::get_bins_based_on_size(n), b) << n;
  EXPECT_EQ(IIDDetector::get_pvalue_based_on_size(10000), 0.0001);
  EXPECT_EQ(IIDDetector::get_pvalue_based_on_size(100000), 0.001);
  EXPECT_EQ(IIDDetector::get_pvalue_based_on_size(100001), 0.01);
  EXPECT_EQ(IIDDetector::convert_y_to_numeric(framekit::Column::from_strings({"a", "b", "b", "a"})),
            (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(IIDDetector::convert_y_to_numeric(framekit::Column::from_strings({"x", "y", "y"})),
            (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(IIDDetector(-5).bins(), 20);
  EXPECT_THROW(IIDDetector(std::nullopt, 0.0), AssertionError);
  EXPECT_EQ(RowInfluenceDetector::replace_means({0, 0, 1}, {1.0, 3.0, 5.0}), (std::vector<double>{2, 2, 5}));
}

TEST_F(timeseries_detect, RowInfluenceGradesAndGates) {
  const RowInfluenceDetector d;
  EXPECT_EQ(d.bins(), 15);
  EXPECT_EQ(d.p_value(), 0.01);
  std::vector<double> trend(200);
  for (std::size_t i = 0; i < trend.size(); ++i) trend[i] = static_cast<double>(i) + std::sin(static_cast<double>(i));
  auto r = d.transform(trend);
  EXPECT_TRUE(r.has_significant_temporal_or_seasonal);
  EXPECT_GT(r.corr, 0.99);
  EXPECT_EQ(r.message, "Strong seasonal elements detected.");
  const auto flat = d.transform(std::vector<double>(50, 3.0));
  EXPECT_FALSE(flat.has_significant_temporal_or_seasonal);
  EXPECT_EQ(flat.message, "No seasonal elements detected.");
  EXPECT_TRUE(std::isnan(flat.corr));
  EXPECT_THROW(d.transform({1, 2, 3}, std::vector<double>{1, 2}), AssertionError);
}

framekit::Frame trend_frame(bool shuffled) {
  const int n = 400;
  std::vector<std::string> dates;
  std::vector<double> y;
  core::RandomState rng(5);
  for (int i = 0; i < n; ++i) {
    dates.push_back(fmt::format("2020-{:02d}-{:02d}", 1 + i / 28 % 12, 1 + i % 28));
    y.push_back(i / 40.0 + rng.normal());
  }
  if (shuffled) {
    std::vector<std::int64_t> p(n);
    std::iota(p.begin(), p.end(), 0);
    rng.shuffle(p);
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(p[static_cast<std::size_t>(i)])];
    y = s;
  }
  return framekit::Frame({{"d", framekit::Column::from_strings(dates)}, {"y", framekit::Column::from_vector(y)}});
}

TEST_F(timeseries_detect, IsIidOnATrendAndOnItsShuffledCopy) {
  IIDDetector det;
  const auto X = trend_frame(false);
  const auto copy = X;
  const auto r = det.is_iid(X, "y", nullptr, std::vector<std::string>{"d"}, false);
  EXPECT_FALSE(r.iid);
  ASSERT_EQ(r.table.size(), 2u);
  // Row order follows the trend closer than the dates, which wrap around each year.
  EXPECT_EQ(r.table[0].order, "row_order");
  EXPECT_EQ(r.table[1].order, "d");
  EXPECT_GE(r.table[0].trend_corr, r.table[1].trend_corr);
  EXPECT_TRUE(X.equals(copy));
  EXPECT_EQ(det.bins(), 6);
  EXPECT_EQ(det.p_value(), 0.0001);
  EXPECT_EQ(det.list_of_col_names(), (std::vector<std::string>{"row_order", "d"}));
  IIDDetector other;
  EXPECT_TRUE(other.is_iid(trend_frame(true), "y", nullptr, std::nullopt, false).iid);
  EXPECT_EQ(other.list_of_col_names(), (std::vector<std::string>{"row_order"}));
}

}  // namespace
}  // namespace vennelcore::experiment
