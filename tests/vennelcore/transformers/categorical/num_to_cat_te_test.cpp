/*
 * Covers encoders that cut numeric columns into bins, use the bins as categories and replace each
 * group by an out-of-fold mean of the target. The first test runs the equal-width binner alone and
 * pins down its edges. The other two create the encoders by class name, fit them on three or four
 * rows so that the row count limits the bins, and then check names, descriptions, lookups and
 * round_trip copies. State carries over between fits: a lowered bin count stays lowered.
 */
#include "vennelcore/transformers/categorical/num_to_cat_te.h"

#include <cmath>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers::testing {
namespace {

TEST_F(TransformersTest, EqualBinsAreRightClosedFromTheTrainingMinimum) {
  EqualBinTransformerEx binner(2);
  binner.fit(Frame{{"x", reals({4, 1, 3, 2, NAN})}, {"flat", reals({7, 7, 7, 7, 7})}});
  // The NaN is left out of the range: 1 to 4 in two bins gives a width of 1.5, hence an inner edge
  // at 2.5.
  EXPECT_EQ(binner.cutpoints()[0], (std::vector<double>{1, 2.5, 4}));
  // Repeated cut points merge: a constant column has no interval at all.
  EXPECT_EQ(binner.cutpoints()[1], (std::vector<double>{7}));
  const Frame out = binner.transform(
      Frame{{"x", reals({1, 2, 2.5, 3, 4, 4.5, 0, NAN})}, {"flat", reals({7, 7, 7, 7, 7, 7, 7, 7})}});
  // The edge 2.5 falls in the lower bin, and the minimum 1 is included in bin 0. Values beyond
  // either end (4.5 and 0) and NaN get -1.
  EXPECT_EQ(values(out, "x"), (std::vector<Scalar>{0, 0, 0, 1, 1, -1, -1, -1}));
  EXPECT_EQ(values(out, "flat"), (std::vector<Scalar>(8, Scalar(-1))));
}

TEST_F(TransformersTest, BinnedTargetEncodingNamesBinsAndRefits) {
  // The working precision has to be float64 for the exact comparison with 2.0 / 3 further down.
  ScopedPrecision f64(framekit::DType::float64);
  auto tr = std::dynamic_pointer_cast<NumToCatTETransformer>(make_transformer(
      "NumToCatTETransformer", core::ValueMap{{core::Value("num_cols"), core::Value::list({"income", "age"})},
                                              {core::Value("num_folds"), core::Value(2)}}));
  // The cast gives null for another class, so the test must stop here before tr is used.
  ASSERT_TRUE(tr);
  const Frame small{{"income", reals({10, 20, 30})}, {"age", reals({1, 2, 3})}};
  const Frame out = tr->fit_transform(small, ints({1, 0, 1}));
  // The numeric columns form a single group, named in sorted order although income was listed
  // first.
  EXPECT_EQ(out.names(), (std::vector<std::string>{"NumToCatTE:age:income.0"}));
  // Three rows lower the bins to three, for this fit and every later one.
  EXPECT_EQ(tr->fitted_bins(), 3);
  EXPECT_EQ(tr->bins(), 3);
  // The inner encoder prints the smoothing values as they were given, too.
  EXPECT_EQ(tr->feature_desc()[0],
            "Out-of-fold mean of the response grouped by: ['age', 'income'] using 2 folds "
            "[internal:(10, 20, None)] (numeric columns are bucketed into 3 equally populated bins) "
            "[internal:(10, 20, None)]");
  // Outside the training range is no bin: such rows get the prior.
  const Frame applied = tr->transform(Frame{{"age", reals({1, 99})}, {"income", reals({10, 10})}});
  EXPECT_EQ(applied.names(), out.names());
  // Age 99 lies outside the training range, so the row gets the mean of the targets 1, 0, 1, which
  // is 2/3.
  EXPECT_EQ(applied.column(0).get(1).as_double(), 2.0 / 3);
  // Row 0 repeats the first training row with the columns swapped. It still codes like that row in
  // the stored copy, so columns are matched by name, not position.
  EXPECT_EQ(applied.column(0).get(0).as_double(),
            round_trip(tr)->transform(small).column(0).get(0).as_double());

  std::vector<double> many(40);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
  std::vector<int64_t> y(40);
  for (size_t i = 0; i < y.size(); ++i) y[i] = i % 3 == 0;
  tr->fit_transform(Frame{{"income", Column::from_vector(many)}, {"age", Column::from_vector(many)}},
                    Column::from_vector(y));
  // Forty rows would allow more bins, but the refit starts from the three left by the first fit.
  EXPECT_EQ(tr->fitted_bins(), 3);
  // The part before the first colon is replaced by this encoder's prefix; a name without a colon
  // becomes the bare prefix.
  EXPECT_EQ(tr->convert_feature_names({"CVTE:a:b.0", "plain"}),
            (std::vector<std::string>{"NumToCatTE:a:b.0", "NumToCatTE"}));
}

TEST_F(TransformersTest, NumericAndCategoricalColumnsFormOneGroup) {
  ScopedPrecision f64(framekit::DType::float64);
  auto tr = std::dynamic_pointer_cast<NumCatTETransformer>(make_transformer(
      "NumCatTETransformer", core::ValueMap{{core::Value("num_cols"), core::Value::list({"income", "age"})},
                                            {core::Value("cat_cols"), core::Value::list({"city", "age"})},
                                            {core::Value("num_folds"), core::Value(2)},
                                            {core::Value("output_features_to_drop"),
                                             core::Value::list({"7_NumCatTE:age:age:city:income.0"})}}));
  ASSERT_TRUE(tr);
  // Age is listed as numeric and as categorical: it is required once as an input but appears twice
  // in the group name.
  EXPECT_EQ(tr->input_feature_names(), (std::vector<std::string>{"age", "city", "income"}));
  const Frame X{{"income", reals({10, 20, 30, 40})},
                {"age", reals({1, 2, 3, 4})},
                {"city", texts({"p", "q", "p", "q"})}};
  const Frame out = tr->fit_transform(X, ints({1, 0, 1, 1}));
  // The single output is on the drop list, so no column comes out, yet output_feature_names still
  // reports it and the bins are still fitted.
  EXPECT_EQ(out.ncols(), 0u);
  EXPECT_EQ(tr->output_feature_names(), (std::vector<std::string>{"NumCatTE:age:age:city:income.0"}));
  EXPECT_EQ(tr->fitted_bins(), 4);
  // New rows are encoded without a target: one given fails a bare assertion.
  try {
    tr->transform(X, ints({0, 0, 0, 0}));
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "");
  }
  EXPECT_EQ(tr->transform(X).ncols(), 0u);
  EXPECT_TRUE(tr->feature_desc().empty());
  // The inner encoder is not affected by the drop list and still describes the whole group.
  EXPECT_EQ(tr->te_coder().feature_desc()[0],
            "Out-of-fold mean of the response grouped by: ['age', 'age', 'city', 'income'] using 2 folds "
            "[internal:(10, 20, None)]");
  const auto back = round_trip(tr);
  EXPECT_EQ(back->class_name(), "NumCatTETransformer");
  // The drop list survives the round trip, so the copy returns no column either.
  EXPECT_EQ(back->transform(X).ncols(), 0u);
}

}  // namespace
}  // namespace vennelcore::transformers::testing
