// The row arithmetic of the lag-derived transformers: the eight aggregates
// against NumPy and SciPy (tests/tools/transformers/make_lag_derived_fixtures.py),
// the marker fill, the moving averages of differenced lags and the
// per-row regression lines.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/transformers/lags/lag_rows.h"

namespace vennelcore::transformers {
namespace {

// Checks the functions that work on LagRows in two ways: on short rows worked out by hand and on
// the sets read from the JSON fixtures. rows_of turns nested vectors into a matrix with one scored
// row per line and one lag size per column, and expect_close compares a result with the wanted
// vector row by row. Rows holding the marker go through fill_missing_lags before the moving
// averages and the regression lines, while the aggregates take them as they are.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The width comes from the first row and each row writes its own length, so the rows must be
// equally long. No rows give a 0 by 0 matrix.
LagRows rows_of(const std::vector<std::vector<double>>& v) {
  LagRows m(static_cast<Eigen::Index>(v.size()), static_cast<Eigen::Index>(v.empty() ? 0 : v[0].size()));
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = 0; j < v[i].size(); ++j)
      m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = v[i][j];
  return m;
}

nlohmann::json fixtures() {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/transformers/lag_derived.json");
  return nlohmann::json::parse(in);
}

// The tolerance is absolute up to a magnitude of 1 and relative above it: a wanted 40 with tol
// 1e-12 allows a gap of 4e-11. A failed ASSERT leaves only this helper, so the calling test goes
// on.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double tol,
                  const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::abs(want[i]))) << what << " row " << i;
}

TEST(LagRows, AggregatesMatchNumpyAndScipy) {
  const nlohmann::json cases = fixtures();  // held: the loop ranges over a member
  for (const auto& c : cases["aggregates"]) {
    const LagRows m = rows_of(c["rows"].get<std::vector<std::vector<double>>>());
    for (const LagAggregate& a : kLagAggregates)
      expect_close(a.reduce(m), c["aggregates"][std::string(a.key)].get<std::vector<double>>(), 1e-12,
                   std::string(a.key).c_str());
  }
}

TEST(LagRows, WorkedRowsAndEdgeRows) {
  struct Case {
    std::vector<double> row;
    std::vector<double> want;  // min, max, mean, std, skew, kurtosis, median, sum
  };
  // Moments divide by the row length: the squared deviations of the first row add up to 32, so std
  // is sqrt(32/8) = 2, skew (42/8)/8 and kurtosis (356/8)/16 - 3. In the row of 0.1s the mean can
  // be off by rounding, and a bare ratio of the moments would then give a skew of magnitude 1
  // instead of 0. The -1 in the last two rows counts as a plain value.
  const std::vector<Case> cases = {
      {{2, 4, 4, 4, 5, 5, 7, 9}, {2, 9, 5, 2, 0.65625, -0.21875, 4.5, 40}},
      {{5}, {5, 5, 5, 0, 0, -3, 5, 5}},
      {{0.1, 0.1, 0.1}, {0.1, 0.1, 0.1, 0, 0, -3, 0.1, 0.30000000000000004}},
      {{-1, 5, 7}, {-1, 7, 11.0 / 3, std::sqrt(104.0 / 9), -0.5280049792181875, -1.5, 5, 11}},
      {{2, 4, -1}, {-1, 4, 5.0 / 3, std::sqrt(38.0 / 9), -0.23906314692954522, -1.5, 2, 5}},
  };
  for (const Case& c : cases) {
    const LagRows m = rows_of({c.row});
    for (std::size_t a = 0; a < kLagAggregates.size(); ++a)
      EXPECT_NEAR(kLagAggregates[a].reduce(m)[0], c.want[a], 1e-12)
          << kLagAggregates[a].key << " of row starting " << c.row[0];
  }
  // A NaN anywhere makes every statistic of its row NaN, and only of its row.
  const LagRows m = rows_of({{1, kNaN, 3}, {1, 2, 3}});
  for (const LagAggregate& a : kLagAggregates) {
    const auto out = a.reduce(m);
    EXPECT_TRUE(std::isnan(out[0])) << a.key;
    EXPECT_FALSE(std::isnan(out[1])) << a.key;
  }
}

TEST(LagRows, AggregateTableOrderAndLookup) {
  std::vector<std::string_view> keys;
  for (const LagAggregate& a : kLagAggregates) keys.push_back(a.key);
  // The order is part of the contract: the worked rows above index their wanted values by position
  // in this table.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"min", "max", "mean", "std", "skew", "kurtosis", "median",
                                                 "sum"}));
  EXPECT_EQ(find_lag_aggregate("kurtosis")->token, "Kurtosis");
  EXPECT_EQ(find_lag_aggregate("Mean"), nullptr);
}

TEST(LagRows, MarkerFillUsesTheRowMeanOrZero) {
  // The mean is taken over the lags that are present: 10, -1, 6 fills with (10 + 6) / 2 = 8, not
  // with 15 / 3 = 5.
  const LagRows f = fill_missing_lags(rows_of({{10, -1, 6}, {-1, -1, -1}, {1, 2, 3}}), -1);
  EXPECT_EQ(f.row(0), rows_of({{10, 8, 6}}).row(0));
  EXPECT_EQ(f.row(1), rows_of({{0, 0, 0}}).row(0));
  EXPECT_EQ(f.row(2), rows_of({{1, 2, 3}}).row(0));
  // A NaN marker equals nothing: NaN lags stay and nothing is filled.
  const LagRows g = fill_missing_lags(rows_of({{kNaN, 4}}), kNaN);
  EXPECT_TRUE(std::isnan(g(0, 0)));
  EXPECT_EQ(g(0, 1), 4);
}

TEST(LagRows, MovingAveragesOfDifferences) {
  const std::vector<std::int64_t> sizes = {1, 2, 4};
  // The exponent of 1 - alpha follows the lag size, not the column: sizes 1, 2, 4 give exponents
  // 0, 1, 3, so the last weight is 0.125 and not 0.25.
  EXPECT_EQ(ewma_weights(sizes, 0.5), (std::vector<double>{1, 0.5, 0.125}));
  EXPECT_EQ(ewma_weights(sizes, 1.0), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(ewma_weights(sizes, 0.0), (std::vector<double>{1, 1, 1}));
  struct Case {
    std::vector<double> lags;
    double order0, order1, order2;
  };
  // A difference is the next column minus the one before, weighted from the first weight on: 10,
  // 12, 20 gives 2 and 8, so order 1 is (2 + 0.5 * 8) / 1.5 = 4 and order 2 is 8 - 2 = 6. The
  // marker in the second row is filled with 15 first.
  const std::vector<Case> cases = {
      {{10, 12, 20}, 18.5 / 1.625, 4.0, 6.0},
      {{10, -1, 20}, 20 / 1.625, 5.0, 0.0},
      {{-1, -1, -1}, 0, 0, 0},
      {{10, 8, 4}, 14.5 / 1.625, -4 / 1.5, -2},
  };
  const auto w = ewma_weights(sizes, 0.5);
  for (const Case& c : cases) {
    const LagRows f = fill_missing_lags(rows_of({c.lags}), -1);
    EXPECT_NEAR(ewma_of_differences(f, w, 0)[0], c.order0, 1e-12);
    EXPECT_NEAR(ewma_of_differences(f, w, 1)[0], c.order1, 1e-12);
    EXPECT_NEAR(ewma_of_differences(f, w, 2)[0], c.order2, 1e-12);
  }
  const auto j = fixtures();
  const auto sz = j["lag_sizes"].get<std::vector<std::int64_t>>();
  const LagRows f = fill_missing_lags(rows_of(j["lag_rows"].get<std::vector<std::vector<double>>>()), -1);
  for (const auto& [alpha, want] : j["ewma"].items())
    for (int o = 0; o < 3; ++o)
      expect_close(ewma_of_differences(f, ewma_weights(sz, std::stod(alpha)), o),
                   want[static_cast<std::size_t>(o)].get<std::vector<double>>(), 1e-12, alpha.c_str());
}

TEST(LagRows, RegressionLinesThroughTheLags) {
  const std::vector<std::int64_t> sizes = {1, 2, 3};
  const LagRows f = fill_missing_lags(rows_of({{10, 8, 6}, {10, -1, 6}, {10, -1, -1}, {-1, -1, -1}}), -1);
  // Each lag sits at minus its size on the time axis: 10, 8, 6 at -1, -2, -3 rise by 2 per step
  // and reach 12 at 0, the scored time.
  const LagLines l = lag_lines(f, sizes);
  expect_close(l.intercept, {12, 12, 10, 0}, 1e-12, "intercept");
  expect_close(l.slope, {2, 2, 0, 0}, 1e-12, "slope");
  // Sizes 1 and 3 lie two steps apart, so the slope is (5 - 9) / 2 = -2; spacing by column would
  // give -4.
  const LagLines two = lag_lines(rows_of({{5, 9}}), std::vector<std::int64_t>{1, 3});
  EXPECT_NEAR(two.slope[0], -2, 1e-12);
  EXPECT_NEAR(two.intercept[0], 3, 1e-12);

  const auto j = fixtures();
  const auto sz = j["lag_sizes"].get<std::vector<std::int64_t>>();
  const LagLines got =
      lag_lines(fill_missing_lags(rows_of(j["lag_rows"].get<std::vector<std::vector<double>>>()), -1), sz);
  const auto want = j["lines"].get<std::vector<std::vector<double>>>();
  // The fixture holds each line as slope first, then intercept.
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got.slope[i], want[i][0], 1e-10) << i;
    EXPECT_NEAR(got.intercept[i], want[i][1], 1e-10) << i;
  }
}

}  // namespace
}  // namespace vennelcore::transformers
