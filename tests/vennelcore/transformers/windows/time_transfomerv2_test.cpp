// The second window generator: fit (time index, group mappings, history
// matrices) and transform (time steps, lag windows at the grid's edges,
// statistics, names, date parts), against the pandas reference and the
// worked examples.
#include <cmath>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/windows/group_keys.h"
#include "vennelcore/transformers/windows/messages.h"
#include "vennelcore/transformers/windows/time_transfomerv2.h"
#include "vennelcore/utils/date_parse.h"
#include "vennelcore/utils/tname.h"
#include "windows_test_util.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;
namespace msg = windows_msg;
using V = core::Value;
using Groupings = std::vector<std::vector<std::string>>;

const std::vector<std::string> kAllV2 = {
    "freq", "sum",  "mean",          "median", "range",       "std",  "max",           "min",
    "kurt", "skew", "weighted_mean", "first",  "serial_corr", "corr", "exp_smoothing", "exact"};

TimeTransfomerV2Settings settings(std::vector<V> lags, std::vector<std::string> measures,
                                  std::vector<std::string> targets, Groupings groups,
                                  const std::shared_ptr<logging::Logger>& logger) {
  TimeTransfomerV2Settings s;
  s.datetimecol = "date";
  s.lags = std::move(lags);
  s.measures = std::move(measures);
  s.targets = std::move(targets);
  s.groups = std::move(groups);
  s.logger = logger;
  return s;
}

// The golden frame's names with the working names of this process.
std::string ours(const std::string& name) {
  if (name == "position" || name.starts_with("created_")) return utils::tname(name);
  return name;
}

void expect_golden(const Frame& got, const Frame& want, std::size_t inputs) {
  std::vector<std::string> names;
  for (const auto& n : want.names()) names.push_back(ours(n));
  ASSERT_EQ(got.names(), names);
  for (std::size_t c = inputs; c < want.ncols(); ++c) {
    const bool feature = got.column(names[c]).stype() == framekit::SType::float32;
    expect_column(got, names[c], want, want.names()[c], feature ? 1e-6 : 0);
  }
}

TEST_F(WindowsTest, SecondGeneratorMatchesReference) {
  const Frame fit = golden("v2_fit.csv"), test = golden("v2_test.csv");
  auto s =
      settings({V(10), V(2), V(5)}, kAllV2, {"units", "price"}, {{}, {"store"}, {"store", "dept"}}, logger);
  s.date_features = true;
  time_transfomerv2 g(s);
  g.fit(fit);
  expect_golden(g.transform(test), golden("v2_all_measures.csv"), 5);

  auto z = settings({V(3), V(6)}, {"mean", "freq", "first", "exact", "corr", "weighted_mean"}, {"units"},
                    {{"store", "dept"}}, logger);
  z.ignore_zeros = true;
  z.firstgap = 1;
  z.missing = -7;
  time_transfomerv2 h(z);
  h.fit(fit);
  expect_golden(h.transform(test), golden("v2_ignore_zeros.csv"), 5);
  // Fitting leaves the frame as it was, and transform the generator.
  EXPECT_EQ(fit.names(), (std::vector<std::string>{"date", "store", "dept", "units", "price"}));
  const auto mappings = h.list_of_group_mappings().size();
  h.transform(test);
  EXPECT_EQ(h.list_of_group_mappings().size(), mappings);
}

Frame dated(std::vector<std::string> dates, std::vector<double> y) {
  return Frame{{"date", Column::from_strings(dates)}, {"y", Column::from_vector(y)}};
}

TEST_F(WindowsTest, SecondGeneratorFitTimeIndex) {
  time_transfomerv2 g(settings({V(1)}, {"mean"}, {"y"}, {{}}, logger));
  g.fit(dated({"2020-01-01 12:00:00", "2020-01-05 06:00:00"}, {1, 2}));
  EXPECT_EQ(g.min_date(), 43830);
  EXPECT_EQ(g.max_date(), 43833);
  EXPECT_EQ(*g.date_to_index(), (std::vector<std::int64_t>{43830, 43831, 43832, 43833}));
  // Every line of the fit, the date range and the index entries included,
  // is an information line.
  EXPECT_EQ(count_info(" min date is 43830 and max date 43833 "), 1);
  EXPECT_EQ(count_info("length of possibel dates 4"), 1);
  EXPECT_EQ(count_info("[43830 43831 43832]"), 1);
  EXPECT_EQ(count_info("[43831 43832 43833]"), 1);
  EXPECT_EQ(count("non-group mapping added "), 1);
  const SparseHistory& m = g.histories()[0][0];
  EXPECT_EQ(m.rows(), 1);
  EXPECT_EQ(m.coeff(0, 0), 1.0);
  EXPECT_EQ(m.coeff(0, 3), 2.0);

  // Midnight and 14:00 of one day: one step only.
  try {
    g.fit(dated({"2020-01-01 00:00:00", "2020-01-01 14:00:00"}, {1, 2}));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), msg::kSameSpan);
  }
  // 10:00 and 14:00: no whole step at all; the mappings are built, then the
  // first matrix cannot be.
  EXPECT_THROW(g.fit(dated({"2020-01-01 10:00:00", "2020-01-01 14:00:00"}, {1, 2})), ValueError);
  EXPECT_EQ(g.min_date(), g.max_date() + 1);
  EXPECT_EQ(g.list_of_group_mappings().size(), 1u);
  // A frame without rows fails once the fitted state is reset; the time
  // index of the last fit stays.
  g.fit(dated({"2020-01-01", "2020-01-03"}, {1, 2}));
  EXPECT_THROW(g.fit(dated({}, {})), InvalidDataError);
  EXPECT_EQ(g.min_date(), 0);
  EXPECT_TRUE(g.list_of_group_mappings().empty());
  EXPECT_EQ(g.date_to_index()->size(), 3u);
  EXPECT_THROW(g.fit(dated({"2020-01-01", "bad"}, {1, 2})), ValueError);
  // A text target fails at its own matrix: the ones before it are kept, and
  // a transform on that history says it is incomplete.
  {
    time_transfomerv2 t(settings({V(1)}, {"mean"}, {"a", "b"}, {{}}, logger));
    Frame f = dated({"2020-01-01", "2020-01-03"}, {1, 2});
    f.set_column("a", f.column("y"));
    f.set_column("b", Column::from_strings({"x", "y"}));
    EXPECT_THROW(t.fit(f), TypeError);
    EXPECT_EQ(t.histories()[0].size(), 1u);
    try {
      t.transform(f);
      ADD_FAILURE();
    } catch (const IndexError& e) {
      EXPECT_EQ(e.message(),
                "The history of the grouping '' holds 1 of its 2 targets: the last fit failed part-way");
    }
  }
  EXPECT_THROW(
      g.fit(Frame{
          {"date", Column::from_strings(std::vector<std::optional<std::string>>{"2020-01-01", std::nullopt})},
          {"y", Column::from_vector(std::vector<double>{1, 2})}}),
      InvalidDataError);
  try {
    g.fit(Frame{{"date", Column::from_strings({"2020-01-01"})}});
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "y is not present in the dataframe. Please check the spelling");
  }
}

TEST_F(WindowsTest, SecondGeneratorGroupHistory) {
  // (store, date count, target): (1, 100, 5), (2, 100, 3), (1, 102, 4), (1, 102, 1) on days from 1900.
  Frame f{{"date", Column::from_strings({"1900-04-11", "1900-04-11", "1900-04-13", "1900-04-13"})},
          {"store", Column::from_vector(std::vector<std::int64_t>{1, 2, 1, 1})},
          {"dept", Column::from_strings({"A", "B", "A", "A"})},
          {"y", Column::from_vector(std::vector<double>{5, 3, 4, 1})}};
  time_transfomerv2 g(settings({V(1)}, {"mean"}, {"y"}, {{"store"}, {"store", "dept"}}, logger));
  g.fit(f);
  EXPECT_EQ(g.min_date(), 100);
  const SparseHistory& m = g.histories()[0][0];
  EXPECT_EQ(m.rows(), 2);
  EXPECT_EQ(m.cols(), 3);
  EXPECT_EQ(m.coeff(0, 0), 5);
  EXPECT_EQ(m.coeff(0, 2), 5);
  EXPECT_EQ(m.coeff(1, 0), 3);
  EXPECT_EQ(m.coeff(1, 2), 0);
  EXPECT_EQ(count("groups store had 2 unique values "), 1);
  EXPECT_EQ(count("groups store,dept had 2 unique values "), 1);
  EXPECT_EQ(key_pieces(g.list_of_group_mappings()[1].keys[1]), (std::vector<std::string>{"2", "B"}));

  // A real column makes the integers of the grouping reals; values holding
  // the key separators stay apart.
  Frame h{{"date", Column::from_strings({"2020-01-01", "2020-01-02", "2020-01-03"})},
          {"a", Column::from_strings({"x_1|y", "x", "x"})},
          {"b", Column::from_strings({"z", "y_1|z", "y_1|z"})},
          {"n", Column::from_vector(std::vector<std::int64_t>{3, 3, 4})},
          {"r", Column::from_vector(std::vector<double>{0.5, 0.5, NAN})},
          {"y", Column::from_vector(std::vector<double>{1, 2, 3})}};
  time_transfomerv2 k(settings({V(1)}, {"mean"}, {"y"}, {{"a", "b"}, {"n", "r"}}, logger));
  k.fit(h);
  EXPECT_EQ(k.list_of_group_mappings()[0].keys.size(), 2u);
  EXPECT_EQ(key_pieces(k.list_of_group_mappings()[1].keys[0]), (std::vector<std::string>{"3.0", "0.5"}));
  EXPECT_EQ(key_pieces(k.list_of_group_mappings()[1].keys[1]), (std::vector<std::string>{"4.0", "nan"}));
  // Groupings whose names join to the same text keep their own history.
  Frame j = h;
  j.set_column("a|b", Column::from_strings({"p", "p", "p"}));
  time_transfomerv2 u(settings({V(1)}, {"mean"}, {"y"}, {{"a|b"}, {"a", "b"}}, logger));
  u.fit(j);
  EXPECT_EQ(u.histories()[0][0].rows(), 1);
  EXPECT_EQ(u.histories()[1][0].rows(), 2);

  // A missing text and the text "None" are two groups, in fit and transform.
  using Texts = std::vector<std::optional<std::string>>;
  Frame none{{"date", Column::from_strings({"2020-01-01", "2020-01-02", "2020-01-03", "2020-01-04"})},
             {"k", Column::from_strings(Texts{std::nullopt, "None", std::nullopt, "None"})},
             {"y", Column::from_vector(std::vector<double>{1, 10, 2, 20})}};
  time_transfomerv2 w(settings({V(5)}, {"sum"}, {"y"}, {{"k"}}, logger));
  w.fit(none);
  EXPECT_EQ(w.list_of_group_mappings()[0].rows.size(), 2u);
  const Frame sums = w.transform(Frame{{"date", Column::from_strings({"2020-01-05", "2020-01-05"})},
                                       {"k", Column::from_strings(Texts{std::nullopt, "None"})}});
  EXPECT_EQ(as_doubles(sums.column("k_y_5_sum")), (std::vector<double>{3, 30}));
}

// Daily values 1..10 on days 0..9 of January 2020.
Frame ten_days() {
  std::vector<std::string> d;
  std::vector<double> y;
  for (int i = 0; i < 10; ++i) {
    d.push_back("2020-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1));
    y.push_back(i + 1);
  }
  return Frame{{"date", Column::from_strings(d)}, {"y", Column::from_vector(y)}};
}

std::vector<double> v2_col(const Frame& f, const std::string& name) {
  return as_doubles(f.column(name));
}

TEST_F(WindowsTest, SecondGeneratorWindowsAfterTheGrid) {
  const Frame next{{"date", Column::from_strings({"2020-01-11", "2020-01-12", "2020-01-13"})}};
  auto s = settings({V(1), V(2), V(5)}, {"freq", "sum", "exact", "first"}, {"y"}, {{}}, logger);
  time_transfomerv2 g(s);
  g.fit(ten_days());
  const Frame out = g.transform(next);
  EXPECT_EQ(v2_col(out, "_y_1_freq"), (std::vector<double>{-1, -1, -1}));
  EXPECT_EQ(v2_col(out, "_y_2_sum"), (std::vector<double>{19, -1, -1}));
  EXPECT_EQ(v2_col(out, "_y_2_exact"), (std::vector<double>{9, -1, -1}));
  EXPECT_EQ(v2_col(out, "_y_2_first"), (std::vector<double>{10, -1, -1}));
  EXPECT_EQ(v2_col(out, "_y_5_freq"), (std::vector<double>{5, 4, 3}));
  EXPECT_EQ(v2_col(out, "_y_5_sum"), (std::vector<double>{40, 34, 27}));
  EXPECT_EQ(v2_col(out, utils::tname("position")), (std::vector<double>{0, 1, 2}));
  {
    // Weighted by alpha to the power of each day's grid position: the
    // oldest day of the window weighs most and each later day half as much,
    // so days 6..10 of the grid weigh 1 .. 1/16 of the first.
    auto smooth = settings({V(5)}, {"exp_smoothing"}, {"y"}, {{}}, logger);
    smooth.alpha = 0.5;
    time_transfomerv2 e(smooth);
    e.fit(ten_days());
    EXPECT_FLOAT_EQ(v2_col(e.transform(next), "_y_5_exp_smoothing")[0],
                    (6 + 7.0 / 2 + 8.0 / 4 + 9.0 / 8 + 10.0 / 16) / (31.0 / 16));
    // Far from the grid's start the powers are taken from the window's first
    // position: 0.5 to the power 14,600 would be 0 for every weight.
    const std::vector<double> y = {3, 6, 9}, w = {1, 2, 3}, far = {14600, 14601, 14602};
    using W = std::optional<std::span<const double>>;
    EXPECT_DOUBLE_EQ(e.exponenial_smoothing(y, W(w)), (3 * 0.5 + 6 * 0.25 + 9 * 0.125) / 0.875);
    EXPECT_DOUBLE_EQ(e.exponenial_smoothing(y, W(far)), (3 + 6 * 0.5 + 9 * 0.25) / 1.75);
    EXPECT_DOUBLE_EQ(e.exponenial_smoothing(y, std::nullopt), (3 + 6 * 0.5 + 9 * 0.25) / 1.75);
  }

  s.firstgap = 2;
  time_transfomerv2 h(s);
  h.fit(ten_days());
  const Frame gap = h.transform(next);
  EXPECT_EQ(v2_col(gap, "_y_2_sum"), (std::vector<double>{9, -1, -1}));
  EXPECT_EQ(v2_col(gap, "_y_5_sum"), (std::vector<double>{30, 24, 17}));

  // Without a value for what is not computed, a row that needs one fails.
  s.firstgap = 0;
  s.missing.reset();
  time_transfomerv2 m(s);
  m.fit(ten_days());
  EXPECT_THROW(m.transform(next), TypeError);
  EXPECT_THROW(time_transfomerv2(s).transform(next), KeyError);
}

// A row of a group the fit never saw keeps `missing` in every feature of
// that grouping, and the unseen rows are counted over all groupings; integer
// keys in the fit and real ones in the transform never match.
TEST_F(WindowsTest, SecondGeneratorUnseenGroupsKeepTheMissingValue) {
  const Frame fit{{"date", Column::from_strings({"2018-01-01", "2018-01-02", "2018-01-03", "2018-01-04"})},
                  {"store", Column::from_vector(std::vector<std::int64_t>{1, 1, 2, 2})},
                  {"sales", Column::from_vector(std::vector<double>{1, 2, 3, 4})}};
  auto s = settings({V(1)}, {"sum"}, {"sales"}, {{"store"}, {"store"}}, logger);
  s.verbose = true;
  time_transfomerv2 g(s);
  g.fit(fit);
  const Frame unseen_first{{"date", Column::from_strings({"2018-01-04", "2018-01-04"})},
                           {"store", Column::from_vector(std::vector<std::int64_t>{3, 1})}};
  const Frame out = g.transform(unseen_first);
  for (std::size_t c : {2, 3}) {
    EXPECT_EQ(out.column(c).get(0).as_double(), -1.0) << c;
    EXPECT_NE(out.column(c).get(1).as_double(), -1.0) << c;
  }
  EXPECT_EQ(count(" feature group 1/2 , row 0 total 'not-found' groups 1 "), 1);
  EXPECT_EQ(count(" feature group 2/2 , row 0 total 'not-found' groups 2 "), 1);
  const Frame reals{{"date", Column::from_strings({"2018-01-04"})},
                    {"store", Column::from_vector(std::vector<double>{1})}};
  const Frame r = g.transform(reals);
  EXPECT_EQ(r.column(2).get(0).as_double(), -1.0);
  EXPECT_EQ(count(" feature group 2/2 , row 0 total 'not-found' groups 2 "), 2);
}

TEST_F(WindowsTest, SecondGeneratorStepsNamesAndDateParts) {
  const Frame fit{{"date", Column::from_strings({"2017-12-01", "2017-12-20"})},
                  {"store", Column::from_vector(std::vector<std::int64_t>{1, 2})},
                  {"item", Column::from_strings({"a", "b"})},
                  {"sales", Column::from_vector(std::vector<double>{1, 2})}};
  const Frame test{
      {"date", Column::from_strings({"2018-01-01 12:00:00", "2018-01-02 00:00:00", "2018-01-05 18:00:00"})},
      {"store", Column::from_vector(std::vector<double>{1, 2, 3})},
      {"item", Column::from_strings({"a", "b", "a"})}};
  auto s = settings({V(7), V(1)}, {"sum", "mean"}, {"sales"}, {{}}, logger);
  s.date_features = true;
  time_transfomerv2 g(s);
  g.fit(fit);
  const Frame out = g.transform(test);
  EXPECT_EQ(count_info(" In transform... min date is 43100 and max date 43103 "), 1);
  EXPECT_EQ(count("length of possibel dates 3"), 1);
  std::vector<std::string> want = {"date",         "store",         "item",        "_sales_1_mean",
                                   "_sales_1_sum", "_sales_7_mean", "_sales_7_sum"};
  for (const char* p : {"created_year", "created_month", "created_day", "created_weekday", "created_week",
                        "created_hour", "position"})
    want.push_back(utils::tname(p));
  EXPECT_EQ(out.names(), want);
  EXPECT_EQ(out.column("_sales_1_mean").stype(), framekit::SType::float32);
  const std::vector<std::vector<double>> parts = {{2018, 2018, 2018}, {1, 1, 1},   {1, 2, 5}, {0, 1, 4},
                                                  {1, 1, 1},          {12, 0, 18}, {0, 0, 3}};
  for (std::size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(v2_col(out, want[7 + k]), parts[k]) << want[7 + k];
  EXPECT_EQ(count(" feature group 1/1 , row 0 total 'not-found' groups 0 "), 0);
  auto v = s;
  v.verbose = true;
  time_transfomerv2 loud(v);
  loud.fit(fit);
  loud.transform(test);
  EXPECT_EQ(count(" feature group 1/1 , row 0 total 'not-found' groups 0 "), 1);
  EXPECT_EQ(count_info(" features for group  with length 1 "), 1);
  EXPECT_EQ(count_info(" shape of first (1, 20)"), 1);
  EXPECT_EQ(count(" final shape 3 rows and 4 columns "), 1);
  // The features, then the frame with its parsed time, then both joined.
  EXPECT_EQ(count("(3, 4)"), 2);
  EXPECT_EQ(count("(3, 8)"), 1);
  // X's names as the array library prints an array: quoted, blank-separated,
  // wrapped before 75 characters.
  const std::string created = "'" + utils::tname("created") + "'";
  const std::string head = "['date' 'store' 'item'";
  EXPECT_EQ(count(head + (head.size() + 1 + created.size() > 74 ? "\n " : " ") + created + "]"), 1);
  // A result transformed again refills its date and position columns.
  EXPECT_EQ(g.transform(out).ncols(), out.ncols() + 4);

  // Groupings in order; a float store never meets the fitted integer keys.
  auto t = settings({V(30)}, {"sum"}, {"sales"}, {{"store"}, {"store", "item"}, {"item"}}, logger);
  time_transfomerv2 h(t);
  h.fit(fit);
  const Frame grouped = h.transform(test);
  EXPECT_EQ(grouped.names()[3], "store_sales_30_sum");
  EXPECT_EQ(grouped.names()[4], "store_item_sales_30_sum");
  EXPECT_EQ(v2_col(grouped, "store_sales_30_sum"), (std::vector<double>{-1, -1, -1}));
  EXPECT_EQ(v2_col(grouped, "item_sales_30_sum"), (std::vector<double>{0, 2, 0}));
  try {
    h.transform(Frame{{"date", Column::from_strings({"2018-01-01"})}});
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "store is not present in the dataframe. Please check the spelling");
  }
  EXPECT_THROW(h.transform(Frame{{"date", Column::from_strings(std::vector<std::string>{})},
                                 {"store", Column::from_vector(std::vector<double>{})},
                                 {"item", Column::from_strings(std::vector<std::string>{})}}),
               InvalidDataError);
}

}  // namespace
}  // namespace vennelcore::transformers
