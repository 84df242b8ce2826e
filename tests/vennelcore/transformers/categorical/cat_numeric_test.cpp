#include "vennelcore/transformers/categorical/cat_numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers {
namespace {

namespace cat_numeric_test {

using namespace testing;

Column cities(std::initializer_list<std::optional<std::string>> v) {
  return Column::from_strings(std::vector<std::optional<std::string>>(v));
}

TEST_F(TransformersTest, CatNumericMeansByCategoryWithMissingAndUnseenValues) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  const Frame X({cities({"a", "a", "b", std::nullopt}), reals({1, 3, 5, 7})}, {"city", "price"});
  auto t = std::make_shared<CatNumericTransformer>(
      std::vector<std::string>{"city"}, std::vector<std::string>{"price"}, std::vector<std::string>{},
      std::vector<std::string>{"7_nothing", "nounderscore"});
  EXPECT_THROW(t->transform(X), KeyError);
  const Frame out = t->fit_transform(X);
  ASSERT_EQ(out.names(), std::vector<std::string>{"CatNumStatscity:price:mean"});
  // The row without a city belongs to no group: its statistic is the fill 0.0.
  EXPECT_EQ(values(out, "CatNumStatscity:price:mean"), (std::vector<Scalar>{2.0, 2.0, 5.0, 0.0}));
  ASSERT_EQ(t->categories_stats().size(), 1u);
  EXPECT_EQ(t->categories_stats()[0].second.nrows(), 2u);  // a and b, no missing-value group
  // Seen, unseen, missing and seen values of new rows.
  const Frame T({cities({"b", "zz", std::nullopt, "a"}), texts({"x", "y", "z", "w"})}, {"city", "other"});
  EXPECT_EQ(values(round_trip(t)->transform(T), "CatNumStatscity:price:mean"),
            (std::vector<Scalar>{5.0, 0.0, 0.0, 2.0}));
  EXPECT_EQ(X.ncols(), 2u);

  // The numeric columns are ordered as the category columns are; with no
  // category column there is no statistics frame to join.
  CatNumericTransformer two({"city"}, {"price", "age"});
  const Frame Y({cities({"a", "b"}), reals({1, 2}), reals({30, 40})}, {"city", "price", "age"});
  EXPECT_EQ(two.fit_transform(Y).names(),
            (std::vector<std::string>{"CatNumStatscity:age:mean", "CatNumStatscity:price:mean"}));
  CatNumericTransformer none({}, {"price"});
  try {
    (void)none.fit_transform(Y);
    ADD_FAILURE() << "no category column was transformed";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "No objects to concatenate");
  }
  EXPECT_EQ(none.output_feature_names(), std::vector<std::string>{});
}

TEST_F(TransformersTest, CatNumericNamesOrdersFunctionsAndDrops) {
  core::ValueMap kw;
  kw.set(core::Value("cat_cols"), core::Value::list({"k", "city"}));
  kw.set(core::Value("num_cols"), core::Value::list({"q", "p"}));
  kw.set(core::Value("functions"), core::Value::list({"max", core::Value::callable("std")}));
  kw.set(core::Value("output_features_to_drop"), core::Value::list({"7_CatNumStatsk:q:max"}));
  const auto t =
      std::dynamic_pointer_cast<CatNumericTransformer>(make_transformer("CatNumericTransformer", kw));
  EXPECT_EQ(t->categorical_features(), (std::vector<std::string>{"city", "k"}));
  EXPECT_EQ(t->input_feature_names(), (std::vector<std::string>{"city", "k", "p", "q"}));
  const Frame X({cities({"a", "a", "b"}), ints({1, 1, 2}), reals({1, 2, 3}), reals({4, 8, 9})},
                {"city", "k", "p", "q"});
  const Frame out = t->fit_transform(X);
  const std::vector<std::string> all = {
      "CatNumStatscity:p:max", "CatNumStatscity:p:std", "CatNumStatscity:q:max", "CatNumStatscity:q:std",
      "CatNumStatsk:p:max",    "CatNumStatsk:p:std",    "CatNumStatsk:q:max",    "CatNumStatsk:q:std"};
  EXPECT_EQ(t->output_feature_names(), all);
  std::vector<std::string> kept = all;
  kept.erase(kept.begin() + 6);
  EXPECT_EQ(out.names(), kept);
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float32);  // the packaged precision
  EXPECT_EQ(values(out, "CatNumStatscity:q:max"), (std::vector<Scalar>{8.0, 8.0, 9.0}));
  // The sd of a one-row group is missing: filled with 0.0.
  EXPECT_EQ(values(out, "CatNumStatsk:p:std")[2], Scalar(0.0));
  // A key of another type than at fit is cast to it; text that is no number finds nothing.
  const Frame T({cities({"b"}), texts({"2"}), reals({0}), reals({0})}, {"city", "k", "p", "q"});
  EXPECT_EQ(values(t->transform(T), "CatNumStatsk:p:max"), std::vector<Scalar>{3.0});
  const Frame U({cities({"b"}), texts({"two"}), reals({0}), reals({0})}, {"city", "k", "p", "q"});
  EXPECT_EQ(values(t->transform(U), "CatNumStatsk:p:max"), std::vector<Scalar>{0.0});

  kw.set(core::Value("functions"), core::Value("median"));
  try {
    make_transformer("CatNumericTransformer", kw);
    ADD_FAILURE() << "median was accepted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(
        e.what(),
        "CatNumericTransformer has no aggregation function median: it must be one of mean, sum, std, min, "
        "max, count, first, nunique");
  }
}

// The numeric columns are ordered as Python orders a list: a nested list
// alone is spliced in with its members in their order; a name beside a
// nested list cannot be ordered against it.
TEST_F(TransformersTest, CatNumericOrdersItsListsOrRefusesMixedEntries) {
  auto make = [](core::Value cats, core::Value nums) {
    core::ValueMap kw;
    kw.set(core::Value("cat_cols"), std::move(cats));
    kw.set(core::Value("num_cols"), std::move(nums));
    return make_transformer("CatNumericTransformer", kw);
  };
  const auto nested = std::dynamic_pointer_cast<CatNumericTransformer>(
      make(core::Value::list({"city"}), core::Value::list({core::Value::list({"q", "p"})})));
  EXPECT_EQ(nested->numeric_features(), (std::vector<std::string>{"q", "p"}));
  EXPECT_THROW(make(core::Value::list({"city"}), core::Value::list({"b", core::Value::list({"q", "p"})})),
               TypeError);
  EXPECT_THROW(make(core::Value::list({"city", core::Value::list({"a"})}), core::Value::list({"p"})),
               TypeError);
  // Names that sort are still checked to be names.
  EXPECT_THROW(make(core::Value::list({2, 1}), core::Value::list({"p"})), AssertionError);
}

}  // namespace cat_numeric_test

}  // namespace
}  // namespace vennelcore::transformers
