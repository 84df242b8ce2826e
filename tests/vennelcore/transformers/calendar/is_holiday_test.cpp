/*
 * Checks a transformer that marks the rows whose date is a public holiday of one country. Fitting
 * builds a table of holidays keyed by year and day of the year, and transforming looks each row up
 * in it, giving 1 for a hit and 0 otherwise. Dates arrive as time stamps, as texts whose layout is
 * found at the first fit, or as integer period labels that a fitted encoder must decode. The last
 * test holds the exported pipeline against transform for all three kinds of input.
 */
#include <gtest/gtest.h>

#include <memory>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/calendar/calendar_test_util.h"
#include "vennelcore/transformers/calendar/is_holiday.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;

class IsHolidayTest : public TransformersTest {};

// A single time column, where an empty optional is a missing time. The name can be changed for the
// test whose column is called like a key of the table.
Frame holiday_dates(const std::vector<std::optional<std::int64_t>>& ms, const std::string& name = "date") {
  return Frame({stamps(ms)}, {name});
}

TEST_F(IsHolidayTest, NamesAndCountryFromTheSettings) {
  // Set before the transformer is built without a country, so that the country has to come from
  // the configuration.
  config::config().set("holiday_country", Value("Germany"));
  IsHolidayTransformer t(Value::list({Value("date"), Value("other")}));
  // Of the two columns given only the first is used; the other does not appear among the inputs
  // either.
  EXPECT_EQ(t.time_column(), "date");
  EXPECT_EQ(t.country(), "Germany");
  EXPECT_EQ(t.output_feature_names(), std::vector<std::string>{"date~is_holiday_Germany"});
  EXPECT_EQ(t.feature_desc(), std::vector<std::string>{"'date' is holiday in Germany"});
  EXPECT_EQ(t.input_feature_names(), std::vector<std::string>{"date"});
  EXPECT_EQ(t.pretty_name(), "IsHoliday");
  EXPECT_TRUE(t.flags().vexo);
  EXPECT_EQ(t.flags().interpretability, 11);
}

TEST_F(IsHolidayTest, FlagsCalendarDatesOfTheCountryAtAnyTimeOfDay) {
  IsHolidayTransformer t(Value("date"), "US");
  // Training in 2019 and 2020: the table covers 2019 to 2022.
  t.fit(holiday_dates({ms_of(2019, 1, 3), ms_of(2020, 11, 30)}));
  const Frame X = holiday_dates({ms_of(2019, 7, 4), ms_of(2019, 7, 5), ms_of(2019, 7, 4, 15, 30),
                                 std::nullopt, ms_of(2019, 7, 4, 23, 59),
                                 // A Sunday holiday is not moved to Monday.
                                 ms_of(2021, 7, 4), ms_of(2021, 7, 5),
                                 // The last year covered, and holidays of years past it.
                                 ms_of(2022, 12, 25), ms_of(2023, 1, 1), ms_of(2035, 12, 25),
                                 // Before training.
                                 ms_of(2018, 12, 25)});
  const Frame out = t.transform(X);
  ASSERT_EQ(out.names(), std::vector<std::string>{"date~is_holiday_US"});
  EXPECT_EQ(out.column(0).stype(), framekit::SType::int64);
  // The hour plays no part: 4 July 2019 gives 1 at 0:00, 15:30 and 23:59. A missing time gives 0
  // and not a missing flag, which keeps the column int64; int_values would show a missing one as
  // -999. New Year 2023 is a holiday but gives 0, as the table ends with 2022.
  EXPECT_EQ(int_values(out), (std::vector<std::int64_t>{1, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0}));
  const Frame memo = t.memo();
  EXPECT_EQ(memo.names(), (std::vector<std::string>{"year", "doy"}));
  EXPECT_EQ(memo.column(0).get(0).as_int(), 2019);
  // The rows run in order of year, so the first and last show the span: training ended in 2020,
  // and the table goes two years further.
  EXPECT_EQ(memo.column(0).get(memo.nrows() - 1).as_int(), 2022);
  // The same table again after the call, and through the stored form.
  EXPECT_EQ(t.memo().nrows(), memo.nrows());
  const auto back = round_trip(std::make_shared<IsHolidayTransformer>(t));
  EXPECT_EQ(int_values(back->transform(X)), int_values(out));
}

TEST_F(IsHolidayTest, TextDatesFindTheirLayout) {
  // The format is the layout fit should settle on. None means that no layout is kept and the texts
  // are read by inference.
  struct Case {
    std::vector<std::optional<std::string>> train;
    std::optional<std::string> format;
  };
  const std::vector<Case> cases = {
      {{"20190704", "20190705", "", "None", std::nullopt}, "%Y%m%d"},
      {{"201907041530", "201907050000"}, "%Y%m%d%H%M"},
      {{"2019-07-04", "2019-07-05"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.train.front());
    IsHolidayTransformer t(Value("date"), "US");
    const Frame X({text_column(c.train)}, {"date"});
    const Frame out = t.fit_transform(X);
    EXPECT_EQ(t.datetime_format(), c.format);
    // Each case opens with 4 July 2019, and what follows is 5 July or a missing value, so only the
    // first row is a holiday.
    std::vector<std::int64_t> want(c.train.size(), 0);
    want[0] = 1;
    EXPECT_EQ(int_values(out), want);
  }
  // Another layout than at fit: the column is read again by inference.
  IsHolidayTransformer t(Value("date"), "US");
  t.fit(Frame({text_column({"20190704", "20191225"})}, {"date"}));
  EXPECT_EQ(
      int_values(t.transform(Frame({text_column({"2019-12-25", "2019-07-04", "2019-07-05"})}, {"date"}))),
      (std::vector<std::int64_t>{1, 1, 0}));
  // A later fit on another layout keeps the layout found first, reads its
  // column by inference and replaces the table.
  t.fit(Frame({text_column({"2023-07-04", "2023-12-25"})}, {"date"}));
  EXPECT_EQ(t.datetime_format(), std::optional<std::string>("%Y%m%d"));
  EXPECT_EQ(t.memo().column(0).get(0).as_int(), 2023);
  // Puts the 2019 table back, so that the failed fit below is measured against a table from
  // readable dates.
  t.fit(Frame({text_column({"20190704", "20191225"})}, {"date"}));
  // Nothing reads: the table stays as it was.
  const std::int64_t rows = static_cast<std::int64_t>(t.memo().nrows());
  try {
    // The second text fits the layout kept from the first fit, yet one unreadable value fails the
    // whole column.
    t.fit(Frame({text_column({"not a date", "20190704"})}, {"date"}));
    FAIL();
  } catch (const ValueError& e) {
    // The parser's own error, naming the value.
    EXPECT_STREQ(
        e.what(),
        "column 'date': time data 'not a date' matches neither the format '%Y%m%d' fixed at fit nor an inferred one");
  }
  EXPECT_EQ(static_cast<std::int64_t>(t.memo().nrows()), rows);
  // Only missing values: an empty table, every row 0.
  IsHolidayTransformer empty(Value("date"), "US");
  // A column without a single date is no error. The fit succeeds, and the empty table still has
  // its two key columns for later lookups.
  empty.fit(Frame({text_column({"", "None", std::nullopt})}, {"date"}));
  EXPECT_EQ(empty.memo().nrows(), 0u);
  EXPECT_EQ(empty.memo().names(), (std::vector<std::string>{"year", "doy"}));
  EXPECT_EQ(int_values(empty.transform(holiday_dates({ms_of(2019, 7, 4)}))), std::vector<std::int64_t>{0});
}

TEST_F(IsHolidayTest, PeriodLabelsAreDecodedByTheEncoder) {
  // One over the nanoseconds of a day makes each day a period of its own. The ten days start on 1
  // July, so index 3 is 4 July and the only holiday.
  auto enc = std::make_shared<DateTimeLabelEncoder>("date", 1.0 / static_cast<double>(kDayNs));
  std::vector<std::optional<std::int64_t>> days;
  for (int d = 1; d <= 10; ++d) days.push_back(ms_of(2019, 7, static_cast<unsigned>(d)));
  const Frame labels = enc->fit_transform(holiday_dates(days));
  // The encoder is shared, not rebuilt, and must have been fitted first, as it was just above, for
  // the labels to be decoded.
  IsHolidayTransformer t(Value("date"), "US", Value(std::static_pointer_cast<core::ValueObject>(enc)));
  const Frame out = t.fit_transform(labels);
  std::vector<std::int64_t> want(10, 0);
  want[3] = 1;
  EXPECT_EQ(int_values(out), want);
  // Labels read back into a narrow integer column are labels all the same.
  const Frame narrow({labels.column("date").cast(framekit::SType::int32)}, {"date"});
  EXPECT_EQ(int_values(t.transform(narrow)), want);
  try {
    // Without an encoder, integer labels cannot be turned into dates, so fit refuses them and
    // names the output it could not create.
    IsHolidayTransformer(Value("date"), "US").fit(labels);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Fitted instance of DateTimeLabelEncoder needed to create date~is_holiday_US");
  }
}

TEST_F(IsHolidayTest, FailuresAndDroppedOutputs) {
  IsHolidayTransformer unfitted(Value("date"), "US");
  EXPECT_THROW(unfitted.transform(holiday_dates({ms_of(2019, 7, 4)})), AttributeError);
  IsHolidayTransformer france(Value("date"), "France");
  // An unknown country is accepted by the constructor and found only in fit, which leaves the
  // transformer unfitted.
  EXPECT_THROW(france.fit(holiday_dates({ms_of(2019, 7, 4)})), KeyError);
  EXPECT_FALSE(france.fitted());
  EXPECT_THROW(unfitted.fit(Frame({reals({1.0})}, {"date"})), AttributeError);
  // A time column named like the table's keys.
  IsHolidayTransformer year(Value("year"), "US");
  EXPECT_EQ(int_values(year.fit_transform(holiday_dates({ms_of(2019, 7, 4)}, "year"))),
            std::vector<std::int64_t>{1});
  IsHolidayTransformer dropped(Value("date"), "US", Value::none(), 1,
                               {"7_date~is_holiday_US", "date~is_holiday_US"});
  const Frame out = dropped.fit_transform(holiday_dates({ms_of(2019, 7, 4), ms_of(2019, 7, 5)}));
  EXPECT_EQ(out.ncols(), 0u);
  // Dropping takes the column out of the frame only; the list of output names still holds it.
  EXPECT_EQ(dropped.output_feature_names(), std::vector<std::string>{"date~is_holiday_US"});
}

TEST_F(IsHolidayTest, BuiltFromItsCatalogueRow) {
  core::ValueMap bound;
  for (const ParamSpec& p : transformer_class("IsHolidayTransformer").params)
    if (!p.required()) bound.set(Value(p.name), core::parse_py_literal(p.default_literal));
  // These come after the defaults, so the given values win over a default of the same name.
  bound.set(Value("dt_cols"), Value::list({Value("d")}));
  bound.set(Value("country"), Value("Mexico"));
  const auto t = transformer_class("IsHolidayTransformer").factory(bound);
  EXPECT_EQ(t->output_feature_names(), std::vector<std::string>{"d~is_holiday_Mexico"});
}

// The export returns the lookup's keys, year and doy, then the flag; the
// flag is what transform computes.
struct FlagOfTheLookup final : vexo::VexoExporter {
  // Keeps a reference, so the transformer must outlive this wrapper. The calls below pass a named
  // local for that reason.
  explicit FlagOfTheLookup(const IsHolidayTransformer& t) : t(t) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override {
    const vexo::VexoFrame out = t.write_to_vexo(vexo, iframe);
    const std::string flag = t.output_feature_names().front();
    EXPECT_EQ(out.names(), (std::vector<std::string>{"year", "doy", flag}));
    // transform returns the flag alone, so the two key columns are cut off before the outputs are
    // compared.
    return out.select(flag);
  }
  const IsHolidayTransformer& t;
};

TEST_F(IsHolidayTest, PipelineEqualsTransform) {
  IsHolidayTransformer t(Value("date"), "US");
  t.fit(holiday_dates({ms_of(2019, 1, 3), ms_of(2019, 11, 30)}));
  // Besides times of day and a missing time, the rows take in the leap day of 2020 (day 60), that
  // year's last day (day 366), and Christmas in years far from the training year.
  const Frame X =
      holiday_dates({ms_of(2019, 7, 4), ms_of(2019, 7, 5), ms_of(2019, 7, 4, 15, 30), std::nullopt,
                     ms_of(2020, 2, 29), ms_of(2020, 12, 31), ms_of(2028, 12, 25), ms_of(1990, 12, 25)});
  EXPECT_TRUE(vexo::check_export(FlagOfTheLookup(t), X, t.transform(X)));
  // A flag listed for dropping is still written: the keys, then the flag.
  IsHolidayTransformer dropped(Value("date"), "US", Value::none(), 1, {"7_date~is_holiday_US"});
  dropped.fit(holiday_dates({ms_of(2019, 1, 3), ms_of(2019, 11, 30)}));
  // The expected flags come from t, because the dropping transformer's own transform returns no
  // column. Both were fitted on the same dates, so their tables agree.
  EXPECT_TRUE(vexo::check_export(FlagOfTheLookup(dropped), X, t.transform(X)));

  IsHolidayTransformer text(Value("date"), "US");
  const Frame T({text_column({"20190704", "None", "", "20191128", "20190101"})}, {"date"});
  text.fit(T);
  EXPECT_TRUE(vexo::check_export(FlagOfTheLookup(text), T, text.transform(T)));

  auto enc = std::make_shared<DateTimeLabelEncoder>("date", 1.0 / static_cast<double>(kDayNs));
  std::vector<std::optional<std::int64_t>> days;
  // Adding whole days in milliseconds carries the run over the end of the month: 21 June to 30
  // July, with 4 July at d = 14.
  for (int d = 1; d <= 40; ++d) days.push_back(ms_of(2019, 6, 20) + d * kDayMs);
  const Frame labels = enc->fit_transform(holiday_dates(days));
  IsHolidayTransformer coded(Value("date"), "US", Value(std::static_pointer_cast<core::ValueObject>(enc)));
  coded.fit(labels);
  EXPECT_TRUE(vexo::check_export(FlagOfTheLookup(coded), labels, coded.transform(labels)));
}

}  // namespace
}  // namespace vennelcore::transformers::testing
