/*
 * Tests a time-series model against a stored reference fit, then the transformer that fits it per
 * group and keeps the forecasts as a table. Small builders label consecutive days with integers
 * and spread them over stores of known level, so expected forecasts can be worked out by hand.
 * Fitting fills the table behind memo(), while transform() gives no columns. Many checks ask how
 * far a failing fit got: whether memo() is empty and whether nan_value() already holds the
 * target's mean.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/calendar/calendar_test_util.h"
#include "vennelcore/transformers/calendar/prophet.h"
#include "vennelcore/transformers/calendar/prophet_model.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;

class ProphetTest : public TransformersTest {};

const nlohmann::json& prophet_reference() {
  static const nlohmann::json j = [] {
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/prophet/reference.json");
    return nlohmann::json::parse(in);
  }();
  return j;
}

std::vector<double> numbers(const nlohmann::json& a) {
  std::vector<double> out;
  // JSON has no NaN, so missing numbers are stored as null; get<double>() on a null would throw.
  for (const auto& v : a) out.push_back(v.is_null() ? NAN : v.get<double>());
  return out;
}

// The same objective fitted by SciPy's L-BFGS-B (tests/tools/make_prophet_fixtures.py).
TEST(ProphetModelTest, MatchesTheReferenceFitAndRecoversTheSeries) {
  const nlohmann::json& ref = prophet_reference();
  ASSERT_TRUE(ref["converged"].get<bool>());
  ProphetModel model({ProphetHoliday{.name = "xmas", .days = numbers(ref["holidays"]), .upper_window = 1}});
  model.fit(numbers(ref["ds"]), numbers(ref["y"]));
  EXPECT_TRUE(model.yearly());
  EXPECT_TRUE(model.weekly());
  EXPECT_EQ(model.changepoints().size(), 25u);
  const double want_obj = ref["objective"].get<double>();
  // The bound is one-sided: an objective below the reference is a better fit and passes.
  EXPECT_LE(model.objective(model.params()), want_obj + 1e-7 * std::fabs(want_obj));
  const std::vector<double> got = model.predict(numbers(ref["future"]));
  const std::vector<double> want = numbers(ref["yhat"]), truth = numbers(ref["truth"]);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-4 * std::fabs(want[i])) << i;
    // The tolerance is 2 % of the true value without fabs, so the fixture's truth has to stay
    // positive.
    EXPECT_NEAR(got[i], truth[i], 0.02 * truth[i]) << i;
  }
}

TEST(ProphetModelTest, SeasonalTermsFollowTheSpanAndShortSeriesAreRefused) {
  ProphetModel weekly_only;
  std::vector<double> ds, y;
  // Thirty daily rows cover four full weeks but far less than a year, hence a weekly term and no
  // yearly one.
  for (int d = 0; d < 30; ++d) {
    ds.push_back(18000 + d);
    y.push_back(10 + d % 7);
  }
  weekly_only.fit(ds, y);
  EXPECT_FALSE(weekly_only.yearly());
  EXPECT_TRUE(weekly_only.weekly());
  ProphetModel weekly_steps;
  std::vector<double> wds, wy;
  // Rows seven days apart all fall on the same weekday, so they hold no pattern within the week.
  // The first 80 % of these ten rows is eight, which leaves room for seven changepoints instead of
  // the 25 of the reference series.
  for (int w = 0; w < 10; ++w) {
    wds.push_back(18000 + 7 * w);
    wy.push_back(w);
  }
  weekly_steps.fit(wds, wy);
  EXPECT_FALSE(weekly_steps.weekly());
  // Seven rows: five evenly spaced changepoints would not fit the first 80 %.
  EXPECT_EQ(weekly_steps.changepoints().size(), 7u);
  ProphetModel short_one;
  EXPECT_THROW(short_one.fit({1.0, 2.0, 3.0}, {1.0, NAN, NAN}), InvalidDataError);
}

// A daily encoder and its labels for n days from 2019-01-01.
struct Daily {
  std::shared_ptr<DateTimeLabelEncoder> enc;
  Frame labels;
};
Daily daily(int n) {
  // The scale is one over the nanoseconds in a day, so consecutive days get labels one apart; the
  // forecast labels checked later rely on that step.
  auto enc = std::make_shared<DateTimeLabelEncoder>("date", 1.0 / static_cast<double>(kDayNs));
  std::vector<std::optional<std::int64_t>> days;
  for (int d = 0; d < n; ++d) days.push_back(ms_of(2019, 1, 1) + d * kDayMs);
  Frame labels = enc->fit_transform(Frame({stamps(days)}, {"date"}));
  return {enc, labels};
}

// Stores a and b over 60 days (b stops ten days early), and with `short_c`
// a store c of one target.
struct Stores {
  Frame X;
  std::vector<double> y;
};
Stores stores(const Frame& labels, bool short_c) {
  std::vector<std::int64_t> t;
  std::vector<std::string> store, item;
  Stores out;
  const auto lab = labels.column(0).span<std::int64_t>();
  for (size_t i = 0; i < lab.size(); ++i) {
    // b comes before a on each day, so the groups arrive interleaved and out of order, and the
    // ascending order of the result has to come from the transformer.
    for (const char* s : {"b", "a"}) {
      if (std::string(s) == "b" && i >= 50) continue;
      t.push_back(lab[i]);
      store.emplace_back(s);
      item.emplace_back("x");
      // The weekly cycle adds 0 to 6, on average 3, so store a sits near 103 and b near 13, the
      // centres of the forecast checks.
      out.y.push_back((std::string(s) == "a" ? 100.0 : 10.0) + static_cast<double>(i % 7));
    }
  }
  if (short_c) {
    t.push_back(lab[3]);
    store.emplace_back("c");
    item.emplace_back("x");
    out.y.push_back(5.0);
  }
  out.X = Frame({Column::from_vector(t), Column::from_strings(store), Column::from_strings(item)},
                {"date", "store", "item"});
  return out;
}

TEST_F(ProphetTest, ForecastsEveryGroupForTheGapAndHorizon) {
  const Daily d = daily(60);
  const auto lab = d.labels.column(0).span<std::int64_t>();
  const Value enc(std::static_pointer_cast<core::ValueObject>(d.enc));

  // The first name of the list serves as the time column; the frames have no column "other". In
  // the group list the repeated store is dropped, the time column moves to the front and the rest
  // is sorted. The gap of 2 and the horizon of 3 give five forecast periods per group.
  ProphetTransformer p(Value::list({Value("date"), Value("other")}), {"store", "date", "item", "store"}, 2, 3,
                       enc);
  EXPECT_EQ(p.tgc(), (std::vector<std::string>{"date", "item", "store"}));
  EXPECT_EQ(p.output_feature_names(), std::vector<std::string>{"ProphetYhat"});
  EXPECT_EQ(p.feature_desc(), std::vector<std::string>{"ProphetYhat"});
  // Transform gives nothing, fitted or not.
  const Stores with_c = stores(d.labels, true);
  EXPECT_EQ(p.transform(with_c.X).ncols(), 0u);

  // A store of one target fails the fit with the model's refusal; the
  // target's mean is set all the same.
  try {
    p.fit(with_c.X, Column::from_vector(with_c.y));
    FAIL() << "a group of one target was forecast";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Dataframe has less than 2 non-NaN rows.");
  }
  EXPECT_FALSE(p.memo());
  double mean = 0;
  for (double v : with_c.y) mean += v / static_cast<double>(with_c.y.size());
  EXPECT_NEAR(p.nan_value(), mean, 1e-9);

  const Stores two = stores(d.labels, false);
  ::testing::internal::CaptureStdout();
  p.fit(two.X, Column::from_vector(two.y));
  const std::string shown = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(p.memo());
  const Frame& memo = *p.memo();
  EXPECT_EQ(shown, memo.to_string() + "\n");  // the fitted table is printed
  EXPECT_EQ(memo.names(), (std::vector<std::string>{"date", "item", "store", "ProphetYhat"}));
  ASSERT_EQ(memo.nrows(), 2u * 5u);
  const std::vector<std::int64_t> labels = int_values(memo);
  // Forecasts start right after the last training label and cover the gap as well as the horizon.
  // Only store a's labels are compared here; b's history ends ten days earlier.
  EXPECT_EQ(std::vector<std::int64_t>(labels.begin(), labels.begin() + 5),
            (std::vector<std::int64_t>{lab.back() + 1, lab.back() + 2, lab.back() + 3, lab.back() + 4,
                                       lab.back() + 5}));
  EXPECT_EQ(memo.column("store").get(0).to_string(), "a");  // groups in ascending order
  EXPECT_EQ(memo.column("store").get(9).to_string(), "b");
  // Each store's level is forecast.
  EXPECT_NEAR(memo.column("ProphetYhat").get(0).as_double(), 103.0, 4.0);
  // Row 5 is b's first, after a's five. The margin of 4 covers the weekly swing of 3 either way
  // but cannot confuse the two stores.
  EXPECT_NEAR(memo.column("ProphetYhat").get(5).as_double(), 13.0, 4.0);
  EXPECT_EQ(p.transform(two.X).ncols(), 0u);

  // The same on four threads.
  ProphetTransformer four(Value("date"), {"date", "item", "store"}, 2, 3, enc, std::nullopt, 4);
  // The comparison is exact, so neither values nor row order may depend on the number of threads.
  four.fit(two.X, Column::from_vector(two.y));
  EXPECT_EQ(four.memo()->column("ProphetYhat").to_scalars(), memo.column("ProphetYhat").to_scalars());
}

TEST_F(ProphetTest, OneSeriesAndBadInput) {
  const Daily d = daily(40);
  const Value enc(std::static_pointer_cast<core::ValueObject>(d.enc));
  std::vector<double> y;
  for (int i = 0; i < 40; ++i) y.push_back(20.0 + 0.5 * i);
  // The time column alone leaves no group column: the grouping fails, after
  // the target's mean is set.
  ProphetTransformer one(Value("date"), {}, 0, 4, enc);
  EXPECT_EQ(one.tgc(), std::vector<std::string>{"date"});
  try {
    one.fit(d.labels, Column::from_vector(y));
    ADD_FAILURE() << "grouped by no column";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "No group keys passed!");
  }
  EXPECT_FALSE(one.memo());
  EXPECT_NEAR(one.nan_value(), 29.75, 1e-12);
  // One series under a group column of one value.
  Frame single = d.labels;
  single.set_column("store", Column::from_strings(std::vector<std::optional<std::string>>(40, "s1")));
  ProphetTransformer by_one(Value("date"), {"date", "store"}, 0, 4, enc);
  by_one.fit(single, Column::from_vector(y));
  ASSERT_EQ(by_one.memo()->nrows(), 4u);
  EXPECT_NEAR(by_one.memo()->column("ProphetYhat").get(0).as_double(), 40.0, 0.5);

  ProphetTransformer p(Value("date"), {"date"}, 0, 4, enc);
  try {
    p.fit(Frame({reals({1.0})}, {"date"}), reals({1.0}));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Time column has to be of dtype int.");
  }
  EXPECT_THROW(p.fit(d.labels, std::nullopt), ValueError);
  EXPECT_FALSE(p.memo());
  // A missing group column changes nothing, not even the target's mean.
  ProphetTransformer by_store(Value("date"), {"date", "store"}, 0, 4, enc);
  EXPECT_THROW(by_store.fit(d.labels, Column::from_vector(y)), framekit::KeyError);
  // 0.0 is the value before any fit: the group columns are looked up before the mean is taken.
  EXPECT_EQ(by_store.nan_value(), 0.0);
  // No worker (n_jobs 0, or rows that all miss their group value) and a
  // malformed holiday table (refused by the models, not at construction)
  // fail after the target's mean is set.
  ProphetTransformer none(Value("date"), {"date", "store"}, 0, 4, enc, std::nullopt, 0);
  EXPECT_THROW(none.fit(single, Column::from_vector(y)), ValueError);
  EXPECT_NEAR(none.nan_value(), 29.75, 1e-12);
  Frame unkeyed = d.labels;
  unkeyed.set_column("store", Column::from_strings(std::vector<std::optional<std::string>>(40)));
  ProphetTransformer no_group(Value("date"), {"date", "store"}, 0, 4, enc);
  EXPECT_THROW(no_group.fit(unkeyed, Column::from_vector(y)), ValueError);
  EXPECT_NEAR(no_group.nan_value(), 29.75, 1e-12);
  // The constructor call stands outside EXPECT_THROW, so an exception thrown there would fail the
  // test.
  ProphetTransformer bad_holidays(Value("date"), {"date", "store"}, 0, 1, enc, Frame({reals({1.0})}, {"ds"}));
  EXPECT_THROW(bad_holidays.fit(single, Column::from_vector(y)), ValueError);
  EXPECT_NEAR(bad_holidays.nan_value(), 29.75, 1e-12);
  EXPECT_FALSE(bad_holidays.memo());
}

}  // namespace
}  // namespace vennelcore::transformers::testing
