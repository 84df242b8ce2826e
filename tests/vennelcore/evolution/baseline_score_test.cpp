// The percentile-bucket baseline: a finite best test score, the booster or
// its importance, and the early-stopping keys it requires.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "framekit/frame/column.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/scoring/baseline_score.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::evolution {
namespace {

using core::Value;

class BaselineScoreTest : public testing::EvolutionTest {};

TEST_F(BaselineScoreTest, ScoresAndImportanceOfTheBucketPipeline) {
  auto data = [](int n, double shift, framekit::NdArray& y) {
    std::vector<double> a, b, t;
    for (int i = 0; i < n; ++i) {
      a.push_back(std::sin(i * 0.7 + shift));
      b.push_back(std::cos(i * 1.3 + shift));
      t.push_back(2 * a.back() + (b.back() > 0 ? 1.0 : 0.0));
    }
    y = framekit::NdArray::from_vector(t);
    return framekit::Frame({framekit::Column::from_vector(a), framekit::Column::from_vector(b)}, {"a", "b"});
  };
  framekit::NdArray ty, vy;
  const framekit::Frame tX = data(80, 0, ty), vX = data(40, 0.3, vy);
  Value param = Value::dict({{"max_depth", 3},
                             {"n_jobs", 1},
                             {"learning_rate", 0.3},
                             {"early_stopping_rounds", 5},
                             {"early_stopping_threshold", 0.0},
                             {"early_stopping_limit", 0}});
  auto [score, booster] = get_TervikModel_score(param, tX, ty, vX, vy);
  EXPECT_TRUE(std::isfinite(score));
  ASSERT_TRUE(std::holds_alternative<models::XgbEstimator>(booster));
  EXPECT_EQ(std::get<models::XgbEstimator>(booster).best_score(), score);
  // The seed is not used.
  auto [again, imp] = get_TervikModel_score(param, tX, ty, vX, vy, 99, true);
  EXPECT_EQ(again, score);
  ASSERT_TRUE(std::holds_alternative<models::FullImportance>(imp));
  // The interaction table of the bucket columns ("a.0" .. "a.3", "b.0" ..
  // "b.3"), no interaction deeper than 5.
  const models::FullImportance& table = std::get<models::FullImportance>(imp);
  const std::set<std::string> buckets{"a.0", "a.1", "a.2", "a.3", "b.0", "b.1", "b.2", "b.3"};
  ASSERT_FALSE(table.long_list.empty());
  for (const auto& e : table.long_list) {
    EXPECT_LE(e.depth, 5);
    std::size_t from = 0;
    for (std::size_t bar = 0; bar != std::string::npos; from = bar + 1) {
      bar = e.name.find('|', from);
      EXPECT_TRUE(buckets.count(e.name.substr(from, bar == std::string::npos ? bar : bar - from))) << e.name;
    }
  }

  // A threshold no round can clear: the first round stays the best.
  Value strict = param.deep_copy();
  strict.set("early_stopping_threshold", 1e9);
  auto [strict_score, strict_booster] = get_TervikModel_score(strict, tX, ty, vX, vy);
  EXPECT_EQ(std::get<models::XgbEstimator>(strict_booster).best_iteration(), std::optional<std::int64_t>(0));
  EXPECT_NE(std::get<models::XgbEstimator>(booster).best_iteration(), std::optional<std::int64_t>(0));
  EXPECT_GT(strict_score, score);  // the error of the first round

  param.erase(Value("early_stopping_limit"));
  EXPECT_THROW(get_TervikModel_score(param, tX, ty, vX, vy), KeyError);
}

// Each call loads the boosted-tree library under the debug marks, with the
// process title saying so while it loads, and puts the title back.
TEST_F(BaselineScoreTest, EachCallLoadsTheLibraryUnderTheMarksAndTitle) {
  std::vector<double> a, t;
  for (int i = 0; i < 30; ++i) {
    a.push_back(i % 7);
    t.push_back(i % 3);
  }
  const framekit::Frame X({framekit::Column::from_vector(a)}, {"a"});
  const framekit::NdArray y = framekit::NdArray::from_vector(t);
  const Value param = Value::dict({{"max_depth", 2},
                                   {"n_jobs", 1},
                                   {"early_stopping_rounds", 2},
                                   {"early_stopping_threshold", 0.0},
                                   {"early_stopping_limit", 0}});
  std::vector<std::string> titles;
  system::set_proctitle_observer([&titles](const std::string& s) { titles.push_back(s); });
  set("debug_tvnmodel_level", Value(1));
  set("debug_print", Value(true));
  for (int call = 0; call < 2; ++call) {
    titles.clear();
    const std::string before = system::get_proctitle();
    ::testing::internal::CaptureStdout();
    get_TervikModel_score(param, X, y, X, y);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The load comes first; the pipeline's steps then title their own work.
    ASSERT_GE(titles.size(), 2U);
    EXPECT_EQ(titles[0], before + "-import_xgboost");
    EXPECT_EQ(titles[1], before);
    EXPECT_NE(out.find("get_TervikModel_score importing xgboost/lightgbm in PID"), std::string::npos) << out;
    EXPECT_NE(out.find("Done vennelcore::evolution::get_TervikModel_score importing"), std::string::npos)
        << out;
  }
  set("debug_print", Value(false));
  set("debug_tvnmodel_level", Value(0));
  system::set_proctitle_observer({});
}

}  // namespace
}  // namespace vennelcore::evolution
