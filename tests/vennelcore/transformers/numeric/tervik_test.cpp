#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/numeric/tervik.h"

namespace vennelcore::transformers {
namespace {

namespace tervik_test {

using namespace testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> row(const Frame& f, size_t i) {
  std::vector<double> out;
  for (const Column& c : f.columns()) out.push_back(c.get(i).as_double());
  return out;
}

void expect_row(const Frame& f, size_t i, const std::vector<double>& expected) {
  const std::vector<double> got = row(f, i);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t j = 0; j < got.size(); ++j) {
    if (std::isnan(expected[j])) {
      EXPECT_TRUE(std::isnan(got[j])) << "row " << i << " column " << j;
    } else {
      EXPECT_EQ(got[j], expected[j]) << "row " << i << " column " << j;
    }
  }
}

TEST(Percentile, LinearInterpolationOverPresentValues) {
  EXPECT_EQ(nanpercentile({1, 2, 3, 4, kNaN}, 40), 2.2);
  EXPECT_EQ(nanpercentile({5, 1}, 0), 1);
  EXPECT_EQ(nanpercentile({5, 1}, 100), 5);
  EXPECT_TRUE(std::isnan(nanpercentile({kNaN}, 50)));
}

TEST_F(TransformersTest, PercentileBucketsSplitEachColumn) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  // Cut points over 1..5 (the missing value left out): 2.6 and 3.4.
  const Frame train({reals({1, 2, 3, 4, 5, kNaN}), reals({0, 0, 0, 0, 7, 7})}, {"age", "z"});
  TervikTransform t(std::nullopt);
  const Frame out = t.fit_transform(train, reals({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(out.names(),
            (std::vector<std::string>{"age.0", "age.1", "age.2", "age.3", "z.0", "z.1", "z.2", "z.3"}));
  EXPECT_EQ(t.columns_transforms()[0].second, (std::vector<double>{2.6, 3.4}));
  expect_row(out, 0, {1, 0, 0, 0, 0, 0, 0, 0});
  expect_row(out, 2, {0, 3, 0, 0, 0, 0, 0, 0});
  expect_row(out, 4, {0, 0, 5, 0, 0, 0, 7, 0});
  expect_row(out, 5, {kNaN, kNaN, kNaN, 1, 0, 0, 7, 0});

  // A value on a cut point belongs to the bucket above it; coinciding cut
  // points (z: 0 and 0) leave the middle bucket empty.
  const Frame test({reals({2.6, 3.4}), reals({0, -1})}, {"age", "z"});
  const Frame on_cuts = t.transform(test);
  expect_row(on_cuts, 0, {0, 2.6, 0, 0, 0, 0, 0, 0});
  expect_row(on_cuts, 1, {0, 0, 3.4, 0, -1, 0, 0, 0});

  TervikTransform binary(std::vector<double>{50}, true, {"4_age.1"});
  const Frame b = binary.fit_transform(Frame({reals({0, 1, 2})}, {"age"}));
  EXPECT_EQ(b.names(), (std::vector<std::string>{"age.0", "age.2"}));
  EXPECT_EQ(binary.output_feature_names(), (std::vector<std::string>{"age.0", "age.1", "age.2"}));
  expect_row(b, 0, {1, 0});
  expect_row(b, 1, {0, 0});
  // Every output pruned: the rows stay.
  TervikTransform pruned(std::vector<double>{50}, false, {"4_age.0", "4_age.1", "4_age.2"});
  EXPECT_EQ(pruned.fit_transform(Frame({reals({0, 1, 2})}, {"age"})).shape(), (std::pair<size_t, size_t>{3, 0}));
}

TEST_F(TransformersTest, PercentileBucketsEdgeCases) {
  // No present training value: the fit stores missing cut points, which the
  // bucket search refuses once there are two or more.
  TervikTransform empty(std::nullopt);
  empty.fit(Frame({reals({kNaN, kNaN})}, {"x"}));
  try {
    empty.transform(Frame({reals({3, kNaN})}, {"x"}));
    ADD_FAILURE() << "missing cut points were used";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "bins must be monotonically increasing or decreasing");
  }
  TervikTransform t(std::nullopt);
  t.fit(Frame({reals({1, 2, 3, kNaN})}, {"x"}));
  const Frame out = t.transform(Frame({reals({3, kNaN})}, {"x"}));
  expect_row(out, 1, {kNaN, kNaN, kNaN, 1});
  // Output in the engine's precision (float32 as packaged).
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float32);
  // With one point the single missing cut point has nothing at or below it:
  // present values fall in bucket 0.
  TervikTransform one(std::vector<double>{50});
  one.fit(Frame({reals({kNaN, kNaN})}, {"x"}));
  const Frame below = one.transform(Frame({reals({3, kNaN})}, {"x"}));
  expect_row(below, 0, {3, 0, 0});
  expect_row(below, 1, {kNaN, kNaN, 1});

  EXPECT_THROW(TervikTransform(std::vector<double>{120}).fit(Frame({reals({1})}, {"x"})), ValueError);
  // The percentages are checked per column, before its values: a text column
  // with a bad point fails on the point, and no column means no check.
  EXPECT_THROW(TervikTransform(std::vector<double>{120}).fit(Frame({texts({"a"})}, {"x"})), ValueError);
  TervikTransform none_fitted(std::vector<double>{120});
  EXPECT_NO_THROW(none_fitted.fit(Frame()));
  EXPECT_TRUE(none_fitted.columns_transforms().empty());
  EXPECT_THROW(TervikTransform(std::nullopt).fit(Frame({texts({"a"})}, {"x"})), TypeError);
  EXPECT_THROW(TervikTransform(std::nullopt).transform(Frame({reals({1})}, {"x"})), ValueError);
  EXPECT_THROW(t.transform(Frame({reals({1})}, {"y"})), framekit::KeyError);

  const auto loaded = round_trip(std::make_shared<TervikTransform>(t));
  EXPECT_EQ(loaded->columns_transforms().size(), 1u);
  EXPECT_TRUE(loaded->transform(Frame({reals({3, kNaN})}, {"x"})).equals(out));
}

}  // namespace tervik_test

}  // namespace
}  // namespace vennelcore::transformers
