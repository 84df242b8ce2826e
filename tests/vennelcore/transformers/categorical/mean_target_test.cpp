#include "vennelcore/transformers/categorical/mean_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers {
namespace {

namespace mean_target_test {

using namespace testing;

Column keys(std::initializer_list<std::optional<std::string>> v) {
  return Column::from_strings(std::vector<std::optional<std::string>>(v));
}

std::vector<double> doubles(const Frame& f, std::size_t col) {
  std::vector<double> out;
  for (const Scalar& s : f.column(col).to_scalars()) out.push_back(s.as_double());
  return out;
}

TEST_F(TransformersTest, SimpleMeanTargetInSampleMeansAndFills) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  const Frame X({keys({"a", "a", "b"})}, {"col"});
  const Column y = reals({1, 0, 1});
  const Frame T({keys({"c", std::nullopt, "b"})}, {"col"});
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace);
    auto t = std::make_shared<SimpleMeanTargetTransformer>(
        SimpleMeanTargetParams{.cat_cols = {"col"}, .replace_with_func = replace});
    const Frame out = t->fit_transform(X, y);
    ASSERT_EQ(out.names(), std::vector<std::string>{"SimpleTargetEnc:col.0"});
    EXPECT_EQ(doubles(out, 0), (std::vector<double>{0.5, 0.5, 1.0}));
    const std::vector<double> fill = doubles(round_trip(t)->transform(T), 0);
    EXPECT_NEAR(fill[0], replace ? 2.0 / 3 : 0.0, 1e-15);
    EXPECT_EQ(fill[1], fill[0]);  // a missing value as an unseen one
    EXPECT_EQ(fill[2], 1.0);
  }
  EXPECT_THROW(SimpleMeanTargetTransformer({.cat_cols = {"col"}}).transform(X), KeyError);
  EXPECT_THROW(SimpleMeanTargetTransformer({.cat_cols = {"col"}}).fit(X), ValueError);
}

TEST_F(TransformersTest, SimpleMeanTargetSmallGroupsSumsClassesAndNoise) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  // Groups: a has 3 rows, b 2, c 1; the missing key counts in the overall statistic only.
  const Frame X({keys({"b", "a", "a", "c", "a", "b", std::nullopt})}, {"k"});
  const Column y = reals({1, 0, 2, 5, 4, 3, 6});
  struct Case {
    std::optional<double> C;
    std::string func;
    bool replace;
    std::vector<double> expected;  // rows b, a, a, c, a, b, missing
  };
  const double g = 21.0 / 7;
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "mean", true, {2, 2, 2, 5, 2, 2, g}},
           {2, "mean", true, {g, 2, 2, g, 2, g, g}},  // exactly C rows are replaced, C + 1 are not
           {2, "mean", false, {0, 2, 2, 0, 2, 0, 0}},
           {0, "mean", true, {2, 2, 2, 5, 2, 2, g}},
           {1, "sum", true, {4, 6, 6, 21, 6, 4, 21}},
       }) {
    SimpleMeanTargetTransformer t({.cat_cols = {"k"}, .C = c.C, .func = c.func, .replace_with_func = c.replace});
    EXPECT_EQ(doubles(t.fit_transform(X, y), 0), c.expected) << c.func << " " << c.C.value_or(-1);
  }

  // Three classes, labels ascending: one output per class, each group's shares adding up to 1.
  SimpleMeanTargetTransformer mc({.cat_cols = {"k"}, .multi_class = true});
  const Frame out = mc.fit_transform(X, texts({"y", "x", "z", "x", "x", "y", "z"}));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"SimpleTargetEnc:k.0", "SimpleTargetEnc:k.1", "SimpleTargetEnc:k.2"}));
  EXPECT_NEAR(doubles(out, 0)[1], 2.0 / 3, 1e-15);  // a: two x of three
  EXPECT_EQ(doubles(out, 1)[0], 1.0);               // b: both y
  EXPECT_NEAR(doubles(out, 2)[6], 2.0 / 7, 1e-15);  // missing: the overall share of z

  // Noise: within the bound, reproduced by the seed, continued (not restarted) by a refit and by a stored copy.
  auto noisy = std::make_shared<SimpleMeanTargetTransformer>(SimpleMeanTargetParams{.cat_cols = {"k"}, .noise_level = 0.1});
  const std::vector<double> first = doubles(noisy->fit_transform(X, y), 0);
  EXPECT_NEAR(first[1], 2.0, 0.1);
  EXPECT_NE(first[1], 2.0);
  EXPECT_EQ(doubles(SimpleMeanTargetTransformer({.cat_cols = {"k"}, .noise_level = 0.1}).fit_transform(X, y), 0), first);
  const auto stored = round_trip(noisy);
  const std::vector<double> second = doubles(noisy->fit_transform(X, y), 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(doubles(stored->fit_transform(X, y), 0), second);
}

// Outside multi-class mode each column of a two-dimensional target is a
// target of its own: K columns give K outputs per category column, each the
// statistic of its own column; a flat array is the one-target case.
TEST_F(TransformersTest, SimpleMeanTargetEncodesEachColumnOfATwoDimensionalTarget) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  const Frame X({keys({"b", "a", "a", "c", "a", "b", std::nullopt})}, {"k"});
  // Column j holds the flat target times 10^j, column 2 a constant.
  const std::vector<double> flat = {1, 0, 2, 5, 4, 3, 6};
  std::vector<double> cells;
  for (const double v : flat) cells.insert(cells.end(), {v, v * 10, 7.0});
  const framekit::NdArray Y = framekit::NdArray::from_vector(cells, flat.size(), 3);
  SimpleMeanTargetTransformer t({.cat_cols = {"k"}, .C = 1});
  const Frame out = t.fit(X, Y).transform(X);
  EXPECT_EQ(out.names(),
            (std::vector<std::string>{"SimpleTargetEnc:k.0", "SimpleTargetEnc:k.1", "SimpleTargetEnc:k.2"}));
  const double g = 21.0 / 7;
  EXPECT_EQ(doubles(out, 0), (std::vector<double>{2, 2, 2, g, 2, 2, g}));  // c: one row, C = 1
  EXPECT_EQ(doubles(out, 1), (std::vector<double>{20, 20, 20, 10 * g, 20, 20, 10 * g}));
  EXPECT_EQ(doubles(out, 2), std::vector<double>(7, 7.0));
  EXPECT_EQ(t.global_mean(), (std::vector<double>{g, 10 * g, 7.0}));
  EXPECT_EQ(t.tables()[0].second.ncols(), 4u);

  // A flat array and a one-column one are the column target.
  SimpleMeanTargetTransformer one({.cat_cols = {"k"}});
  const std::vector<double> expected = doubles(one.fit_transform(X, reals({1, 0, 2, 5, 4, 3, 6})), 0);
  EXPECT_EQ(doubles(one.fit(X, framekit::NdArray::from_vector(flat)).transform(X), 0), expected);
  EXPECT_EQ(doubles(one.fit(X, framekit::NdArray::from_vector(flat, flat.size(), 1)).transform(X), 0), expected);

  // Multi-class mode takes one column of labels; a target per row must be there for every row.
  SimpleMeanTargetTransformer mc({.cat_cols = {"k"}, .multi_class = true});
  EXPECT_THROW(mc.fit(X, Y), ValueError);
  EXPECT_EQ(mc.fit(X, framekit::NdArray::from_strings({"y", "x", "z", "x", "x", "y", "z"})).transform(X).ncols(), 3u);
  EXPECT_THROW(t.fit(X, framekit::NdArray::from_vector(cells, 3, 7)), ValueError);
}

// Entries are sorted, a repeated entry is encoded once under its names, no
// entries give the input's rows without columns, and the working precision
// sets the output type.
TEST_F(TransformersTest, SimpleMeanTargetEntriesOrderRepeatsAndPrecision) {
  const Frame X({keys({"p", "q", "p"}), keys({"u", "u", "v"})}, {"b", "a"});
  const Column y = reals({1, 0, 1});
  SimpleMeanTargetTransformer t({.cat_cols = {"b", "a", "b"}});
  EXPECT_EQ(t.categorical_features(), (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(t.input_feature_names(), (std::vector<std::string>{"a", "b"}));
  {
    metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
    const Frame out = t.fit_transform(X, y);
    EXPECT_EQ(out.names(), (std::vector<std::string>{"SimpleTargetEnc:a.0", "SimpleTargetEnc:b.0"}));
    EXPECT_EQ(doubles(out, 0), (std::vector<double>{0.5, 0.5, 1.0}));
    EXPECT_EQ(doubles(out, 1), (std::vector<double>{1.0, 0.0, 1.0}));
    EXPECT_EQ(out.column(0).stype(), framekit::SType::float64);
  }
  {
    metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
    EXPECT_EQ(t.fit_transform(X, y).column(1).stype(), framekit::SType::float32);
  }
  SimpleMeanTargetTransformer none({.cat_cols = {}});
  const Frame empty = none.fit_transform(X, y);
  EXPECT_EQ(empty.nrows(), 3u);
  EXPECT_EQ(empty.ncols(), 0u);
}

TEST_F(TransformersTest, QuorlMeanTargetPullsTowardsTheOverallMean) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  const Frame X({keys({"red", "red", "blue"})}, {"color"});
  const Column y = reals({1, 3, 5});
  struct Case {
    std::optional<double> C;
    double red, blue;
  };
  for (const Case& c : {Case{std::nullopt, 3.5, 8}, Case{1, 7.0 / 3, 4}, Case{0, 2, 5}}) {
    QuorlMeanTargetTransformer t({.cat_cols = {"color"}, .C = c.C});
    const std::vector<double> out = doubles(t.fit_transform(X, y), 0);
    EXPECT_NEAR(out[0], c.red, 1e-15);
    EXPECT_NEAR(out[2], c.blue, 1e-15);
    // blue sorts before red in the table.
    EXPECT_EQ(t.tables()[0].second.column(0).get(0).as_string(), "blue");
  }
  // A missing target value makes the overall mean missing, and every smoothed value with it.
  QuorlMeanTargetTransformer gap({.cat_cols = {"color"}});
  const std::vector<double> holed = doubles(gap.fit_transform(X, reals({1, std::nan(""), 5})), 0);
  EXPECT_TRUE(std::isnan(gap.global_mean()[0]));
  for (const double v : holed) EXPECT_TRUE(std::isnan(v));
  // Unseen and missing values get the overall mean 2/3; outputs named after the column and class.
  QuorlMeanTargetTransformer q({.cat_cols = {"city"}, .output_features_to_drop = {"7_QuorlTargetcity.1"}});
  const Frame C({keys({"x", "x", "y"})}, {"city"});
  q.fit(C, reals({1, 0, 1}));
  const std::vector<double> unseen = doubles(q.transform(Frame({keys({"z", std::nullopt})}, {"city"})), 0);
  EXPECT_NEAR(unseen[0], 2.0 / 3, 1e-15);
  EXPECT_EQ(unseen[1], unseen[0]);
  QuorlMeanTargetTransformer mc({.cat_cols = {"city", "city"}, .multi_class = true,
                                 .output_features_to_drop = {"7_QuorlTargetcity.1"}});
  const Frame out = mc.fit_transform(Frame({keys({"x", "x", "y", "y"})}, {"city"}), texts({"b", "a", "c", "a"}));
  EXPECT_EQ(mc.global_mean(), (std::vector<double>{0.5, 0.25, 0.25}));
  EXPECT_EQ(out.names(), (std::vector<std::string>{"QuorlTargetcity.0", "QuorlTargetcity.2"}));
  EXPECT_EQ(mc.output_feature_names(),
            (std::vector<std::string>{"QuorlTargetcity.0", "QuorlTargetcity.1", "QuorlTargetcity.2"}));
}

// Each column of a two-dimensional target is smoothed on its own, under
// the output index of its column.
TEST_F(TransformersTest, QuorlMeanTargetEncodesEachColumnOfATwoDimensionalTarget) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  const Frame X({keys({"red", "red", "blue"})}, {"color"});
  const framekit::NdArray Y = framekit::NdArray::from_vector(std::vector<double>{1, 10, 3, 30, 5, 50}, 3, 2);
  QuorlMeanTargetTransformer t({.cat_cols = {"color"}});
  const Frame out = t.fit(X, Y).transform(X);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"QuorlTargetcolor.0", "QuorlTargetcolor.1"}));
  EXPECT_EQ(t.global_mean(), (std::vector<double>{3, 30}));
  EXPECT_EQ(doubles(out, 0), (std::vector<double>{3.5, 3.5, 8}));
  EXPECT_EQ(doubles(out, 1), (std::vector<double>{35, 35, 80}));
  // A flat array is the one-column target; multi-class mode takes one column of labels.
  EXPECT_EQ(doubles(t.fit(X, framekit::NdArray::from_vector(std::vector<double>{1, 3, 5})).transform(X), 0),
            (std::vector<double>{3.5, 3.5, 8}));
  QuorlMeanTargetTransformer mc({.cat_cols = {"color"}, .multi_class = true});
  EXPECT_THROW(mc.fit(X, Y), ValueError);
  EXPECT_EQ(mc.fit(X, framekit::NdArray::from_strings({"b", "a", "b"})).transform(X).ncols(), 2u);
}

}  // namespace mean_target_test

}  // namespace
}  // namespace vennelcore::transformers
