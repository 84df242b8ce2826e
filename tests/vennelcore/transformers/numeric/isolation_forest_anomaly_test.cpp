#include "vennelcore/transformers/numeric/isolation_forest_anomaly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers {
namespace {

namespace isolation_forest_anomaly_test {

using namespace testing;

TEST_F(TransformersTest, IsolationForestAnomalyNamesSubSamplesAndScores) {
  for (const auto& [rows, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {10, 256}, {2569, 256}, {2570, 257}, {50000, 5000}, {81919, 8191}, {81920, 8192}, {10000000, 8192}})
    EXPECT_EQ(IsolationForestAnomalyTransformer::max_samples_for(rows), expected) << rows;

  core::ValueMap kw;
  kw.set(core::Value("num_cols"), core::Value::list({"b", "a"}));
  kw.set(core::Value("cat_cols"), core::Value::list({"c"}));
  const auto t = std::dynamic_pointer_cast<IsolationForestAnomalyTransformer>(
      make_transformer("IsolationForestAnomalyTransformer", kw));
  EXPECT_EQ(t->input_feature_names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THROW(t->transform(Frame()), ValueError);

  // 300 rows on a grid, a level shared by all but the last row; the last row far out.
  std::vector<double> a, b;
  std::vector<std::string> c;
  for (int i = 0; i < 300; ++i) {
    a.push_back(i % 20);
    b.push_back(i == 7 ? std::nan("") : (i * 7) % 15);
    c.push_back(i == 299 ? "rare" : "common");
  }
  a.back() = 80;
  const Frame X({Column::from_vector(a), Column::from_vector(b), Column::from_strings(c)}, {"a", "b", "c"});
  const Frame out = t->fit_transform(X);
  ASSERT_EQ(out.names(), std::vector<std::string>{"IFAS:a:b:c"});
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float32);  // the packaged precision
  EXPECT_EQ(t->feature_desc(), std::vector<std::string>{"Anomaly score based on Isolation Forest for columns ['a' 'b' 'c']"});
  EXPECT_EQ(t->forest().max_samples_used(), 256);
  // The missing b takes the training maximum + 100.
  EXPECT_EQ(t->num_fills(), (std::vector<double>{180.0, 114.0}));
  const std::vector<Scalar> s = values(out, "IFAS:a:b:c");
  const auto lowest = std::min_element(s.begin(), s.end(), [](const Scalar& x, const Scalar& y) {
    return x.as_double() < y.as_double();
  });
  EXPECT_EQ(lowest - s.begin(), 299);
  // The same seed gives the same scores; a stored transformer scores alike.
  EXPECT_TRUE(round_trip(t)->transform(X).equals(out));
  IsolationForestAnomalyTransformer twin({.num_cols = {"a", "b"}, .cat_cols = {"c"}});
  EXPECT_TRUE(twin.fit_transform(X).equals(out));

  // A dropped output leaves no column and every row.
  IsolationForestAnomalyTransformer dropped({.cat_cols = {"c"}, .output_features_to_drop = {"7_IFAS:c"}});
  const Frame none = dropped.fit_transform(X);
  EXPECT_EQ(none.ncols(), 0u);
  EXPECT_EQ(none.nrows(), 300u);
  EXPECT_EQ(dropped.output_feature_names(), std::vector<std::string>{"IFAS:c"});
  EXPECT_THROW(IsolationForestAnomalyTransformer(IsolationForestAnomalyParams{}).fit(X), ValueError);

  // The fill is the column's own maximum + 100, made float32 only in the
  // matrix: 123456789.123 gives 123456889.123, not its float32 123456792 + 100.
  IsolationForestAnomalyTransformer wide({.num_cols = {"w"}});
  const Frame W({Column::from_vector(std::vector<double>{123456789.123, 1.0, std::nan("")})}, {"w"});
  wide.fit(W);
  EXPECT_EQ(wide.num_fills(), std::vector<double>{123456789.123 + 100});
}

TEST_F(TransformersTest, IsolationForestAnomalyRefitThatFailsKeepsTheFillsAlreadyLearned) {
  // The numeric fills are learned before the level shares: a refit that
  // fails on an absent categorical column has already replaced them, and the
  // forest of the first fit then fills with the new maxima.
  IsolationForestAnomalyTransformer t({.num_cols = {"a"}, .cat_cols = {"c"}});
  std::vector<double> a;
  std::vector<std::string> c;
  for (int i = 0; i < 40; ++i) {
    a.push_back(i % 10);
    c.push_back(i % 3 ? "x" : "y");
  }
  t.fit(Frame({Column::from_vector(a), Column::from_strings(c)}, {"a", "c"}));
  EXPECT_EQ(t.num_fills(), std::vector<double>{109.0});
  const Frame wide({Column::from_vector(std::vector<double>{1.0, 500.0})}, {"a"});
  EXPECT_ANY_THROW(t.fit(wide));
  EXPECT_EQ(t.num_fills(), std::vector<double>{600.0});

  // No rows: the maximum of an empty column fails the fit with no fill kept,
  // and a later transform refuses to run on the fills it lacks.
  const Frame empty({Column::from_vector(std::vector<double>{}), Column::from_strings({})}, {"a", "c"});
  try {
    t.fit(empty);
    ADD_FAILURE() << "fit on no rows";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "zero-size array to reduction operation fmax which has no identity");
  }
  EXPECT_TRUE(t.num_fills().empty());
  EXPECT_THROW(t.transform(Frame({Column::from_vector(a), Column::from_strings(c)}, {"a", "c"})), ValueError);
}

}  // namespace isolation_forest_anomaly_test

}  // namespace
}  // namespace vennelcore::transformers
