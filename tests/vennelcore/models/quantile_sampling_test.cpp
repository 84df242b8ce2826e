// Quantile imbalanced sampling with a stand-in nested experiment that
// scores each row by its feature value.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/training/quantile_sampling.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;

class QuantileSampling : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
  void TearDown() override { set_nested_sampling_runner(nullptr); }
};

std::vector<double> column(const fk::Frame& f, const char* name) {
  return fk::NdArray::from_frame(f.select({name})).to_doubles();
}

TEST_F(QuantileSampling, KeepsMinorityAndSpreadsMajorityOverBands) {
  // 100 rows: 10 minority (score 1.0), 90 majority scored 0.00 .. 0.89.
  std::vector<double> score, y;
  std::vector<std::int64_t> minority, majority;
  for (int i = 0; i < 100; ++i) {
    const bool minor = i < 10;
    score.push_back(minor ? 1.0 : (i - 10) / 100.0);
    y.push_back(minor ? 1 : 0);
    (minor ? minority : majority).push_back(i);
  }
  const fk::Frame train{{"s", fk::Column::from_vector(score)}, {"y", fk::Column::from_vector(y)}};
  const std::filesystem::path nested_dir = testing::scratch_dir() / "nested_sampling";
  std::int64_t nested_seed = 99;
  set_nested_sampling_runner([&](const NestedSamplingArgs& a) {
    EXPECT_EQ(a.experiment_id, "exp1_sampling");
    EXPECT_FALSE(a.test_data.find_column("y").has_value());
    core::process_rng().seed(nested_seed);  // the nested experiment reseeds
    std::filesystem::create_directories(nested_dir);
    return NestedSamplingRun{.train_scores = column(a.train_data, "s"),
                             .test_scores = column(a.test_data, "s"),
                             .tmp_dir = nested_dir.string()};
  });
  const auto ctx = system::RundriverRuntimeContext::make("/nonexistent", "exp1");
  core::process_rng().seed(5);
  const auto kept = quantile_imbalanced_sampling_recipe(*ctx, train, 40, 1, "y", nullptr, minority, majority);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(std::vector<std::int64_t>(kept->begin(), kept->begin() + 10), minority);
  EXPECT_EQ(kept->size(), 40u);
  EXPECT_EQ(std::set<std::int64_t>(kept->begin(), kept->end()).size(), 40u);
  EXPECT_FALSE(std::filesystem::exists(nested_dir));
  // Each of the nine majority bands gives its quota of 3 = (40 - 10) / 10.
  std::vector<int> per_band(10, 0);
  for (const std::int64_t p : *kept)
    if (p >= 10) ++per_band[static_cast<std::size_t>(score[static_cast<std::size_t>(p)] * 10)];
  for (int b = 0; b < 9; ++b) EXPECT_GE(per_band[static_cast<std::size_t>(b)], 3) << b;

  // The same seeds give the same rows; the draws after the nested run
  // continue from where it left the shared generator.
  core::process_rng().seed(5);
  const auto again =
      quantile_imbalanced_sampling_recipe(*ctx, train, 40, 1, "y", nullptr, minority, majority);
  EXPECT_EQ(again, kept);
  nested_seed = 100;
  core::process_rng().seed(5);
  const auto other =
      quantile_imbalanced_sampling_recipe(*ctx, train, 40, 1, "y", nullptr, minority, majority);
  EXPECT_NE(other, kept);
  nested_seed = 99;

  // A budget larger than the data: the top-up stops once the majority is used up.
  const auto all = quantile_imbalanced_sampling_recipe(*ctx, train, 500, 1, "y", nullptr, minority, majority);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 100u);
}

TEST_F(QuantileSampling, TheBestScoreLiesInNoBand) {
  // Scores 0 .. 8 and, for a row that is neither minority nor majority, 10:
  // the bands are [0, 1), ..., [9, 10), so that row is in none and the
  // budget of 11 ends with the majority used up.
  const std::vector<double> score = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
  const std::vector<double> y = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const fk::Frame train{{"s", fk::Column::from_vector(score)}, {"y", fk::Column::from_vector(y)}};
  set_nested_sampling_runner([&](const NestedSamplingArgs& a) {
    return NestedSamplingRun{
        .train_scores = column(a.train_data, "s"), .test_scores = column(a.test_data, "s"), .tmp_dir = {}};
  });
  const auto ctx = system::RundriverRuntimeContext::make("/nonexistent", "exp1");
  core::process_rng().seed(5);
  const auto kept =
      quantile_imbalanced_sampling_recipe(*ctx, train, 11, 1, "y", nullptr, {0}, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(std::set<std::int64_t>(kept->begin(), kept->end()),
            (std::set<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(QuantileSampling, FallsBack) {
  const fk::Frame train{{"y", fk::Column::from_vector(std::vector<double>{1, 0, 0})}};
  const auto ctx = system::RundriverRuntimeContext::make("/nonexistent", "exp1");
  EXPECT_FALSE(quantile_imbalanced_sampling_recipe(*ctx, train, 2, 1, "y", nullptr, {0}, {1, 2}).has_value());
  set_nested_sampling_runner(
      [](const NestedSamplingArgs&) { return NestedSamplingRun{}; });  // no predictions
  EXPECT_FALSE(quantile_imbalanced_sampling_recipe(*ctx, train, 2, 1, "y", nullptr, {0}, {1, 2}).has_value());
}

}  // namespace
}  // namespace vennelcore::models
