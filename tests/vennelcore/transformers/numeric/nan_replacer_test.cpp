/*
 * Checks nan_replacer, which overwrites missing values in the caller's frame. Fitting records a
 * fill for each numeric column, and transforming writes those fills and puts a text sentinel in
 * string columns. The tests cover both working precisions, use before any fit, and refitting on a
 * different frame.
 */
#include "vennelcore/transformers/numeric/nan_replacer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers {
namespace {

namespace nan_replacer_test {

using namespace testing;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest finite float32, written as a double so that it compares exactly with as_double().
constexpr double kF32Max = 3.4028234663852886e+38;

TEST_F(TransformersTest, NanReplacerFillsNumericColumnsWithTheLargestFloatAndOthersWithTheSentinel) {
  struct Case {
    framekit::DType precision;
    double fill;
  };
  for (const Case& c : {Case{framekit::DType::float32, kF32Max},
                        Case{framekit::DType::float64, std::numeric_limits<double>::max()}}) {
    metrics::ScopedDtypeGlobal precision(c.precision);
    Frame X({reals({1.5, std::nan(""), kInf, -kInf}), scalars({Scalar(int64_t{3}), Scalar(), Scalar(int64_t{4}), Scalar()}),
             Column::from_strings(std::vector<std::optional<std::string>>{"x", std::nullopt, "", "y"}),
             scalars({Scalar(true), Scalar(), Scalar(false), Scalar(true)})},
            {"r", "i", "s", "b"});
    nan_replacer rep;
    // The returned reference is the argument itself, so the checks below read X after it has been
    // changed in place.
    Frame& same = rep.fit_transform(X);
    EXPECT_EQ(&same, &X);
    // Only r and i get an entry; the string and boolean columns have none.
    EXPECT_EQ(rep.num_nans().size(), 2u);
    EXPECT_EQ(rep.num_nans().at("r"), c.fill);
    // Missing, +inf and -inf all take the (positive) fill.
    EXPECT_EQ(values(X, "r"), (std::vector<Scalar>{1.5, c.fill, c.fill, c.fill}));
    // The fill is far beyond the int64 range, so i must be floating by now; its present value 3
    // survives as 3.0.
    EXPECT_EQ(X.column("i").get(1).as_double(), c.fill);
    EXPECT_EQ(X.column("i").get(0).as_double(), 3.0);
    // An empty string is a value, not a missing one, and is left alone.
    EXPECT_EQ(values(X, "s"), (std::vector<Scalar>{"x", "__VAZ__NaN__", "", "y"}));
    // A boolean column is not numeric: its missing values are not numbers.
    EXPECT_FALSE(rep.num_nans().contains("b"));
  }
}

TEST_F(TransformersTest, NanReplacerBeforeAFitAndOnColumnsItNeverSaw) {
  nan_replacer rep;
  Frame X({texts({"a"}), Column::from_strings(std::vector<std::optional<std::string>>{std::nullopt})}, {"t", "u"});
  // String columns need nothing learned, so this works before a fit.
  rep.transform(X);
  EXPECT_EQ(values(X, "u"), std::vector<Scalar>{"__VAZ__NaN__"});
  rep.fit(Frame({reals({1})}, {"r"}));
  EXPECT_EQ(rep.num_nans().size(), 1u);
  // A second fit on a frame without that column drops its entry.
  rep.fit(X);
  EXPECT_TRUE(rep.num_nans().empty());
  // A float32 column keeps its type.
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  // The column's own type bounds the fill even when the working precision is float64: the largest
  // double would not fit in float32, so the float32 maximum is used.
  Frame F({Column::from_vector(std::vector<float>{1.0f, std::nanf("")})}, {"f"});
  rep.fit_transform(F);
  EXPECT_EQ(F.column(0).stype(), framekit::SType::float32);
  EXPECT_EQ(F.column(0).get(1).as_double(), kF32Max);
}

}  // namespace nan_replacer_test

}  // namespace
}  // namespace vennelcore::transformers
