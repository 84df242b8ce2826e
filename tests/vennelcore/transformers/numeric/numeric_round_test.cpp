/*
 * Checks a transformer that multiplies numeric columns by a constant and cuts off the fraction.
 * One test sends single values through a fresh transformer each, so result and column type follow
 * from that value alone. The other keeps one fitted transformer and runs it on a second frame and
 * after a stored round trip, with the first output as the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/numeric/numeric_round.h"

namespace vennelcore::transformers {
namespace {

namespace numeric_round_test {

using namespace testing;

TEST_F(TransformersTest, NumericRoundScalesAndTruncatesTowardZero) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double multiplier;
    double value;
    double expected;  // NaN: missing
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Truncation goes toward zero, so -25.6 gives -25 and not -26. 100 * 0.57 is 56.99999999999999
  // in doubles, hence 56. Infinities come out missing, and a missing value stays missing even
  // under multiplier 0.
  const std::vector<Case> cases = {
      {10, 3.14159, 31}, {10, -2.56, -25}, {10, 2.5, 25},  {10, 7, 70},     {100, 0.57, 56},
      {0.1, 57, 5},      {10, nan, nan},   {10, inf, nan}, {10, -inf, nan}, {0, nan, nan},
  };
  for (const Case& c : cases) {
    NumericRoundTransformer t(core::Value("p"), c.multiplier);
    const Frame out = t.fit_transform(Frame({reals({c.value})}, {"p"}));
    ASSERT_EQ(out.names(), std::vector<std::string>{"NumRound:p"});
    // Whole numbers are integers; a NaN makes the column a float one.
    EXPECT_EQ(out.column(0).stype(),
              std::isnan(c.expected) ? framekit::SType::float64 : framekit::SType::int64)
        << c.multiplier << " * " << c.value;
    const double got = out.column(0).get(0).as_double();
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.multiplier << " * " << c.value;
    } else {
      EXPECT_EQ(got, c.expected) << c.multiplier << " * " << c.value;
    }
  }
  // An infinity times 0 is no number: the transform fails, as converting
  // NaN to a whole number does.
  NumericRoundTransformer zero(core::Value("p"), 0);
  try {
    // The 1 alone would give 0; the one infinity fails the whole call.
    zero.fit_transform(Frame({reals({1, inf})}, {"p"}));
    ADD_FAILURE() << "inf * 0 was rounded";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "cannot convert float NaN to integer");
  }
}

TEST_F(TransformersTest, NumericRoundColumnsAndNames) {
  // A nested list is flattened in order, and the multiplier left out here is 10.
  NumericRoundTransformer t(core::Value::list({"a", core::Value::list({"b", "c"})}));
  EXPECT_EQ(t.cols(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(t.input_feature_names().empty());
  const Frame X(
      {ints({1, -2}), reals({0.05, 0.5}), Column::from_scalars({Scalar(true), Scalar(false)}), reals({9, 9})},
      {"a", "b", "c", "d"});
  // Must run before the fit below: an unfitted transformer raises.
  EXPECT_THROW(t.transform(X), KeyError);
  const Frame out = t.fit_transform(X);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"NumRound:a", "NumRound:b", "NumRound:c"}));
  EXPECT_EQ(values(out, "NumRound:a"), (std::vector<Scalar>{10, -20}));
  EXPECT_EQ(values(out, "NumRound:b"), (std::vector<Scalar>{0, 5}));
  // One missing value makes that column float.
  const Frame gap({reals({1.25, std::numeric_limits<double>::quiet_NaN()}), reals({0.5, 0.5}), ints({1, 0})},
                  {"a", "b", "c"});
  // The column type is chosen per transformed frame: a was integer in the fit output and is float
  // here, where 12.5 becomes 12.0 beside the gap.
  const Frame gap_out = t.transform(gap);
  EXPECT_EQ(gap_out.stypes(), (std::vector<framekit::SType>{framekit::SType::float64, framekit::SType::int64,
                                                            framekit::SType::int64}));
  EXPECT_EQ(values(gap_out, "NumRound:a").front(), Scalar(12.0));
  // After the fit this accessor holds the prefixed output names; before it, it was empty.
  EXPECT_EQ(t.input_feature_names(), out.names());
  EXPECT_EQ(t.feature_desc().front(), "a multiplied by 10.0 and truncated toward zero");
  EXPECT_TRUE(round_trip(std::make_shared<NumericRoundTransformer>(t))->transform(X).equals(out));
  // No column named: every row of X and no column.
  NumericRoundTransformer none(core::Value::list({}));
  EXPECT_EQ(none.fit_transform(X).shape(), (std::pair<size_t, size_t>{2, 0}));

  EXPECT_THROW(NumericRoundTransformer(core::Value::tuple({"a"})), AssertionError);
  // One level of nesting is accepted, as with b and c above; two are refused.
  EXPECT_THROW(NumericRoundTransformer(core::Value::list({core::Value::list({core::Value::list({"a"})})})),
               AssertionError);
  NumericRoundTransformer text(core::Value("s"));
  // Fitting accepts a text column; the type error comes only from transform.
  text.fit(X);
  EXPECT_THROW(text.transform(Frame({texts({"x"})}, {"s"})), TypeError);
}

}  // namespace numeric_round_test

}  // namespace
}  // namespace vennelcore::transformers
