/*
 * Checks the Breusch-Godfrey test and the Pearson correlation against values read from one JSON
 * fixture, then against small hand-written series. The p-value shortcut is compared with the full
 * result on the same arguments, so a fixture value that holds for one holds for both. The
 * hand-written series cover the default regressor, input too short or of the wrong length, and
 * NaN.
 */
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/stats/pearson.h"
#include "vennelcore/learnkit/stats/serial_corr.h"

namespace vennelcore::learnkit {
namespace {

nlohmann::json fixture() {
  std::ifstream in(VENNEL_TEST_DATA_DIR "/timeseries/stats.json");
  return nlohmann::json::parse(in);
}

TEST(BreuschGodfrey, MatchesTheReferenceIncludingShortSeriesAndGivenRegressors) {
  const nlohmann::json cases = fixture();  // held: the loop ranges over a member
  for (const auto& c : cases["breusch_godfrey"]) {
    const auto y = c["y"].get<std::vector<double>>();
    std::optional<std::vector<std::vector<double>>> X;
    // A null in the fixture leaves X or nlags empty, so that case runs on the library's own
    // default.
    if (!c["X"].is_null()) X = std::vector<std::vector<double>>{c["X"].get<std::vector<double>>()};
    std::optional<std::int64_t> nlags;
    if (!c["nlags"].is_null()) nlags = c["nlags"].get<std::int64_t>();
    const auto bg = breusch_godfrey(y, X, nlags);
    const std::string name = c["name"];
    EXPECT_NEAR(bg.f_pvalue, c["f_pvalue"].get<double>(), 1e-10) << name;
    EXPECT_NEAR(bg.lm_pvalue, c["lm_pvalue"].get<double>(), 1e-10) << name;
    // The tolerance is relative above 1 and absolute below: an F value of 250 may be off by
    // 2.5e-6, one of 0.4 by 1e-8.
    EXPECT_NEAR(bg.fvalue, c["fvalue"].get<double>(), 1e-8 * std::max(1.0, c["fvalue"].get<double>())) << name;
    EXPECT_EQ(check_serial_corr(y, X, nlags), bg.f_pvalue) << name;
  }
}

TEST(BreuschGodfrey, DefaultRegressorIsTheTrendAndTooShortSeriesFail) {
  const std::vector<double> y{1, 3, 2, 5, 4, 6, 8, 7, 9, 12, 10, 11};
  std::vector<double> pos(y.size());
  for (std::size_t i = 0; i < pos.size(); ++i) pos[i] = static_cast<double>(i);
  EXPECT_NEAR(check_serial_corr(y), check_serial_corr(y, std::vector<std::vector<double>>{pos}), 1e-12);
  // Four observations leave no lag to test by default.
  EXPECT_THROW(check_serial_corr(std::vector<double>{1, 2, 4, 3}), ValueError);
  // A regressor of two values cannot be lined up with twelve observations.
  EXPECT_THROW(check_serial_corr(y, std::vector<std::vector<double>>{{1, 2}}), ValueError);
}

TEST(Pearsonr, MatchesSciPy) {
  const nlohmann::json cases = fixture();
  for (const auto& c : cases["pearsonr"]) {
    const auto r = pearsonr(c["x"].get<std::vector<double>>(), c["y"].get<std::vector<double>>());
    EXPECT_NEAR(r.r, c["r"].get<double>(), 1e-12) << c["name"];
    EXPECT_NEAR(r.p_value, c["p"].get<double>(), 1e-12) << c["name"];
  }
}

TEST(Pearsonr, ConstantInputIsNanAndTwoPointsArePerfect) {
  const std::vector<double> x{1, 2, 3}, flat{5, 5, 5};
  // A constant series has no variance to divide by, so r is undefined, and the p-value with it.
  EXPECT_TRUE(std::isnan(pearsonr(x, flat).r));
  EXPECT_TRUE(std::isnan(pearsonr(x, flat).p_value));
  const auto two = pearsonr(std::vector<double>{1, 2}, std::vector<double>{4, 1});
  // Any two distinct points lie on a line, here a falling one, so r is exactly -1 and the p-value
  // 1.
  EXPECT_EQ(two.r, -1.0);
  EXPECT_EQ(two.p_value, 1.0);
  const auto with_nan = pearsonr(std::vector<double>{NAN, 2}, std::vector<double>{4, 1});
  EXPECT_TRUE(std::isnan(with_nan.r));
  // With two points the p-value stays 1 even where r is NaN.
  EXPECT_EQ(with_nan.p_value, 1.0);
  EXPECT_TRUE(std::isnan(pearsonr(std::vector<double>{1, 2}, std::vector<double>{4, NAN}).r));
  EXPECT_THROW(pearsonr(std::vector<double>{1}, std::vector<double>{1}), ValueError);
}

}  // namespace
}  // namespace vennelcore::learnkit
