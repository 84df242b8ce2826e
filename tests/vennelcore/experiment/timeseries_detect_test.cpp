// Time-structure detection: the row-influence and independence checks, and
// the time-group key search.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/experiment/timeseries/iid.h"
#include "vennelcore/experiment/timeseries/time_groups.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
namespace {

// Adds nothing to EngineTest; it exists so that these tests run under their own suite name.
class timeseries_detect : public testing::EngineTest {};

TEST_F(timeseries_detect, SizingRulesAndTargetConversion) {
  // Each pair is a row count and the bin count expected for it. Several pairs sit on both sides of
  // a step in the rule: 99 gives 4 and 100 gives 5, 1e8 gives 45 and one more row gives 47, 1e13
  // gives 107 and one more gives 110. A double holds 1e13 + 1 exactly, so the step is tested to
  // the row.
  const std::pair<double, std::int64_t> bins[] = {
      {10, 2},   {40, 3},   {99, 4},   {100, 5},      {1000, 10},  {10000, 15},    {50000, 17},
      {1e5, 21}, {1e6, 28}, {1e8, 45}, {1e8 + 1, 47}, {1e13, 107}, {1e13 + 1, 110}};
  for (const auto& [n, b] : bins) EXPECT_EQ(IIDDetector::get_bins_based_on_size(n), b) << n;
  // The chosen p-value loosens as rows grow. The bound at 100000 is inclusive: that count still
  // gets 0.001 and the next one 0.01.
  EXPECT_EQ(IIDDetector::get_pvalue_based_on_size(10000), 0.0001);
  EXPECT_EQ(IIDDetector::get_pvalue_based_on_size(100000), 0.001);
  EXPECT_EQ(IIDDetector::get_pvalue_based_on_size(100001), 0.01);
  // The most frequent text becomes 1.0 and the rest 0.0. Here a and b occur twice each, and the
  // tie goes to a, which is seen first.
  EXPECT_EQ(IIDDetector::convert_y_to_numeric(framekit::Column::from_strings({"a", "b", "b", "a"})),
            (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(IIDDetector::convert_y_to_numeric(framekit::Column::from_strings({"x", "y", "y"})),
            (std::vector<double>{0, 1, 1}));
  // A missing value is a value of its own that nothing equals: first among
  // values seen once, it wins and every row gets 0.0.
  EXPECT_EQ(IIDDetector::convert_y_to_numeric(framekit::Column::from_strings({std::nullopt, "a", "b"})),
            (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(IIDDetector::convert_y_to_numeric(framekit::Column::from_strings({"a", std::nullopt, "b", "b"})),
            (std::vector<double>{0, 0, 1, 1}));
  // A negative bin count is not an error but turns into 20, whereas a p-value of 0.0 fails an
  // assertion in the constructor.
  EXPECT_EQ(IIDDetector(-5).bins(), 20);
  EXPECT_THROW(IIDDetector(std::nullopt, 0.0), AssertionError);
  // Rows 0 and 1 share group 0, so both get the mean of 1 and 3, which is 2. Row 2 is alone in
  // group 1 and keeps its 5.
  EXPECT_EQ(RowInfluenceDetector::replace_means({0, 0, 1}, {1.0, 3.0, 5.0}), (std::vector<double>{2, 2, 5}));
}

TEST_F(timeseries_detect, RowInfluenceGradesAndGates) {
  const RowInfluenceDetector d;
  EXPECT_EQ(d.bins(), 15);
  EXPECT_EQ(d.p_value(), 0.01);
  // The slope of i + sin(i) is 1 + cos(i), which is never negative, so the series has a wave but
  // does not fall. That keeps its correlation with the row order above 0.99.
  std::vector<double> trend(200);
  for (std::size_t i = 0; i < trend.size(); ++i)
    trend[i] = static_cast<double>(i) + std::sin(static_cast<double>(i));
  auto r = d.transform(trend);
  EXPECT_TRUE(r.has_significant_temporal_or_seasonal);
  EXPECT_GT(r.corr, 0.99);
  EXPECT_EQ(r.message, "Strong seasonal elements detected.");
  // A constant series has no variance, so its correlation is undefined. The result must carry NaN
  // and still count as no influence; a comparison against NaN must not turn into a detection.
  const auto flat = d.transform(std::vector<double>(50, 3.0));
  EXPECT_FALSE(flat.has_significant_temporal_or_seasonal);
  EXPECT_EQ(flat.message, "No seasonal elements detected.");
  EXPECT_TRUE(std::isnan(flat.corr));
  // The optional second argument needs one entry per row; two entries for three values fail the
  // length assertion.
  EXPECT_THROW(d.transform({1, 2, 3}, std::vector<double>{1, 2}), AssertionError);
}

// Builds 400 rows whose target climbs from 0 to almost 10 under normal noise of unit size. With
// shuffled set, the same target values are spread over the rows at random and the dates stay as
// they are.
framekit::Frame trend_frame(bool shuffled) {
  const int n = 400;
  std::vector<std::string> dates;
  std::vector<double> y;
  core::RandomState rng(5);
  for (int i = 0; i < n; ++i) {
    // Days stop at 28 so that every text is a real date in every month. The calendar wraps after
    // 12 * 28 = 336 rows: row 336 is 2020-01-01 again, so the last 64 rows repeat the first 64
    // dates.
    dates.push_back(fmt::format("2020-{:02d}-{:02d}", 1 + i / 28 % 12, 1 + i % 28));
    y.push_back(i / 40.0 + rng.normal());
  }
  // The permutation is drawn after the noise from the same generator. Both kinds of frame
  // therefore hold the same target values, and a different verdict can come from their order
  // alone.
  if (shuffled) {
    std::vector<std::int64_t> p(n);
    std::iota(p.begin(), p.end(), 0);
    rng.shuffle(p);
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i)
      s[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(p[static_cast<std::size_t>(i)])];
    y = s;
  }
  return framekit::Frame(
      {{"d", framekit::Column::from_strings(dates)}, {"y", framekit::Column::from_vector(y)}});
}

TEST_F(timeseries_detect, IsIidOnATrendAndOnItsShuffledCopy) {
  IIDDetector det;
  const auto X = trend_frame(false);
  // Kept to prove that is_iid leaves the caller's frame as it was, although it has to order rows
  // by date and to convert columns.
  const auto copy = X;
  const auto r = det.is_iid(X, "y", nullptr, std::vector<std::string>{"d"}, false);
  EXPECT_FALSE(r.iid);
  ASSERT_EQ(r.table.size(), 2u);
  // Row order follows the trend closer than the dates, which wrap around each year.
  EXPECT_EQ(r.table[0].order, "row_order");
  EXPECT_EQ(r.table[1].order, "d");
  EXPECT_GE(r.table[0].trend_corr, r.table[1].trend_corr);
  EXPECT_TRUE(X.equals(copy));
  // The detector was built without settings, so these come from the 400 rows of this call and stay
  // readable on the detector afterwards.
  EXPECT_EQ(det.bins(), 6);
  EXPECT_EQ(det.p_value(), 0.0001);
  EXPECT_EQ(det.list_of_col_names(), (std::vector<std::string>{"row_order", "d"}));
  IIDDetector other;
  // With no date columns named, the row order is the one ordering checked, and the shuffled target
  // shows no dependence on it.
  EXPECT_TRUE(other.is_iid(trend_frame(true), "y", nullptr, std::nullopt, false).iid);
  EXPECT_EQ(other.list_of_col_names(), (std::vector<std::string>{"row_order"}));
}

// Keeps the bare message of each record and drops the formatted text, so the expectations do not
// depend on a log layout. It takes no lock, which is enough while one thread logs.
class IidCapture : public logging::Handler {
 public:
  std::vector<std::string> lines;

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override { lines.push_back(r.message); }
};

// Settings chosen on the first call stay (and are logged once), the lists
// grow over calls, text targets of a regression convert, and a date column
// with a gap still counts days from its earliest present value.
TEST_F(timeseries_detect, IsIidKeepsItsSettingsAcrossCallsAndConvertsTextTargets) {
  auto logger = std::make_shared<logging::Logger>("iid", nullptr);
  auto capture = std::make_shared<IidCapture>();
  logger->set_level(1);
  logger->add_handler(capture);
  // Counts over everything captured so far, not per call. A second call that chose its settings
  // again would raise the count above 2.
  auto debug_lines = [&] {
    return std::count_if(capture->lines.begin(), capture->lines.end(),
                         [](const std::string& l) { return l.starts_with("Automatically selected"); });
  };
  IIDDetector det;
  det.is_iid(trend_frame(false), "y", logger, std::nullopt, false);
  EXPECT_EQ(debug_lines(), 2);
  EXPECT_EQ(det.bins(), 6);

  std::vector<std::optional<std::string>> dates, texts;
  // Row 4 has no date. The target texts cycle through 0, 1 and 2 with a blank on both sides, so
  // they must be trimmed before they can be read as numbers.
  for (int i = 0; i < 30; ++i) {
    dates.push_back(i == 4 ? std::nullopt : std::optional<std::string>(fmt::format("2021-01-{:02d}", i + 1)));
    texts.push_back(fmt::format(" {} ", i % 3));
  }
  const framekit::Frame X(
      {{"d", framekit::Column::from_strings(dates)}, {"y", framekit::Column::from_strings(texts)}});
  const auto r = det.is_iid(X, "y", logger, std::vector<std::string>{"d"}, false);
  EXPECT_EQ(debug_lines(), 2);  // nothing chosen again for another row count
  // The first call fixed 6 bins for 400 rows. These 30 rows would not earn that many by size: the
  // sizing test expects just 3 for 40 rows.
  EXPECT_EQ(det.bins(), 6);
  EXPECT_EQ(det.p_value(), 0.0001);
  ASSERT_EQ(r.table.size(), 2u);
  EXPECT_FALSE(std::isnan(r.table[0].trend_corr));
  // One entry comes from the first call and two from this one. The list of messages and the list
  // of statements grow in step with the names, so index i refers to the same check in all three.
  EXPECT_EQ(det.list_of_col_names(), (std::vector<std::string>{"row_order", "row_order", "d"}));
  EXPECT_EQ(det.list_of_messages().size(), 3u);
  EXPECT_EQ(det.list_of_non_iid_statements().size(), 3u);
  EXPECT_NE(std::find(capture->lines.begin(), capture->lines.end(),
                      "Checking temporal correlation of column '<<<y>>>' with respect to column 'd':"),
            capture->lines.end());

  // Signs and white space around a number convert as the number.
  const framekit::Frame signed_texts({{"y", framekit::Column::from_strings({"+1", "\t2\n", "-3", "4"})}});
  EXPECT_EQ(det.is_iid(signed_texts, "y", logger, std::nullopt, false).table.size(), 1u);
  // A missing target value is a TypeError, not the ValueError that an unreadable text raises.
  const framekit::Frame gap({{"y", framekit::Column::from_strings({"1", std::nullopt, "3"})}});
  EXPECT_THROW(det.is_iid(gap, "y", logger, std::nullopt, false), TypeError);
  // One sign is accepted in front of digits, as in +1 above. A sign without digits or a second
  // sign makes the text unreadable.
  for (const char* bad : {"+", "+-1", "++1"}) {
    const framekit::Frame X1({{"y", framekit::Column::from_strings({"1", bad, "3"})}});
    EXPECT_THROW(det.is_iid(X1, "y", logger, std::nullopt, false), ValueError) << bad;
  }

  const framekit::Frame bad({{"y", framekit::Column::from_strings({"1", "2", "two"})}});
  try {
    det.is_iid(bad, "y", logger, std::nullopt, false);
    // Reached just when nothing was thrown. The plain call would otherwise let the test pass
    // without having looked at the message.
    ADD_FAILURE() << "a text without a number was converted";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "could not convert string to float: 'two'");
  }
  // Three classes: the most frequent is 1.0, the other two 0.0.
  EXPECT_EQ(IIDDetector::convert_y_to_numeric(framekit::Column::from_strings({"c", "a", "b", "a"})),
            (std::vector<double>{0, 1, 0, 1}));
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// date x store x dept, one row each, plus a constant, a near-unique noise
// column, a sales figure and a column that only repeats the store.
framekit::Frame store_frame() {
  // Six dates, five stores and four departments give 120 rows, and those three columns together
  // identify a row. Region depends on the store alone (s0 to s2 north, s3 and s4 south), so adding
  // it to a key tells no further rows apart.
  std::vector<std::string> date, store, region;
  std::vector<std::int64_t> dept, constant;
  std::vector<double> sales, noise;
  core::RandomState rng(11);
  for (int d = 0; d < 6; ++d)
    for (int s = 0; s < 5; ++s)
      for (int k = 0; k < 4; ++k) {
        date.push_back(fmt::format("2021-03-{:02d}", d + 1));
        store.push_back(fmt::format("s{}", s));
        region.push_back(s < 3 ? "north" : "south");
        dept.push_back(k * 10);
        constant.push_back(7);
        sales.push_back(std::round(rng.uniform(0, 100)));
        noise.push_back(rng.uniform(0, 1));
      }
  // The order of the columns here matters to the tests: dept stands before store, and the expected
  // key lists them that way.
  return framekit::Frame({{"date", framekit::Column::from_strings(date)},
                          {"region", framekit::Column::from_strings(region)},
                          {"dept", framekit::Column::from_vector(dept)},
                          {"store", framekit::Column::from_strings(store)},
                          {"k", framekit::Column::from_vector(constant)},
                          {"sales", framekit::Column::from_vector(sales)},
                          {"noise", framekit::Column::from_vector(noise)}});
}

TEST_F(timeseries_detect, TimeGroupKeyOnEveryPoolSizeRunAfterRun) {
  const auto X = store_frame();
  for (int n_jobs : {1, 4})
    for (int run = 0; run < 3; ++run) {
      // A new detector for each run, so no result can be left over from an earlier one. Repeating
      // with one worker and with four would show a key or a pruned list that depends on which
      // thread finishes first.
      TimeGroupsDetector d({.time_column = "date", .ignore_columns = {"sales"}, .n_jobs = n_jobs});
      EXPECT_EQ(d.fit_transform(X), (std::vector<std::vector<std::string>>{{"date", "dept", "store"}}))
          << n_jobs;
      // The constant k and the near-unique noise are pruned. The ignored sales column is not
      // reported as pruned, and the list is in name order.
      EXPECT_EQ(d.pruned_columns(), (std::vector<std::string>{"k", "noise"}));
    }
  TimeGroupsDetector one({.time_column = "date"});
  // With nothing but the time column the key is that column, even though its six dates repeat over
  // 120 rows.
  EXPECT_EQ(one.fit_transform(X.select({"date"})), (std::vector<std::vector<std::string>>{{"date"}}));
  // Key columns follow the frame's column order, not their cardinality.
  TimeGroupsDetector swapped({.time_column = "date"});
  // The time column leads although store stands before it in the frame; the others follow in frame
  // order.
  EXPECT_EQ(swapped.fit_transform(X.select({"store", "date", "dept", "noise"})),
            (std::vector<std::vector<std::string>>{{"date", "store", "dept"}}));
  EXPECT_THROW(TimeGroupsDetector({.time_column = "date", .n_jobs = 0}).fit(X), ValueError);
}

// No time value would leave the mean rows per time value undefined (0 / 0):
// the column is refused with a message that names it.
TEST_F(timeseries_detect, TimeColumnWithoutValuesIsRefused) {
  framekit::Frame X({{"t", framekit::Column::make_na(framekit::SType::float64, 4)},
                     {"a", framekit::Column::from_strings({"x", "y", "x", "y"})}});
  try {
    TimeGroupsDetector({.time_column = "t"}).fit(X);
    FAIL();
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(std::string(e.what()), "Missing values in time column are not supported.");
  }
}

// Ignored columns are dropped as the frame library drops columns: names the
// frame lacks fail the drop, all listed in name order; an ignored time column fails the
// grouping's lookup of it.
TEST_F(timeseries_detect, IgnoredColumnsTheFrameLacksFailTheDrop) {
  framekit::Frame X({{"t", framekit::Column::from_vector(std::vector<std::int64_t>{1, 1, 2, 2})},
                     {"a", framekit::Column::from_strings({"x", "y", "x", "y"})}});
  // Returns the text of the KeyError that fit raises, or a marker when it raises none. Other
  // exception types pass through and fail the test.
  const auto failure = [&](std::vector<std::string> ignored) {
    try {
      TimeGroupsDetector({.time_column = "t", .ignore_columns = std::move(ignored)}).fit(X);
    } catch (const KeyError& e) {
      return e.py_str();
    }
    return std::string("no error");
  };
  // The column a exists, so it is left out of the message, and the two unknown names come out
  // sorted although they were given as zz, yy.
  EXPECT_EQ(failure({"zz", "a", "yy"}), R"("['yy', 'zz'] not found in axis")");
  // Dropping t succeeds because the frame has it. The error comes later, when grouping looks it
  // up, and so carries the bare name.
  EXPECT_EQ(failure({"t"}), "'t'");
}

TEST_F(timeseries_detect, CandidatesInDepthFirstOrderWithinTheBounds) {
  struct Case {
    std::pair<double, double> bounds;
    std::optional<std::int64_t> max_key_length;
    std::vector<std::vector<std::int64_t>> expected;
  };
  // With cardinalities 5, 2 and 3, columns 1 and 2 multiply to 6, columns 1 and 0 to 10, and
  // columns 2 and 0 to 15, which is above 12. Lowering the bound to 5 also admits column 0 alone.
  // The lower bound is inclusive. A key length of 2 already refuses the two-column candidates, and
  // no single column reaches 6.
  const Case cases[] = {
      {{6, 12}, 5, {{1, 2}, {1, 0}}},
      {{5, 12}, 5, {{1, 2}, {1, 0}, {0}}},
      {{6, 12}, 2, {}},
  };
  for (const auto& c : cases) {
    TimeGroupsDetector d({.time_column = "t", .max_key_length = c.max_key_length});
    // The search state is set by hand, without a fit: ccs holds the cardinalities by column, and
    // aix lists the columns from the smallest cardinality to the largest (2, 3, 5). The search
    // gets positions in aix, but the candidates it stores are column numbers.
    d.ccs() = {5, 2, 3};
    d.aix() = {1, 2, 0};
    d._get_candidates({}, {0, 1, 2}, c.bounds);
    EXPECT_EQ(d.candidates(), c.expected) << c.bounds.first;
  }
}

TEST_F(timeseries_detect, SuperkeysCountMissingValuesAsEqualAndPruningRules) {
  framekit::Frame X({{"a", framekit::Column::from_strings(
                               std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "x"})},
                     {"b", framekit::Column::from_vector(std::vector<std::int64_t>{1, 1, 2})},
                     {"c", framekit::Column::from_vector(std::vector<std::int64_t>{1, 2, 3})}});
  // Rows 0 and 1 both lack a and both have b = 1. They count as duplicates, so the pair is not a
  // superkey.
  EXPECT_FALSE(TimeGroupsDetector::is_superkey(X, std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(TimeGroupsDetector::is_superkey(X, std::vector<std::string>{"c"}));
  // Columns b and c do tell all rows apart, but c manages that alone. A candidate key must not
  // contain a column it can do without.
  EXPECT_FALSE(TimeGroupsDetector::is_candidate_key(X, std::vector<std::string>{"b", "c"}));
  // Without a column list all columns are used, and a single row has nothing to duplicate.
  EXPECT_TRUE(TimeGroupsDetector::is_superkey(X.rows(framekit::Slice(0, 1))));
  // All three columns have two levels that change at row 5, so they differ in their values alone.
  // Both levels of up lie just below an integer (0.6, 1.7), those of down just above one (0.4,
  // 1.2), and those of half exactly midway.
  std::vector<double> up, down, half;
  for (int i = 0; i < 10; ++i) {
    up.push_back(i < 5 ? 0.6 : 1.7);
    down.push_back(i < 5 ? 0.4 : 1.2);
    half.push_back(i < 5 ? 0.5 : 1.5);
  }
  framekit::Frame P({{"t", framekit::Column::range(0, 10)},
                     {"up", framekit::Column::from_vector(up)},
                     {"down", framekit::Column::from_vector(down)},
                     {"half", framekit::Column::from_vector(half)},
                     {"unique", framekit::Column::range(0, 10)}});
  TimeGroupsDetector d({.time_column = "t", .n_jobs = 3});
  d._prune_columns(P);
  // Of the three fractional columns just up is pruned. The column unique goes because it differs
  // in every row, while t holds the same values but is exempt as the time column. The list is in
  // name order, not frame order.
  EXPECT_EQ(d.pruned_columns(), (std::vector<std::string>{"unique", "up"}));
}

}  // namespace
}  // namespace vennelcore::experiment

