/*
 * Passes training and validation or test frames through the column type check and compares types,
 * values and change flags before and after. Shared columns must end with one type and without
 * infinities, the inputs must stay as they were, and a column missing from the second frame is an
 * error unless it is excused by name. A separate test probes which integer columns can be read as
 * dates, at the exact limits of the settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/prep/column_consistency.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;
using framekit::SType;

class Consistency : public testing::EngineTest {};

const double kInf = std::numeric_limits<double>::infinity();

TEST_F(Consistency, SharedColumnsGetOneTypeAndInfinitiesBecomeNaN) {
  const Frame train({{"a", Column::from_scalars({Scalar(1), Scalar(2)})},
                     {"x", Column::from_scalars({Scalar(0.5), Scalar(kInf)})},
                     {"w", Column::from_scalars({Scalar(1.0), Scalar(1.0)})}});
  // The shared columns stand in another order than in training, so they can be matched only by
  // name.
  const Frame valid({{"x", Column::from_scalars({Scalar(-kInf), Scalar(2.0)})},
                     {"a", Column::from_scalars({Scalar(1.5), Scalar(2.5)})},
                     {"extra", Column::from_scalars({Scalar("e"), Scalar("f")})}});
  // Column w is absent from validation but named in the list, so it raises no error. The list
  // holds optional names, and an empty one is passed over.
  const auto r =
      check_and_fix_column_types(train, valid, "validation", {std::string("w"), std::nullopt}, nullptr);
  ASSERT_TRUE(r.valid.has_value());
  // a: int in training, real in validation: one common type in both.
  EXPECT_EQ(r.train.column("a").stype(), r.valid->column("a").stype());
  EXPECT_TRUE(r.train_changed);
  EXPECT_TRUE(r.valid_changed);
  // A NaN may come back from the frame as a value or as a missing entry; both count here.
  EXPECT_TRUE(std::isnan(r.train.column("x").get(1).as_double()) || r.train.column("x").is_na(1));
  EXPECT_TRUE(r.valid->column("x").is_na(0));
  EXPECT_TRUE(r.valid->has_column("extra"));
  EXPECT_EQ(r.train.names(), train.names());
  // The inputs are left alone.
  EXPECT_EQ(train.column("a").stype(), SType::int32);
  EXPECT_TRUE(std::isinf(train.column("x").get(1).as_double()));

  // A second call on the returned frames changes nothing.
  const auto again = check_and_fix_column_types(r.train, r.valid, "valid", {std::string("w")}, nullptr);
  EXPECT_FALSE(again.train_changed);
  EXPECT_FALSE(again.valid_changed);

  // Without a second frame the training frame is still cleaned: the infinity in x is enough to
  // report a change.
  const auto alone = check_and_fix_column_types(train, std::nullopt, "training", {}, nullptr);
  EXPECT_FALSE(alone.valid.has_value());
  EXPECT_TRUE(alone.train_changed);
  EXPECT_FALSE(alone.valid_changed);
}

TEST_F(Consistency, MissingColumnsAreInvalidData) {
  const Frame train({{"a", Column::from_scalars({Scalar(1)})},
                     {"b", Column::from_scalars({Scalar(1)})},
                     {"target", Column::from_scalars({Scalar(1)})}});
  const Frame test({{"a", Column::from_scalars({Scalar(1)})}});
  try {
    check_and_fix_column_types(train, test, "test", {std::string("target")}, nullptr);
    // Reached only when nothing was thrown. Both b and target are missing from the test frame, but
    // target is excused, so the message names b alone.
    FAIL();
  } catch (const InvalidDataError& e) {
    EXPECT_STREQ(e.what(), "Columns are missing from the test set: ['b']");
  }
}

TEST_F(Consistency, IntegerColumnAsDate) {
  const std::int64_t lo = 19000101, hi = 21000101;
  set("min_ymd_timestamp", Value(lo));
  set("max_ymd_timestamp", Value(hi));
  // The type is given explicitly because a date with time, such as 190001010000, does not fit 32
  // bits, and because a column of missing values has no type of its own to infer.
  auto one = [](std::vector<Scalar> v) { return Frame({{"d", Column::from_scalars(v, SType::int64)}}); };
  // Both limits are inclusive. With four digits of time appended, the upper limit reaches to 2359:
  // 210001012359 passes and 210001012360 does not. One value out of range, such as 19000100, rules
  // out the whole column. Missing values are ignored, but a column with nothing else is no date.
  const struct {
    std::vector<Scalar> values;
    bool date;
  } cases[] = {
      {{Scalar(lo), Scalar(hi)}, true},
      {{Scalar(lo * 10000), Scalar(hi * 10000 + 2359)}, true},
      {{Scalar(lo * 10000), Scalar(hi * 10000 + 2360)}, false},
      {{Scalar(lo - 1), Scalar(hi)}, false},
      {{Scalar(), Scalar(20170101)}, true},
      {{Scalar(), Scalar()}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(int_col_can_be_date(one(c.values)), c.date);
  const Frame real({{"r", Column::from_scalars({Scalar(20170101.0)})}});
  EXPECT_FALSE(int_col_can_be_date(real));
  set("hard_asserts", Value(true));
  // The same call that just returned false now throws: the setting decides whether a wrong column
  // type is an answer or an error. The frame must also have exactly one column.
  EXPECT_THROW(int_col_can_be_date(real), AssertionError);
  const Frame two({{"a", Column::from_scalars({Scalar(1)})}, {"b", Column::from_scalars({Scalar(1)})}});
  EXPECT_THROW(int_col_can_be_date(two), AssertionError);
}

}  // namespace
}  // namespace vennelcore::experiment
