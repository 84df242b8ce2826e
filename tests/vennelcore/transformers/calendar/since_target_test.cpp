/*
 * Exercises a transformer that counts the periods since a group's target last exceeded a
 * threshold. Fitting averages the target per period and group, turns each mean into a 0 or 1 flag
 * and keeps the flags in memo(). It also lists in t_na() the last periods, as many as gap and
 * horizon together. Their flags are left out for rows inside training but used once the rows reach
 * past its end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/calendar/calendar_test_util.h"
#include "vennelcore/transformers/calendar/since_target.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;

class SinceTargetTest : public TransformersTest {};

Frame labelled(std::vector<std::int64_t> t, std::vector<std::string> groups = {}) {
  Frame f({Column::from_vector(t)}, {"date"});
  if (!groups.empty()) f.set_column("store", Column::from_strings(groups));
  return f;
}

std::vector<double> doubles(const Frame& f) {
  std::vector<double> out;
  for (const Scalar& s : f.columns()[0].to_scalars()) out.push_back(s.is_na() ? NAN : s.as_double());
  return out;
}

// NaN is unequal to itself, so expected gaps need their own check. A failed ASSERT returns from
// this helper only, not from the calling test.
void expect_values(const Frame& f, const std::vector<double>& want) {
  const std::vector<double> got = doubles(f);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
    } else {
      EXPECT_EQ(got[i], want[i]) << i;
    }
  }
}

TEST_F(SinceTargetTest, GroupListNamesAndDescription) {
  // A list that already starts with the time column is kept as it is, repeats included; otherwise
  // the time column goes first and the other names are sorted without repeats.
  struct Case {
    std::vector<std::string> tgc, normalised;
  };
  const std::vector<Case> cases = {
      {{"store", "date"}, {"date", "store"}},
      {{"store"}, {"date", "store"}},
      {{"date", "zone", "store", "zone"}, {"date", "zone", "store", "zone"}},
      {{"store", "date", "item", "store"}, {"date", "item", "store"}},
      {{}, {"date"}},
  };
  for (const Case& c : cases) {
    logging::UserWarningCollector warnings;
    SinceTargetGreaterThan t(Value::list({Value("date")}), c.tgc, 0, 1, Value(10));
    EXPECT_EQ(t.tgc(), c.normalised);
    const bool absent = std::find(c.tgc.begin(), c.tgc.end(), "date") == c.tgc.end();
    // front() is reached only when the time column was found, so never on the empty list.
    const bool later = !absent && c.tgc.front() != "date";
    std::vector<std::string> want;
    if (absent) want.emplace_back("Time column should be element of passed TGC.");
    if (later) want.emplace_back("Time column should be first element of passed TGC.");
    EXPECT_EQ(warnings.texts(), want);
  }
  SinceTargetGreaterThan t(Value("date"), {"date", "store", "dept"}, 0, 1, Value(10));
  // The name sorts the groups, dept before store, although the list was given the other way round.
  EXPECT_EQ(t.output_feature_names(), std::vector<std::string>{"STGT(10):dept:store"});
  EXPECT_EQ(t.feature_desc(),
            std::vector<std::string>{"Time periods since target value was greater than 10 for groups ['dept', 'store']"});
  SinceTargetGreaterThan none(Value("date"), {"date"}, 0, 1);
  EXPECT_EQ(none.output_feature_names(), std::vector<std::string>{"STGT(None):"});
  EXPECT_EQ(none.feature_desc().front(), "Time periods since target value was greater than None for groups []");
}

TEST_F(SinceTargetTest, FitLearnsFlagsPerPeriodAndGroup) {
  // Gap 2 and horizon 3 set aside five labels counted back from the last, 100 down to 96. No row
  // has 96 or 97: the range follows from the end label, not from the labels present.
  SinceTargetGreaterThan t(Value("date"), {"date", "store"}, 2, 3);
  // Threshold from the mean target (3.0); a group mean equal to it is not above.
  const Frame X = labelled({100, 100, 99, 98}, {"a", "a", "a", "b"});
  // The mean target is (1 + 6 + 3 + 2) / 4 = 3.0. The two rows at (100, a) average 3.5 and give
  // flag 1; (99, a) with 3 and (98, b) with 2 give 0.
  t.fit(X, Column::from_vector(std::vector<std::int64_t>{1, 6, 3, 2}));
  EXPECT_EQ(py_repr(t.threshold()), "3.0");
  EXPECT_EQ(t.output_feature_names().front(), "STGT(3.0):store");
  EXPECT_EQ(t.t_end(), 100);
  EXPECT_EQ(t.t_na(), (std::vector<std::int64_t>{96, 97, 98, 99, 100}));
  ASSERT_TRUE(t.memo());
  EXPECT_EQ(t.memo()->names(), (std::vector<std::string>{"date", "store", "__TARGET__"}));
  EXPECT_EQ(t.memo()->nrows(), 3u);
  EXPECT_EQ(t.memo()->column("__TARGET__").to_scalars()[2].as_double(), 1.0);  // (100, a): mean 3.5
  // A refit keeps the threshold it found.
  t.fit(X, Column::from_vector(std::vector<std::int64_t>{10, 10, 10, 10}));
  EXPECT_EQ(py_repr(t.threshold()), "3.0");

  SinceTargetGreaterThan z(Value("date"), {"date"}, 0, 0, Value(1));
  z.fit(labelled({1, 2}), reals({1.0, 2.0}));
  EXPECT_TRUE(z.t_na().empty());

  struct Bad {
    Frame X;
    Target y;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {Frame({Column::from_vector(std::vector<double>{1.0})}, {"date"}), reals({1.0}),
       "Time column has to be of dtype int."},
      {Frame({Column::from_vector(std::vector<std::int32_t>{1})}, {"date"}), reals({1.0}),
       "Time column has to be of dtype int."},
      {labelled({1}), std::nullopt, "STGT cannot be computed without y."},
      {labelled({1}), Column::from_scalars({Scalar(true)}), "Target has to be numeric."},
      {labelled({1}), texts({"x"}), "Target has to be numeric."},
      // A target of the wrong length fails as it joins the frame, before its type is read.
      {labelled({1, 2}), Column::from_scalars({Scalar(true)}), "Length of values (1) does not match length of index (2)"},
  };
  for (const Bad& b : bad) {
    SinceTargetGreaterThan s(Value("date"), {"date"}, 0, 1, Value(1));
    try {
      s.fit(b.X, b.y);
      FAIL() << b.message;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
    EXPECT_FALSE(s.memo());
  }
}

TEST_F(SinceTargetTest, CountsPeriodsSinceTheLastExceedance) {
  // Flags 0, 1, 0, 0, 1, 0 at labels 1 to 6; the last two periods set aside.
  SinceTargetGreaterThan t(Value("date"), {"date"}, 0, 2, Value(5));
  EXPECT_THROW(t.transform(labelled({1})), Exception);
  const Frame train = labelled({1, 2, 3, 4, 5, 6});
  const Column y = reals({0, 9, 0, 0, 9, 0});
  // Inside training the flag at 5 is hidden, so labels 3 to 6 count from 2, and label 6 gives 6 -
  // 2 = 4. Labels 1 and 2 have no exceedance before them and give -1.
  expect_values(t.fit_transform(train, y), {-1, -1, 1, 2, 3, 4});
  // Past the end the flag at 5 is used: 7 - 5 = 2 and 8 - 5 = 3. In the next call label 5, itself
  // an exceedance, reads -1 where fit_transform gave 3.
  expect_values(t.transform(labelled({7, 8})), {2, 3});
  // Past the end, the training rows keep every flag; repeats give one value each.
  expect_values(t.transform(labelled({5, 6, 7, 7})), {-1, 1, 2, 2});
  expect_values(t.transform(labelled({})), {});
  EXPECT_EQ(t.transform(labelled({})).names(), std::vector<std::string>{"STGT(5):"});

  // Counts run per group: A flags at 2, B at 3.
  SinceTargetGreaterThan g(Value("date"), {"date", "store"}, 0, 1, Value(5));
  g.fit(labelled({1, 2, 3, 1, 2, 3}, {"A", "A", "A", "B", "B", "B"}), reals({0, 9, 0, 0, 0, 9}));
  // A gives 4 - 2 = 2. B gives 4 - 3 = 1: its flag lies in the period set aside, but label 4 is
  // past training. C was not in the fit, hence NaN and not -1.
  expect_values(g.transform(labelled({4, 4, 2}, {"A", "B", "C"})), {2, 1, NAN});
  // A group before its first exceedance has no count.
  expect_values(g.transform(labelled({1, 2}, {"B", "B"})), {-1, -1});

  // Every training period set aside: nothing is known inside training.
  SinceTargetGreaterThan all(Value("date"), {"date"}, 1, 5, Value(5));
  // Gap and horizon cover six periods against three in training, so no flag is left to count from,
  // although each target exceeds 5.
  all.fit(labelled({1, 2, 3}), reals({9, 9, 9}));
  expect_values(all.transform(labelled({1, 2})), {NAN, NAN});

  // The name to drop carries a numeric prefix and still matches. The column leaves the output, yet
  // output_feature_names() goes on listing it.
  SinceTargetGreaterThan dropped(Value("date"), {"date"}, 0, 1, Value(5), Value(std::int64_t{-1}), std::nullopt, 1,
                                 {"12_STGT(5):"});
  const Frame out = dropped.fit_transform(train, y);
  EXPECT_EQ(out.ncols(), 0u);
  EXPECT_EQ(dropped.output_feature_names(), std::vector<std::string>{"STGT(5):"});
}

}  // namespace
}  // namespace vennelcore::transformers::testing
