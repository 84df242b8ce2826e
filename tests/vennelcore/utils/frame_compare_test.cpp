/*
 * These tests pin down when two numeric tables count as equal and what the failure message says.
 * Most cases go through failure(), which turns the outcome of assert_df_equal into a string, empty
 * for a pass, so verdict and text are checked together. The message lists differing rows by
 * position, while its closing maximum figures pair columns by name, and the cases are built to
 * tell these two apart.
 */
#include "vennelcore/utils/frame_compare.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/utils/utils_test_util.h"

namespace vennelcore::utils {
namespace {

framekit::Frame table(std::vector<double> a, std::vector<double> b, std::string na = "a",
                      std::string nb = "b") {
  return framekit::Frame({{na, framekit::Column::from_vector(a)}, {nb, framekit::Column::from_vector(b)}});
}

// Catches AssertionError alone, so a TypeError for non-numeric columns goes through to the caller.
// That is why the string-column case calls assert_df_equal directly.
std::string failure(const framekit::Frame& t1, const framekit::Frame& t2, double rtol = 1e-5,
                    double atol = 1e-8, bool ignore = false) {
  try {
    assert_df_equal(t1, t2, "pkg vs vexo", rtol, atol, ignore);
  } catch (const AssertionError& e) {
    return e.message();
  }
  return "";
}

class FrameCompare : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
};

TEST_F(FrameCompare, PassesAndFailsAsTheToleranceSays) {
  EXPECT_EQ(failure(table({1, 2}, {3, NAN}), table({1, 2}, {3, NAN})), "");
  EXPECT_EQ(failure(table({1, 2}, {3, 4}), table({1, 2}, {3, 4}, "b", "a")), "column names differ");
  EXPECT_EQ(failure(table({1, 2}, {3, 4}), table({1, 2}, {3, 4}, "b", "a"), 1e-5, 1e-8, true), "");
  EXPECT_EQ(
      failure(table({1, 2}, {3, 4}), framekit::Frame({{"a", framekit::Column::from_vector<double>({1, 2})}})),
      "shapes do not match");
  // NaN matches NaN in the first case above, but NaN against a number is a difference.
  EXPECT_NE(failure(table({1, 2}, {3, NAN}), table({1, 2}, {3, 4})), "");
  const std::string m = failure(table({0, 2}, {3, 4}), table({1, 2}, {3, 4}));
  // Searching backwards from position 0 makes this a prefix test. Row 1 matches and is not listed.
  // The relative difference is inf because the difference of 1 is divided by the 0 in the first
  // table.
  EXPECT_EQ(
      m.rfind("pkg vs vexo:\n[[0. 3.]]\nvs\n[[1. 3.]]:\n0:[-1. 0.]\nmax abs rel diff inf\nmax abs diff 1.0",
              0),
      0u)
      << m;
  // The tolerance scales with t2: swapping the tables can change the verdict.
  EXPECT_EQ(failure(table({100}, {0}), table({101}, {0}), 0.00995, 0), "");
  // The difference is 1 both ways. Against 101 the allowance is 0.00995 * 101 = 1.00495 and the
  // tables pass; against 100 it is 0.995 and they fail.
  EXPECT_NE(failure(table({101}, {0}), table({100}, {0}), 0.00995, 0), "");
  EXPECT_EQ(failure(table({}, {}), table({}, {})), "");
  EXPECT_THROW(assert_df_equal(framekit::Frame({{"s", framekit::Column::from_strings({"x"})}}),
                               framekit::Frame({{"s", framekit::Column::from_strings({"x"})}}), "m"),
               TypeError);
  EXPECT_EQ(failure(table({1, 2}, {3, 4}), table({1, 2}, {3, 4}, "x", "y")), "column names differ");
}

TEST_F(FrameCompare, LargestDifferencesPairColumnsByName) {
  // With the names ignored, the verdict and the listing go by position while
  // the largest differences, printed and in the message, subtract the
  // columns of the same name.
  struct Case {
    framekit::Frame t2;
    std::string printed, tail;
  };
  // By position, row 1 gives 2 - 2 = 0 and 4 - 5 = -1. By name, column a gives 2 - 5 = -3, hence a
  // maximum of 3.0. The names x and y have no partner in the first table, so the maxima are nan.
  const Case cases[] = {
      {.t2 = table({1, 2}, {3, 5}, "b", "a"),
       .printed = "max difference: 3.0",
       .tail = "1:[0. -1.]\nmax abs rel diff 2.0\nmax abs diff 3.0"},
      {.t2 = table({1, 2}, {3, 5}, "x", "y"),
       .printed = "max difference: nan",
       .tail = "1:[0. -1.]\nmax abs rel diff nan\nmax abs diff nan"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    const std::string m = failure(table({1, 2}, {3, 4}), c.t2, 1e-5, 1e-8, true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    // Has to stop the test here, because a message shorter than the tail would make the
    // subtraction below wrap around.
    ASSERT_GE(m.size(), c.tail.size()) << m;
    EXPECT_EQ(m.substr(m.size() - c.tail.size()), c.tail) << m;
  }
}

TEST_F(FrameCompare, ArraysGetPositionalNames) {
  const auto a = framekit::NdArray::from_vector<double>({1, 2, 3, 4}, 2, 2);
  EXPECT_NO_THROW(assert_df_equal(a, a, "m"));
}

}  // namespace
}  // namespace vennelcore::utils
