#include "vennelcore/utils/robust_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/utils/utils_test_util.h"

namespace vennelcore::utils {
namespace {

using testing::ints;
using testing::texts;

std::vector<std::int64_t> merged(const std::pair<Positions, Positions>& p) {
  Positions all = p.first;
  all.insert(all.end(), p.second.begin(), p.second.end());
  std::sort(all.begin(), all.end());
  return all;
}

TEST(RobustTrainTestSplit, SingleRowClassesSitOutTheStratifiedSplit) {
  const auto y = texts({"a", "a", "b", "b", "b", "c"});
  const auto [tr, te] = robust_train_test_split(y, TrainSize{std::int64_t{2}}, 3, 0);
  EXPECT_EQ(tr.size(), 2u);
  EXPECT_EQ(te.size(), 3u);
  EXPECT_EQ(merged({tr, te}), (Positions{0, 1, 2, 3, 4}));
  // One of each of a and b in the first part.
  EXPECT_TRUE(std::is_sorted(tr.begin(), tr.end()));
  EXPECT_LT(tr[0], 2);
  EXPECT_GE(tr[1], 2);
  EXPECT_EQ(robust_train_test_split(y, TrainSize{std::int64_t{2}}, 3, 0), std::make_pair(tr, te));
  // A real class labelled with the largest 64-bit integer (the value single-row
  // classes were once relabelled to) has two rows and takes part.
  const auto big = ints({rare_classes, rare_classes, 1, 1});
  EXPECT_EQ(merged(robust_train_test_split(big, TrainSize{std::int64_t{2}}, 2, 0)), (Positions{0, 1, 2, 3}));
}

TEST(RobustTrainTestSplit, PlainSplitCoversEveryRow) {
  const auto y = ints({5, 1, 1, 2, 2, 2, 3, 3, 3, 3});
  for (const std::optional<std::int64_t> nc :
       {std::optional<std::int64_t>{}, std::optional<std::int64_t>{1}}) {
    const auto parts = robust_train_test_split(y, TrainSize{0.5}, nc, 3);
    EXPECT_EQ(parts.first.size(), 5u);
    EXPECT_EQ(merged(parts), (Positions{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }
  EXPECT_THROW(robust_train_test_split(y, TrainSize{std::int64_t{10}}, std::nullopt), ValueError);
}

TEST(DownsampleTrainValid, BudgetPerSetAndCommonClasses) {
  std::vector<std::int64_t> tv(100);
  for (int i = 0; i < 100; ++i) tv[static_cast<std::size_t>(i)] = i % 3;
  const auto y = ints(tv);
  EXPECT_EQ(downsample_train_valid(y, y, 97, 3).first.size(), 100u);
  EXPECT_EQ(downsample_train_valid(y, y, 96, 3).first.size(), 96u);
  EXPECT_EQ(downsample_train_valid(y, y, 99, 1).first.size(), 100u);
  EXPECT_EQ(downsample_train_valid(y, y, 98, 1).first.size(), 98u);
  // A class only the training set holds is dropped from it, and vice versa.
  const auto [tr, val] = downsample_train_valid(ints({0, 0, 1, 1, 2, 2}), ints({0, 1, 3, 3}), 100, 3);
  EXPECT_EQ(tr, (Positions{0, 1, 2, 3}));
  EXPECT_EQ(val, (Positions{0, 1}));
  // A missing label is never common to both sets (NaN equals nothing).
  const auto [tr_nan, val_nan] =
      downsample_train_valid(testing::reals({0, 0, 1, 1, NAN}), testing::reals({0, 1, NAN, NAN}), 100, 2);
  EXPECT_EQ(tr_nan, (Positions{0, 1, 2, 3}));
  EXPECT_EQ(val_nan, (Positions{0, 1}));
}

TEST(MaxStratifiedDownsamplingFraction, OneOverTheRarestCount) {
  std::vector<std::int64_t> v;
  v.insert(v.end(), 50, 0);
  v.insert(v.end(), 10, 1);
  v.insert(v.end(), 4, 2);
  EXPECT_DOUBLE_EQ(max_stratified_downsampling_fraction(ints(v)), 0.25);
  EXPECT_DOUBLE_EQ(max_stratified_downsampling_fraction(ints({1, 1, 2})), 1.0);
  EXPECT_DOUBLE_EQ(max_stratified_downsampling_fraction(ints(std::vector<std::int64_t>(8, 7))), 0.125);
  EXPECT_THROW(max_stratified_downsampling_fraction(ints({})), ValueError);
}

}  // namespace
}  // namespace vennelcore::utils
