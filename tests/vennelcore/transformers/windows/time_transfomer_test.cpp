// The first window generator: its frames against the pandas reference, the
// lag windows at their edges (gap, duplicates, nested windows), names,
// progress lines, the caller's frame, and the two weighted kernels.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/windows/time_transfomer.h"
#include "vennelcore/utils/date_parse.h"
#include "windows_test_util.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;
using V = core::Value;

const std::vector<std::string> kAll = {"freq",          "sum",   "mean",        "median", "range",
                                       "std",           "max",   "min",         "kurt",   "skew",
                                       "weighted_mean", "first", "serial_corr", "corr",   "exp_smoothing"};

void expect_v1_golden(const Frame& got, const Frame& want) {
  ASSERT_EQ(got.names(), want.names());
  for (std::size_t c = 4; c < want.ncols(); ++c)
    expect_column(got, want.names()[c], want, want.names()[c], 1e-7);
}

TEST_F(WindowsTest, FirstGeneratorMatchesReference) {
  const Frame in = golden("v1_input.csv");
  TimeTransfomerSettings s;
  s.datetimecol = "date";
  s.timeinterval = "minute";
  s.lags = std::vector<V>{V(5), V(1), V(2), V(2)};
  s.measures = kAll;
  s.groups = std::vector<std::string>{"", "store"};
  s.targets = std::vector<std::string>{"t10", "sales"};
  s.alpha = 0.99;
  s.logger = logger;
  expect_v1_golden(time_transfomer(s).transform(in), golden("v1_all_measures.csv"));

  TimeTransfomerSettings g;
  g.datetimecol = "date";
  g.timeinterval = "minute";
  g.lags = std::vector<V>{V(3), V(1)};
  g.measures = std::vector<std::string>{"mean", "freq", "first"};
  g.groups = std::vector<std::string>{"store"};
  g.targets = std::vector<std::string>{"sales"};
  g.firstgap = 1;
  g.logger = logger;
  expect_v1_golden(time_transfomer(g).transform(in), golden("v1_firstgap.csv"));
}

// One group, rows at the given day offsets from 2020-01-01 with y = 1, 2, 3...
Frame days_frame(const std::vector<int>& days) {
  std::vector<Scalar> d;
  std::vector<double> y;
  const std::int64_t start = utils::days_from_civil(2020, 1, 1);
  for (std::size_t i = 0; i < days.size(); ++i) {
    d.push_back(Scalar::time_ms((start + days[i]) * 86'400'000));
    y.push_back(static_cast<double>(i + 1));
  }
  return Frame{{"date", Column::from_scalars(d, framekit::SType::time64)}, {"y", Column::from_vector(y)}};
}

std::vector<double> col(const Frame& f, const std::string& name) {
  return as_doubles(f.column(name));
}

TEST_F(WindowsTest, FirstGeneratorLagWindows) {
  TimeTransfomerSettings s;
  s.datetimecol = "date";
  s.lags = std::vector<V>{V(1), V(7)};
  s.measures = std::vector<std::string>{"freq", "first", "sum"};
  s.targets = std::vector<std::string>{"y"};
  s.logger = logger;
  // Daily rows 0..9 (y = 1..10): lag 1 holds the day before, lag 7 the seven
  // days before; the earliest row has no window.
  {
    const Frame out = time_transfomer(s).transform(days_frame({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(col(out, "freq_y_lag1"), (std::vector<double>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(col(out, "first_y_lag1"), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(col(out, "freq_y_lag7"), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 7, 7}));
    EXPECT_EQ(col(out, "sum_y_lag7"), (std::vector<double>{0, 1, 3, 6, 10, 15, 21, 28, 35, 42}));
  }
  // Same times share values and never stand in each other's window; an
  // empty lag-1 bin leaves its values 0 while lag 7 still sees the rows.
  {
    const Frame out = time_transfomer(s).transform(days_frame({0, 0, 0, 3, 3}));
    EXPECT_EQ(col(out, "freq_y_lag1"), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(col(out, "freq_y_lag7"), (std::vector<double>{0, 0, 0, 3, 3}));
    EXPECT_EQ(col(out, "first_y_lag7"), (std::vector<double>{0, 0, 0, 1, 1}));
  }
  // A gap of one day moves the lag points to 2 and 8 days: a distance equal
  // to the gap is no window row, one equal to a lag point falls in that lag.
  {
    auto g = s;
    g.firstgap = 1;
    const Frame out = time_transfomer(g).transform(days_frame({0, 1, 2, 8}));
    EXPECT_EQ(col(out, "freq_y_lag1"), (std::vector<double>{0, 0, 1, 0}));
    EXPECT_EQ(col(out, "freq_y_lag7"), (std::vector<double>{0, 0, 1, 3}));
  }
}

TEST_F(WindowsTest, FirstGeneratorMeasuresTakeValuesAsTheyAre) {
  // Daily y = 1, NaN, 3: the second row's window is the one value 1, the
  // third's holds the NaN (nearest) and 1. A user column that bears a
  // feature's name stays as it is; the feature beside it takes ".1".
  Frame in = days_frame({0, 1, 2});
  in.set_column("y", Column::from_vector(std::vector<double>{1, NAN, 3}));
  in.set_column("mean_y_lag2", Column::from_vector(std::vector<double>{7, 7, 7}));
  TimeTransfomerSettings s;
  s.datetimecol = "date";
  s.lags = std::vector<V>{V(2)};
  s.measures = kAll;
  s.targets = std::vector<std::string>{"y"};
  s.logger = logger;
  const Frame out = time_transfomer(s).transform(in);
  EXPECT_EQ(col(out, "mean_y_lag2"), (std::vector<double>{7, 7, 7}));
  const auto at = [&](const std::string& m, std::size_t row) {
    return col(out, m == "mean" ? "mean_y_lag2.1" : m + "_y_lag2")[row];
  };
  struct One {
    const char* measure;
    double value;
  };
  for (const One& c : std::vector<One>{{.measure = "freq", .value = 1},
                                       {.measure = "sum", .value = 1},
                                       {.measure = "mean", .value = 1},
                                       {.measure = "median", .value = 1},
                                       {.measure = "std", .value = 0},
                                       {.measure = "max", .value = 1},
                                       {.measure = "min", .value = 1},
                                       {.measure = "kurt", .value = -3},
                                       {.measure = "skew", .value = 0},
                                       {.measure = "first", .value = 1},
                                       {.measure = "weighted_mean", .value = 1},
                                       {.measure = "exp_smoothing", .value = 1},
                                       {.measure = "serial_corr", .value = -1}})
    EXPECT_EQ(at(c.measure, 1), c.value) << c.measure;
  EXPECT_TRUE(std::isnan(at("corr", 1)));
  EXPECT_EQ(at("freq", 2), 2);
  for (const char* m : {"sum", "mean", "median", "std", "max", "min", "kurt", "skew", "corr", "first"})
    EXPECT_TRUE(std::isnan(at(m, 2))) << m;
  for (const std::string& m : kAll) EXPECT_EQ(at(m, 0), 0) << m;
}

TEST_F(WindowsTest, FirstGeneratorMissingTimesAndGroups) {
  // A missing time compares with nothing: it stands last in its group, and
  // a walk that reaches it takes it into the lag it stands at.
  Frame in{{"date", Column::from_strings(std::vector<std::optional<std::string>>{
                        "2020-01-01", "2020-01-02", std::nullopt, "2020-01-02"})},
           {"g", Column::from_vector(std::vector<double>{1, 1, 1, NAN})},
           {"y", Column::from_vector(std::vector<double>{1, 2, 3, 4})}};
  TimeTransfomerSettings s;
  s.datetimecol = "date";
  s.lags = std::vector<V>{V(1), V(7)};
  s.measures = std::vector<std::string>{"freq", "sum"};
  s.groups = std::vector<std::string>{"g"};
  s.targets = std::vector<std::string>{"y"};
  s.logger = logger;
  const Frame out = time_transfomer(s).transform(in);
  EXPECT_EQ(col(out, "g_freq_y_lag1"), (std::vector<double>{1, 2, 0, 0}));
  EXPECT_EQ(col(out, "g_sum_y_lag1"), (std::vector<double>{3, 4, 0, 0}));
  // The row of a missing group value has no window and is in none.
  EXPECT_EQ(col(out, "g_freq_y_lag7"), (std::vector<double>{1, 2, 0, 0}));
}

TEST_F(WindowsTest, FirstGeneratorNamesGroupsAndCallerFrame) {
  // The user's own "date" and "date_in_seconds" columns survive.
  Frame in{{"date", Column::from_strings({"2020-01-01", "2020-01-02", "2020-01-03", "2020-01-03"})},
           {"shop", Column::from_strings({"a", "a", "b", "a"})},
           {"date_in_seconds", Column::from_vector(std::vector<double>{9, 9, 9, 9})},
           {"sales", Column::from_vector(std::vector<double>{1, 2, 3, 4})}};
  const Frame before = in;
  TimeTransfomerSettings s;
  s.datetimecol = "date";
  s.lags = std::vector<V>{V(1.5), V(1)};
  s.measures = std::vector<std::string>{"mean", "max"};
  s.groups = std::vector<std::string>{"shop", ""};
  s.targets = std::vector<std::string>{"sales"};
  s.logger = logger;
  const Frame out = time_transfomer(s).transform(in);
  EXPECT_EQ(out.names(),
            (std::vector<std::string>{"date", "shop", "date_in_seconds", "sales", "max_sales_lag1.0",
                                      "mean_sales_lag1.0", "max_sales_lag1.5", "mean_sales_lag1.5",
                                      "shop_max_sales_lag1.0", "shop_mean_sales_lag1.0",
                                      "shop_max_sales_lag1.5", "shop_mean_sales_lag1.5"}));
  // Without grouping the two rows of 3 January see the one of the 2nd; by
  // shop, b has no history and the second a row sees only its own shop.
  EXPECT_EQ(col(out, "mean_sales_lag1.0"), (std::vector<double>{0, 1, 2, 2}));
  EXPECT_EQ(col(out, "shop_mean_sales_lag1.0"), (std::vector<double>{0, 1, 0, 2}));
  EXPECT_TRUE(in.column("date").equals(before.column("date")));
  EXPECT_EQ(in.ncols(), before.ncols());

  EXPECT_EQ(time_transfomer([&] {
              auto e = s;
              e.groups = std::vector<std::string>{};
              return e;
            }())
                .transform(in)
                .names(),
            in.names());
  // With no group entry the targets are never read: a text target and the
  // empty name pass, and the copy comes back; with an entry the text fails.
  {
    Frame text = in;
    text.set_column("note", Column::from_strings({"1.5", "abc", "2", "3"}));
    auto e = s;
    e.groups = std::vector<std::string>{};
    e.targets = std::vector<std::string>{"note", ""};
    EXPECT_EQ(time_transfomer(e).transform(text).names(), text.names());
    e.groups = std::vector<std::string>{""};
    e.targets = std::vector<std::string>{"note"};
    EXPECT_THROW(time_transfomer(e).transform(text), ValueError);
  }
  // A frame without rows: every name, no rows.
  const Frame none = time_transfomer(s).transform(in.rows(framekit::Slice{.start = 0, .stop = 0}));
  EXPECT_EQ(none.ncols(), out.ncols());
  EXPECT_EQ(none.nrows(), 0u);
  for (const std::string missing : {"when", "region", "units"}) {
    auto e = s;
    if (missing == "when") e.datetimecol = missing;
    if (missing == "region") e.groups = std::vector<std::string>{"", missing};
    if (missing == "units") e.targets = std::vector<std::string>{missing};
    try {
      time_transfomer(e).transform(in);
      ADD_FAILURE() << missing;
    } catch (const Exception& err) {
      EXPECT_EQ(err.message(), missing + " is not present in the dataframe. Please check the spelling");
    }
  }
}

TEST_F(WindowsTest, FirstGeneratorProgressLines) {
  std::vector<int> days;
  for (int i = 0; i < 1200; ++i) days.push_back(i / 3);  // three rows a day
  Frame in = days_frame(days);
  std::vector<std::string> g(1200, "x");
  in.set_column("g", Column::from_strings(g));
  TimeTransfomerSettings s;
  s.datetimecol = "date";
  s.lags = std::vector<V>{V(1)};
  s.groups = std::vector<std::string>{"", "g"};
  s.targets = std::vector<std::string>{"y"};
  s.logger = logger;
  time_transfomer(s).transform(in);
  EXPECT_EQ(count("t: 500"), 0);
  s.verbose = true;
  time_transfomer(s).transform(in);
  EXPECT_EQ(count("t: 500"), 2);
  EXPECT_EQ(count("t: 1000"), 2);
  EXPECT_EQ(count("t: 1200"), 0);
}

TEST_F(WindowsTest, WeightedKernels) {
  TimeTransfomerSettings s;
  s.datetimecol = "date";
  s.lags = std::vector<V>{V(1)};
  s.targets = std::vector<std::string>{"y"};
  s.alpha = 0.5;
  s.logger = logger;
  const time_transfomer t(s);
  using W = std::optional<std::span<const double>>;
  const std::vector<double> y123 = {1, 2, 3}, y1020 = {10, 20}, y57 = {5, 7}, one = {4}, none = {};
  const std::vector<double> days = {86400, 172800}, wrong = {1, 2, 3}, cancel = {1, -1};
  EXPECT_DOUBLE_EQ(t.mean_weighted(y123), 8.0 / 3);
  EXPECT_DOUBLE_EQ(t.mean_weighted(y1020, W(days)), 50.0 / 3);
  EXPECT_DOUBLE_EQ(t.mean_weighted(one), 0.0);
  EXPECT_DOUBLE_EQ(t.mean_weighted(y57, W(wrong)), 7.0);
  EXPECT_DOUBLE_EQ(t.mean_weighted(y57, W(cancel)), 0.0);
  EXPECT_DOUBLE_EQ(t.mean_weighted(none), 0.0);
  EXPECT_DOUBLE_EQ(t.exponenial_smoothing(y123, std::nullopt), 2.75 / 1.75);
  EXPECT_DOUBLE_EQ(t.exponenial_smoothing(one, std::nullopt), 4.0);
  EXPECT_DOUBLE_EQ(t.exponenial_smoothing(none, std::nullopt), 0.0);
  auto d = s;
  d.alpha = 0.95;
  const time_transfomer u(d);
  const std::vector<double> hours = {3600, 7200};
  EXPECT_DOUBLE_EQ(u.exponenial_smoothing(y1020, W(hours)), 10.0);
  // Ages count from the nearest row, so daily distances in seconds leave the
  // nearest value its weight 1 instead of underflowing every weight to 0.
  EXPECT_DOUBLE_EQ(u.exponenial_smoothing(y1020, W(days)), 10.0);
  const std::vector<double> far = {1e6 + 1, 1e6 + 2};
  EXPECT_DOUBLE_EQ(u.exponenial_smoothing(y1020, W(far)), (10 + 20 * 0.95) / 1.95);
  const std::vector<double> nan_weight = {1, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_TRUE(std::isnan(u.exponenial_smoothing(y1020, W(nan_weight))));

  // Within transform a daily series decays by alpha per day, nearest first:
  // on day 4 the three days before (4, 3, 2) weigh 1, 0.5 and 0.25.
  auto daily = s;
  daily.lags = std::vector<V>{V(3)};
  daily.measures = std::vector<std::string>{"exp_smoothing"};
  const Frame out = time_transfomer(daily).transform(days_frame({0, 1, 2, 3, 4}));
  EXPECT_DOUBLE_EQ(col(out, "exp_smoothing_y_lag3")[4], (4 + 3 * 0.5 + 2 * 0.25) / 1.75);
  const std::vector<double> with_nan = {1, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_TRUE(std::isnan(u.mean_weighted(with_nan)));
}

}  // namespace
}  // namespace vennelcore::transformers
