#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/calendar/calendar_test_util.h"
#include "vennelcore/transformers/calendar/days_until.h"
#include "vennelcore/transformers/calendar/time_diff.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;

class CalendarDaysTest : public TransformersTest {};

Frame dates(const std::vector<std::optional<std::int64_t>>& ms) { return Frame({stamps(ms)}, {"date"}); }

TEST_F(CalendarDaysTest, DaysUntilNamesAndTable) {
  DaysUntilSpecialDate d(Value::list({Value("date")}));
  EXPECT_EQ(d.output_feature_names(), std::vector<std::string>{"DaysUntilChristmas"});
  EXPECT_EQ(d.feature_desc(), std::vector<std::string>{"Days until next christmas"});
  DaysUntilSpecialDate two(Value("date"), "Independence DAY");
  EXPECT_EQ(two.output_feature_names(), std::vector<std::string>{"DaysUntilIndependence day"});
  EXPECT_EQ(two.feature_desc(), std::vector<std::string>{"Days until next Independence DAY"});

  // Training in 2018 and 2019: the table covers 2018 to 2021.
  d.fit(dates({ms_of(2018, 3, 1), ms_of(2019, 10, 1)}));
  const Frame memo = d.memo();
  EXPECT_EQ(memo.nrows(), 4U);
  EXPECT_EQ(memo.names(), (std::vector<std::string>{"year", "doy"}));
  EXPECT_EQ(memo.column(0).get(0).as_int(), 2018);
  EXPECT_EQ(memo.column(1).get(0).as_int(), 359);
  EXPECT_EQ(memo.column(1).get(2).as_int(), 360);  // 2020 is a leap year

  // A holiday and its eve both match "new year": each year keeps the earliest.
  DaysUntilSpecialDate mx(Value("date"), "nuevo", "Mexico");
  mx.fit(dates({ms_of(2019, 5, 1)}));
  EXPECT_EQ(mx.memo().column(1).get(0).as_int(), 1);

  struct Bad {
    DaysUntilSpecialDate t;
    Frame X;
    const char* message;
  };
  for (Bad& b : std::vector<Bad>{
           {DaysUntilSpecialDate(Value("date")), Frame({texts({"2019-01-01"})}, {"date"}),
            "Time column has to be of dtype datetime."},
           {DaysUntilSpecialDate(Value("date"), "easter sunday"), dates({ms_of(2019, 1, 1)}),
            "Special date easter sunday not found."}}) {
    try {
      b.t.fit(b.X);
      FAIL() << b.message;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
    EXPECT_FALSE(b.t.fitted());
  }
  EXPECT_THROW(DaysUntilSpecialDate(Value("date"), "christmas", "France").fit(dates({ms_of(2019, 1, 1)})), KeyError);
}

TEST_F(CalendarDaysTest, DaysUntilCountsToTheNextOccurrence) {
  DaysUntilSpecialDate d(Value("date"));
  d.fit(dates({ms_of(2019, 1, 1)}));
  const Frame out = d.transform(dates({ms_of(2019, 12, 25), ms_of(2019, 12, 1), ms_of(2019, 12, 1, 23, 59),
                                       ms_of(2019, 12, 26), ms_of(2020, 12, 31)}));
  ASSERT_EQ(out.names(), std::vector<std::string>{"DaysUntilChristmas"});
  EXPECT_EQ(out.column(0).stype(), framekit::SType::int64);
  // After the date: the next year's, and past the table's last year (2020,
  // training in 2019) the same day of the year one year on (day 360).
  EXPECT_EQ(int_values(out), (std::vector<std::int64_t>{0, 24, 24, 365, 360}));
  // A year the table does not cover has no value.
  EXPECT_EQ(d.memo().nrows(), 2U);
  EXPECT_TRUE(d.transform(dates({ms_of(2021, 12, 1)})).column(0).is_na(0));
  // Observed substitute days match as well: Christmas 2021 falls on a
  // Saturday, observed on Friday the 24th; Christmas 2022 on a Sunday,
  // observed on Monday the 26th, after the day itself.
  DaysUntilSpecialDate later(Value("date"));
  later.fit(dates({ms_of(2021, 1, 1), ms_of(2022, 1, 1)}));
  EXPECT_EQ(int_values(later.transform(dates({ms_of(2021, 12, 1), ms_of(2022, 12, 1), ms_of(2021, 12, 24)}))),
            (std::vector<std::int64_t>{23, 24, 0}));

  DaysUntilSpecialDate leap(Value("date"), "washington");
  leap.fit(dates({ms_of(2019, 1, 1)}));
  // The third Monday of February moves from year to year.
  EXPECT_EQ(int_values(leap.transform(dates({ms_of(2019, 2, 1), ms_of(2020, 2, 1)}))),
            (std::vector<std::int64_t>{17, 16}));
  DaysUntilSpecialDate march(Value("date"), "independence", "Mexico");
  march.fit(dates({ms_of(2020, 1, 1)}));
  EXPECT_EQ(int_values(march.transform(dates({ms_of(2020, 8, 17)}))), std::vector<std::int64_t>{30});

  // Uncovered years and missing times are missing, and the column real.
  const Frame gaps = d.transform(dates({ms_of(2018, 12, 1), std::nullopt, ms_of(2019, 12, 1)}));
  EXPECT_EQ(gaps.column(0).stype(), framekit::SType::float64);
  EXPECT_TRUE(gaps.column(0).is_na(0));
  EXPECT_TRUE(gaps.column(0).is_na(1));
  EXPECT_EQ(gaps.column(0).get(2).as_double(), 24.0);

  DaysUntilSpecialDate dropped(Value("date"), "christmas", "US", 1, {"3_DaysUntilChristmas", "DaysUntilChristmas"});
  EXPECT_EQ(dropped.fit_transform(dates({ms_of(2019, 1, 1)})).ncols(), 0u);
  EXPECT_EQ(dropped.output_feature_names(), std::vector<std::string>{"DaysUntilChristmas"});
}

TEST_F(CalendarDaysTest, TimeDifferenceOfTextsLabelsAndStamps) {
  EXPECT_THROW(TimeDiffTransfomer({"a"}), ValueError);
  try {
    TimeDiffTransfomer({"a", "b", "c"});
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Exactly two dt_cols have to be given.");
  }
  TimeDiffTransfomer t({"a", "b"});
  EXPECT_THROW(t.transform(Frame{}), TypeError);
  EXPECT_EQ(t.pretty_name(), "TimeDifference");
  constexpr std::int64_t kDay = kDayNs;

  // Stamps: one day, the same instant, earlier, and a missing one.
  const Frame S({stamps({ms_of(2019, 7, 2), ms_of(2019, 7, 2, 5), ms_of(2019, 7, 1), std::nullopt}),
                 stamps({ms_of(2019, 7, 1), ms_of(2019, 7, 2, 5), ms_of(2019, 7, 3), ms_of(2019, 7, 1)})},
                {"a", "b"});
  const Frame out = t.fit_transform(S);
  EXPECT_EQ(out.names(), std::vector<std::string>{"%TimeDiff:a_b"});
  EXPECT_EQ(t.feature_desc(), std::vector<std::string>{"Time difference between a and b"});
  EXPECT_EQ(int_values(out), (std::vector<std::int64_t>{kDay, 0, -2 * kDay, -1}));

  // Texts: a format that does not fit is read again by inference, and
  // "None" and "" are missing.
  TimeDiffTransfomer text({"a", "b"}, Value::none(), 1, std::vector<std::optional<std::string>>{"%d/%m/%Y"}, 0);
  const Frame T({text_column({"2019-07-02", "2019-07-02", "None", ""}),
                 text_column({"2019-07-01 00:00:00", "2019-07-02 00:00:00", "2019-07-01 00:00:00", "2019-07-01 00:00:00"})},
                {"a", "b"});
  EXPECT_EQ(int_values(text.fit_transform(T)), (std::vector<std::int64_t>{kDay, 0, 0, 0}));
  EXPECT_THROW(text.transform(Frame({texts({"someday"}), texts({"2019-07-01"})}, {"a", "b"})), ValueError);

  // Period labels of the encoder, against stamps.
  auto enc = std::make_shared<DateTimeLabelEncoder>("a", 1.0 / static_cast<double>(kDay));
  std::vector<std::optional<std::int64_t>> days;
  for (unsigned d = 1; d <= 10; ++d) days.push_back(ms_of(2019, 7, d));
  Frame L = enc->fit_transform(Frame({stamps(days)}, {"a"}));
  L.set_column("b", stamps(days));
  TimeDiffTransfomer coded({"a", "b"}, Value(std::static_pointer_cast<core::ValueObject>(enc)));
  EXPECT_EQ(int_values(coded.fit_transform(L)), std::vector<std::int64_t>(10, 0));
  // Another column name than the encoder's own fails.
  EXPECT_THROW(coded.transform(Frame({L.column("a"), L.column("b")}, {"b", "a"})), std::exception);

  TimeDiffTransfomer dropped({"a", "b"}, Value::none(), 1, std::nullopt, -1, {"7_%TimeDiff:a_b"});
  const Frame none = dropped.fit_transform(S);
  EXPECT_EQ(none.ncols(), 0u);
  EXPECT_EQ(dropped.output_feature_names(), std::vector<std::string>{"%TimeDiff:a_b"});
}

}  // namespace
}  // namespace vennelcore::transformers::testing
