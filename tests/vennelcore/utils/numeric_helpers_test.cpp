/*
 * Pins down the edge cases of four numeric helpers: softmax, nearest-index search, replacement of
 * missing values and grouping of one array by another. The expected values are small enough to
 * work out by hand. Much of the attention goes to NaN, which spreads, sorts last or forms its own
 * group depending on the helper, and to empty or mismatched input.
 */
#include "vennelcore/utils/numeric_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/utils/utils_test_util.h"

namespace vennelcore::utils {
namespace {

using testing::ints;
using testing::reals;

TEST(Softmax, WholeArrayIsOneDistribution) {
  const auto s = softmax(reals({1, 2, 3}));
  // The exponentials 2.718, 7.389 and 20.086 add up to 30.193, and 2.718 / 30.193 is 0.0900.
  EXPECT_NEAR(s.get(0), 0.0900306, 1e-6);
  EXPECT_NEAR(s.get(1), 0.2447285, 1e-6);
  EXPECT_NEAR(s.get(2), 0.6652410, 1e-6);
  // All zeros come back as the same buffer, not as three values of 1/3.
  const auto zeros = reals({0, 0, 0});
  EXPECT_EQ(softmax(zeros).buffer(), zeros.buffer());  // the input itself
  const auto m = softmax(framekit::NdArray::from_vector<double>({1, 1, 1, 1}, 2, 2));
  EXPECT_DOUBLE_EQ(m.get(0, 0), 0.25);  // not row by row
  // The elements share one sum, so a single NaN spreads to them all.
  const auto n = softmax(reals({1, NAN}));
  EXPECT_TRUE(std::isnan(n.get(0)) && std::isnan(n.get(1)));
}

TEST(FindNearestIdx, TiesGoToTheHigherIndex) {
  // NaN sorts after every number, as in NumPy's search.
  const std::vector<double> a{1, 3}, b{1, 2, 2, 3}, c{1, 3, NAN};
  struct Case {
    const std::vector<double>* arr;
    double value;
    std::int64_t want;
  };
  // In {1, 3} the value 2 is equally far from both and gives index 1, while 1.9 gives 0. Values
  // beyond the ends give the end index. In {1, 3, NaN} the value 5 falls between 3 and NaN and
  // gives 2, the index of the NaN.
  for (const Case& c :
       {Case{&a, 2, 1}, Case{&a, 1.9, 0}, Case{&a, 5, 1}, Case{&a, -7, 0}, Case{&b, 2, 1}, Case{&b, 2.4, 2},
        Case{&a, NAN, 1}, Case{&c, NAN, 2}, Case{&c, 5, 2}, Case{&c, 2.5, 1}}) {
    EXPECT_EQ(find_nearest_idx(std::span<const double>(*c.arr), c.value), c.want) << c.value;
  }
  // Empty input also gives 0, which is then no valid index.
  EXPECT_EQ(find_nearest_idx(std::span<const double>(), 1.0), 0);
}

TEST(ReplaceNan, MissingElementsOfEveryRow) {
  const Value rows = Value::list({Value::list({1, NAN}), Value::tuple({Value(), 7})});
  EXPECT_EQ(core::py_repr(replace_nan(rows, 0)), "[[1, 0], [0, 7]]");
  EXPECT_EQ(core::py_repr(rows), "[[1, nan], (None, 7)]");  // input unchanged
  EXPECT_THROW(replace_nan(Value::list({1}), 0), TypeError);
  // Elements that are themselves containers, as the missing-value test sees
  // them: a list is tested element by element (one value answers, several
  // are ambiguous), a tuple is never missing.
  const Value nested = Value::list({Value::list({Value::list({NAN}), Value::list({Value::list({NAN})}),
                                                 Value::list(), Value::tuple({NAN}), Value::tuple({1, 2})})});
  EXPECT_EQ(core::py_repr(replace_nan(nested, 0)), "[[0, 0, [], (nan,), (1, 2)]]");
  EXPECT_THROW(replace_nan(Value::list({Value::list({Value::list({1, 2})})}), 0), TypeError);
}

TEST(GroupXByY, GroupsInAscendingOrderOfY) {
  const auto groups = group_x_by_y(ints({10, 11, 12, 13, 14}), ints({2, 1, 2, 1, 3}));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].to_doubles(), (std::vector<double>{11, 13}));
  EXPECT_EQ(groups[1].to_doubles(), (std::vector<double>{10, 12}));
  EXPECT_EQ(groups[2].to_doubles(), (std::vector<double>{14}));
  const auto nan_groups = group_x_by_y(ints({1, 2, 3}), reals({NAN, 0.0, NAN}));
  // NaN equals nothing, so the two NaN labels form separate groups after the one for 0.0.
  ASSERT_EQ(nan_groups.size(), 3u);
  EXPECT_EQ(nan_groups[0].to_doubles(), (std::vector<double>{2}));
  // Empty input still yields one group, not none.
  EXPECT_EQ(group_x_by_y(ints({}), ints({})).size(), 1u);
  EXPECT_THROW(group_x_by_y(ints({1}), ints({1, 2})), IndexError);
}

}  // namespace
}  // namespace vennelcore::utils
