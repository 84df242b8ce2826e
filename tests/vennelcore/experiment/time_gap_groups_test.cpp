// Time-group columns found from the regularity of the time steps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "experiment_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/timeseries/time_gap_groups.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
namespace {

// Keeps the plain message of each record, not the text passed as emit's second argument, so tests
// can compare lines without any prefix.
class Capture : public logging::Handler {
 public:
  // lines and levels gain one entry each per record, and levels_of pairs them by index, so it
  // holds only while both have the same length.
  std::vector<std::string> lines;
  std::vector<int> levels;

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override {
    lines.push_back(r.message);
    levels.push_back(r.levelno);
  }
};

class time_gap_groups : public testing::EngineTest {
 protected:
  std::shared_ptr<logging::Logger> logger = std::make_shared<logging::Logger>("gaps", nullptr);
  std::shared_ptr<Capture> capture = std::make_shared<Capture>();
  void SetUp() override {
    testing::EngineTest::SetUp();
    // A threshold of 1 lets the detector's INFO lines reach the handler.
    logger->set_level(1);
    logger->add_handler(capture);
  }
  // Each call returns a fresh copy, so a test can change one field without affecting the other
  // detectors; the logger behind them is shared.
  TimeGapGroupsSettings settings() const {
    TimeGapGroupsSettings s;
    s.time_column = "date";
    s.logger = logger;
    return s;
  }
  // The whole line has to match, including the leading blank some of the detector's messages have.
  bool logged(const std::string& line) const {
    return std::find(capture->lines.begin(), capture->lines.end(), line) != capture->lines.end();
  }
  // Each time `line` was logged, at which level.
  std::vector<int> levels_of(const std::string& line) const {
    // Returning a list lets one comparison with {INFO} check both the level and that the line came
    // exactly once.
    std::vector<int> out;
    for (std::size_t i = 0; i < capture->lines.size(); ++i)
      if (capture->lines[i] == line) out.push_back(capture->levels[i]);
    return out;
  }
};

// `days` daily dates, each once per store (2) and dept (3); `value` differs on every row.
framekit::Frame store_dept_frame(int days) {
  std::vector<std::string> date, store;
  std::vector<std::int64_t> dept;
  std::vector<double> value;
  for (int d = 0; d < days; ++d)
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 3; ++k) {
        date.push_back(fmt::format("2020-02-{:02d}", d + 1));
        store.push_back(s ? "north" : "south");
        dept.push_back(10 + k);
        // The six rows of a day take d * 6 + 0 to 5, so no value repeats: day index 1, north, dept
        // 12 gives 6 + 3 + 2 + 0.5 = 11.5.
        value.push_back(d * 6 + s * 3 + k + 0.5);
      }
  return framekit::Frame({{"value", framekit::Column::from_vector(value)},
                          {"date", framekit::Column::from_strings(date)},
                          {"store", framekit::Column::from_strings(store)},
                          {"dept", framekit::Column::from_vector(dept)}});
}

TEST_F(time_gap_groups, GapStatisticsAndSubsetOrder) {
  const double nan = std::nan("");
  struct Case {
    std::vector<std::string> group, fs;
    std::vector<double> time;
    double median, std, mean, ratio;  // NaN: expect NaN
  };
  // Gaps are taken between rows whose group and fs texts, joined without a separator, are equal,
  // after sorting by time: 10, 0, 30 gives gaps 10 and 20, hence mean 15 and std 5. The std
  // divides by the number of gaps, so a single gap has std 0. The ratio falls back to 0.0 where
  // the mean is 0 or NaN.
  const Case cases[] = {
      {{"g", "g", "g"}, {"1", "2", "3"}, {5, 6, 7}, nan, nan, nan, 0.0},      // every label different: no gap
      {{"g"}, {"x"}, {5}, nan, nan, nan, 0.0},                                 // one row
      {{"g", "g", "g"}, {"x", "x", "x"}, {4, 4, 4}, 0, 0, 0, 0.0},           // equal times
      {{"g", "g", "g"}, {"x", "x", "x"}, {4, nan, 9}, nan, nan, nan, 0.0},   // a missing time
      {{"a", "a"}, {"1", "11"}, {1, 2}, nan, nan, nan, 0.0},                 // labels a1 and a11
      {{"a1", "a"}, {"1", "11"}, {1, 2}, 1, 0, 1, 0.0},                      // both a11
      {{"g", "g", "g"}, {"x", "x", "x"}, {10, 0, 30}, 15, 5, 15, 5.0 / 15},  // gaps 20 and 10
  };
  for (const auto& c : cases) {
    const auto s = TimeGroupsDetectorv2::get_stats(c.group, c.time, c.fs, "n");
    // NaN is unequal to itself, so an expected NaN has to be tested separately.
    const auto same = [](double got, double want) { return std::isnan(want) ? std::isnan(got) : got == want; };
    EXPECT_TRUE(same(s.median, c.median) && same(s.std, c.std) && same(s.mean, c.mean)) << c.time.size();
    EXPECT_DOUBLE_EQ(s.std_divmean, c.ratio);
  }
  // One label for two times must raise an error rather than read past the end of the shorter list.
  EXPECT_THROW(TimeGroupsDetectorv2::get_stats({"g"}, {1, 2}, {"x", "x"}, "n"), IndexError);

  std::vector<std::vector<std::size_t>> got;
  Powerset three(3);
  // Subsets come by size and then in index order, starting with the empty one: 2^3 = 8 for three
  // items. next returns false once they are used up.
  for (std::vector<std::size_t> p; three.next(p);) got.push_back(p);
  EXPECT_EQ(got, (std::vector<std::vector<std::size_t>>{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}}));
  Powerset none(0);
  std::vector<std::size_t> p;
  // With no items there is still one subset, the empty one, before the sequence ends.
  EXPECT_TRUE(none.next(p));
  EXPECT_TRUE(p.empty());
  EXPECT_FALSE(none.next(p));

  const framekit::Frame joined({{"p", framekit::Column::from_strings({"a_b", "a", "a_b"})},
                                {"q", framekit::Column::from_strings({"c", "b_c", "c"})}});
  const auto labels = TimeGroupsDetectorv2::combination_labels(joined, {"p", "q"});
  // Labels are compared as joined text, so "a_b" with "c" and "a" with "b_c" fall into the same
  // group.
  EXPECT_EQ(labels, (std::vector<std::string>{"a_b_c", "a_b_c", "a_b_c"}));
  const framekit::Frame mixed({{"n", framekit::Column::from_vector(std::vector<std::int64_t>{7})},
                               {"t", framekit::Column::from_strings({"x"})}});
  EXPECT_EQ(TimeGroupsDetectorv2::combination_labels(mixed, {"n", "t"}), (std::vector<std::string>{"7_x"}));
  // Whole doubles keep their ".0" and a missing value becomes the text "nan", so it can be part of
  // a label.
  EXPECT_EQ(TimeGroupsDetectorv2::text_forms(framekit::Column::from_vector(std::vector<double>{1.0, 0.1, nan})),
            (std::vector<std::string>{"1.0", "0.1", "nan"}));
}

TEST_F(time_gap_groups, SingleColumnThenCombinations) {
  // Per store alone and per dept alone the same date repeats (gap 0); the
  // pair gives one row per day.
  const auto X = store_dept_frame(20);
  TimeGroupsDetectorv2 det(settings());
  // Before any fit there are no group columns, so the time column stands alone.
  EXPECT_EQ(det.transform(X), (std::vector<std::vector<std::string>>{{"date"}}));
  // The group columns come out as dept, store although the frame holds store first.
  EXPECT_EQ(det.fit_transform(X), (std::vector<std::vector<std::string>>{{"date", "dept", "store"}}));
  // The lines name the columns as they are, once each, at INFO: the
  // anonymised log carries them too.
  const std::vector<int> info{logging::log_levels::INFO};
  EXPECT_EQ(levels_of(" variables dept,store super key status 1.000000"), info);
  // 86400 is one day in seconds. Each dept and store pair has one row per date, so all gaps are
  // equal and the ratio is 0.
  EXPECT_EQ(levels_of("dept,store with median measure 86400.000000 and std/mean of 0.000000, super key "
                      "status 1.000000 falls into a typical measure point hence can be used to for grouping"),
            info);
  EXPECT_EQ(levels_of(" variable dept super key status 0.000000"), info);
  EXPECT_FALSE(std::any_of(capture->lines.begin(), capture->lines.end(),
                           [](const std::string& l) { return l.find("<<<") != std::string::npos; }));
  // "value" has a value per row: never a candidate.
  EXPECT_FALSE(logged(" variable value super key status 0.000000"));

  // One store only: the dept alone is the grouping.
  std::vector<std::int64_t> south;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(X.nrows()); ++i)
    if (X.column("store").str(static_cast<std::size_t>(i)) == "south") south.push_back(i);
  const auto one_store = X.rows(south);
  // The detector is used again on purpose: a new fit must replace the pair found before, not add
  // to it.
  EXPECT_EQ(det.fit_transform(one_store), (std::vector<std::vector<std::string>>{{"date", "dept"}}));
  EXPECT_EQ(levels_of(" group dept with median measure 86400.000000 and std/mean of 0.000000 with super_key "
                      "status of 1.000000 falls into a typical measure point hence can be used for grouping"),
            info);

  // A repeated row: dept no longer forms a key with the date.
  std::vector<std::int64_t> twice = south;
  twice.push_back(south.back());
  const auto repeated = X.rows(twice);
  // The extra row adds a single gap of 0 among 57 gaps of one day, so dept is still regular enough
  // to be chosen when a key is not required.
  EXPECT_EQ(det.fit_transform(repeated), (std::vector<std::vector<std::string>>{{"date", "dept"}}));
  auto strict = settings();
  strict.super_key_mandatory = true;
  TimeGroupsDetectorv2 mandatory(strict);
  // With the key required, that one repeated row is enough to rule dept out, and only the time
  // column is left.
  EXPECT_EQ(mandatory.fit_transform(repeated), (std::vector<std::vector<std::string>>{{"date"}}));

  // Only the best column survives: no combination to try.
  auto one = settings();
  one.max_key_length = 1;
  TimeGroupsDetectorv2 single(one);
  EXPECT_TRUE(single.fit_transform(X).front() == std::vector<std::string>{"date"});
  EXPECT_TRUE(logged("No combination of groups sattisfies entry criteria"));
  auto zero = settings();
  zero.max_key_length = 0;
  // Earlier lines are dropped so that the next check can only be met by this run.
  capture->lines.clear();
  TimeGroupsDetectorv2(zero).fit(X);
  EXPECT_TRUE(logged("No group sattisfies entry criteria as all lead to higher std/mean of time differences versus no group"));
  // No limit is reported as the largest 64-bit signed value, 2^63 - 1.
  EXPECT_EQ(TimeGroupsDetectorv2(TimeGapGroupsSettings{.time_column = "d", .max_key_length = std::nullopt})
                .max_key_length(),
            9223372036854775807LL);
}

TEST_F(time_gap_groups, EarlyEndsAndBadInput) {
  // Unique times: nothing is done, not even the logger default.
  const framekit::Frame unique({{"date", framekit::Column::from_strings({"2020-01-01", "2020-01-02"})},
                                {"g", framekit::Column::from_strings({"a", "a"})}});
  auto quiet = settings();
  quiet.logger = nullptr;
  TimeGroupsDetectorv2 det(quiet);
  det.fit(unique);
  EXPECT_TRUE(det.keys().empty());
  // The logger is still null, which shows that fit returned before filling in its default.
  EXPECT_EQ(det.logger(), nullptr);

  // Ungrouped rows already one day apart apart from repeats in the middle.
  std::vector<std::string> daily;
  for (int d = 1; d <= 9; ++d) daily.push_back(fmt::format("2020-03-{:02d}", d));
  // The repeated date makes the times non-unique, so the first early end does not apply. Sorted,
  // the ten rows give eight gaps of one day and one of 0, and the median is still a day.
  daily.push_back("2020-03-05");
  const framekit::Frame regular({{"date", framekit::Column::from_strings(daily)},
                                 {"g", framekit::Column::from_strings({"a", "b", "a", "b", "a", "b", "a", "b", "a", "b"})}});
  TimeGroupsDetectorv2 early(settings());
  early.fit(regular);
  EXPECT_TRUE(early.keys().empty());
  EXPECT_TRUE(logged(" no group required. standard sorting leads to typical measure difference"));

  // One time for every row: the baseline ratio is 0.0 and nothing beats it.
  const framekit::Frame flat({{"date", framekit::Column::from_strings({"2020-01-01", "2020-01-01", "2020-01-01",
                                                                        "2020-01-01"})},
                              {"g", framekit::Column::from_strings({"a", "b", "a", "b"})}});
  capture->lines.clear();
  TimeGroupsDetectorv2 same(settings());
  same.fit(flat);
  // All gaps are 0, so the ratio without groups is already 0.0, and a group has to be lower to be
  // chosen.
  EXPECT_TRUE(same.keys().empty());
  EXPECT_TRUE(logged("No group sattisfies entry criteria as all lead to higher std/mean of time differences versus no group"));

  auto other = settings();
  other.time_column = "when";
  try {
    TimeGroupsDetectorv2(other).fit(flat);
    ADD_FAILURE();
  } catch (const KeyError& e) {
    // The missing column's name is part of the message, set between the <<< >>> marks that the log
    // lines above must not contain.
    EXPECT_NE(std::string(e.what()).find("<<<when>>> is not present in the dataframe. Please check the spelling"),
              std::string::npos);
  }
  // The first two dates are equal so that the frame does not count as having unique times, which
  // would end the fit early.
  const framekit::Frame bad({{"date", framekit::Column::from_strings({"2020-01-01", "2020-01-01", "soon"})},
                             {"g", framekit::Column::from_strings({"a", "b", "a"})}});
  EXPECT_THROW(TimeGroupsDetectorv2(settings()).fit(bad), Error);
  auto fmt8 = settings();
  fmt8.givenformat = "%Y%m%d";
  // The last date would be readable without a given format; with "%Y%m%d" set, it must fail rather
  // than be parsed some other way.
  const framekit::Frame compact({{"date", framekit::Column::from_strings({"20200101", "20200101", "2020-01-02"})},
                                 {"g", framekit::Column::from_strings({"a", "b", "a"})}});
  EXPECT_THROW(TimeGroupsDetectorv2(fmt8).fit(compact), Error);
}

}  // namespace
}  // namespace vennelcore::experiment
