// The datetime label encoder: its edges, labels and decoding (weekday-only
// data included), its errors, and both scoring-pipeline forms against the
// in-process results; and the label normaliser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"
#include "vennelcore/transformers/dates/dt_label_normalizer.h"
#include "vennelcore/utils/date_parse.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/base/writer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace dt_label_encoder_test {

using namespace testing;

constexpr std::int64_t kHour = 3'600'000'000'000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr double kPerDay = 1.0 / 8.64e13;

std::int64_t at(int month, int day, std::int64_t hour_ns = 0) {
  return utils::days_from_civil(2018, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kDay + hour_ns;
}

// The January 2018 weekdays from the 1st (a Monday) to `last`, at one hour.
std::vector<std::int64_t> weekdays(int last, std::int64_t hour_ns) {
  std::vector<std::int64_t> v;
  for (int d = 1; d <= last; ++d) {
    const std::int64_t t = at(1, d, hour_ns);
    if (weekday_of_ns(t) < 5) v.push_back(t);
  }
  return v;
}

Frame time_frame(const std::vector<std::int64_t>& ns) {
  std::vector<Scalar> v;
  for (const auto t : ns) v.push_back(Scalar::time_ms(t / 1'000'000));
  return Frame{{"date", Column::from_scalars(v, framekit::SType::time64)}};
}

std::vector<std::int64_t> labels_of(DateTimeLabelEncoder& e, const std::vector<std::int64_t>& ns) {
  std::vector<std::int64_t> out;
  for (const Scalar& s : e.transform(time_frame(ns)).column("date").to_scalars()) out.push_back(s.as_int());
  return out;
}

// Labels equal a binary search over the edges for every kind of time: on
// an edge, just beside one, below the first, far past the last, for regular
// hourly edges and for weekday-only daily ones.
TEST(DtLabelEncoderSearch, LabelsEqualABinarySearchOverTheEdges) {
  constexpr std::int64_t kHour = 3'600'000'000'000, kDayNs = 24 * kHour;
  const std::int64_t monday = 18'267 * kDayNs;  // 2020-01-06
  struct Case {
    double frequency;
    std::vector<std::int64_t> fit;
  };
  std::vector<std::int64_t> hours, weekdays;
  for (std::int64_t h = 0; h < 500; ++h) hours.push_back(monday + h * kHour + (h % 7) * 1'000'000);
  for (std::int64_t d = 0; d < 60; ++d)
    if (d % 7 < 5) weekdays.push_back(monday + d * kDayNs + 13 * kHour);
  for (const Case& c : {Case{1.0 / kHour, hours}, Case{1.0 / kDayNs, weekdays}}) {
    DateTimeLabelEncoder enc("t", c.frequency);
    enc.fit_times(c.fit);
    const std::vector<double>& e = *enc.time_bins();
    std::vector<std::int64_t> probe;
    for (const double edge : e)
      for (const std::int64_t d : {-1'000'000'000LL, -1LL, 0LL, 1LL, 1'000'000'000LL})
        probe.push_back(static_cast<std::int64_t>(edge) + d);
    probe.push_back(c.fit.front() - 1000 * kDayNs);
    probe.push_back(c.fit.back() + 1000 * kDayNs);
    const std::vector<std::int64_t> got = enc.labels(std::span<const std::int64_t>(probe));
    std::vector<std::optional<std::int64_t>> opt(probe.begin(), probe.end());
    opt.push_back(std::nullopt);
    const std::vector<std::int64_t> got_opt = enc.labels(opt);
    ASSERT_EQ(got.size(), probe.size());
    for (std::size_t i = 0; i < probe.size(); ++i) {
      const auto want = std::lower_bound(e.begin(), e.end(), static_cast<double>(probe[i])) - e.begin();
      ASSERT_EQ(got[i], want) << i;
      ASSERT_EQ(got_opt[i], want) << i;
    }
    EXPECT_EQ(got_opt.back(), 0);
  }
}

TEST_F(TransformersTest, DatetimeLabelEdgesAndLabels) {
  {
    // Thursday 4 to Sunday 7 January at midnight (a weekend day: every edge stays).
    DateTimeLabelEncoder e("date", kPerDay);
    e.fit(time_frame({at(1, 4), at(1, 5), at(1, 6), at(1, 7)}));
    EXPECT_FALSE(e.weekdays_only());
    const std::vector<double> want = {double(at(1, 3, 12 * kHour)), double(at(1, 4, 12 * kHour)),
                                      double(at(1, 5, 12 * kHour)), double(at(1, 6, 12 * kHour)),
                                      double(at(1, 7)),             double(at(1, 8, 12 * kHour)),
                                      double(at(1, 9, 12 * kHour))};
    EXPECT_EQ(*e.time_bins(), want);
    EXPECT_FALSE(e.weekend_bins());
    std::vector<std::int64_t> days;
    for (int d = 4; d <= 11; ++d) days.push_back(at(1, d));
    EXPECT_EQ(labels_of(e, days), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 7}));
    // On the first edge 0, just above it 1; a missing time 0.
    const Frame f{{"date", Column::from_scalars({Scalar::time_ms(std::int64_t(want[0]) / 1'000'000),
                                                 Scalar::time_ms(std::int64_t(want[0]) / 1'000'000 + 1), Scalar()},
                                                framekit::SType::time64)}};
    EXPECT_EQ(e.transform(f).column("date").to_scalars(), (std::vector<Scalar>{Scalar(0), Scalar(1), Scalar(0)}));
  }
  {
    // Two weeks of weekdays at midnight: the weekend edges go.
    DateTimeLabelEncoder e("date", kPerDay);
    e.fit(time_frame(weekdays(12, 0)));
    EXPECT_TRUE(e.weekdays_only());
    EXPECT_EQ(*e.weekend_bins(), (std::vector<std::int64_t>{6, 7, 13, 14, 20, 21}));
    EXPECT_EQ(e.time_bins()->size(), 17U);
    EXPECT_EQ(labels_of(e, {at(1, 5), at(1, 8), at(1, 12), at(1, 13), at(1, 15), at(1, 16)}),
              (std::vector<std::int64_t>{5, 6, 10, 11, 11, 12}));
  }
  {
    // At 13:00 the weekend after the last day gives only its Sunday.
    DateTimeLabelEncoder e("date", kPerDay);
    e.fit(time_frame(weekdays(12, 13 * kHour)));
    EXPECT_EQ(*e.weekend_bins(), (std::vector<std::int64_t>{5, 6, 13, 19, 20}));
    EXPECT_EQ(e.time_bins()->size(), 18U);
  }
  {
    // Integer times 0 and 3 with period 2: -1, 1 and 3 (3 is the last time).
    DateTimeLabelEncoder e("t", 0.5);
    e.fit(Frame{{"t", ints({3, 0, 3})}});
    EXPECT_EQ(*e.time_bins(), (std::vector<double>{-1, 1, 3}));
    EXPECT_EQ(*e.ts(), 0);
    EXPECT_EQ(*e.te(), 3);
  }
  {
    // Monday to Thursday: the Saturday edge at the end goes.
    DateTimeLabelEncoder e("date", kPerDay);
    e.fit(time_frame(weekdays(4, 0)));
    EXPECT_EQ(*e.weekend_bins(), std::vector<std::int64_t>{6});
  }
  // Text times are parsed with the format; hourly weekdays are not weekday-only.
  DateTimeLabelEncoder e("date", 1.0 / double(kHour), "%Y-%m-%d %H");
  e.fit(Frame{{"date", texts({"2018-01-01 00", "2018-01-01 01", "2018-01-02 05"})}});
  EXPECT_FALSE(e.weekdays_only());
  EXPECT_EQ(e.transform(Frame{{"date", texts({"2018-01-01 01"})}}).column("date").to_scalars(),
            (std::vector<Scalar>{Scalar(2)}));
}

TEST_F(TransformersTest, DatetimeLabelErrorsLeaveTheEncoderUnfitted) {
  EXPECT_THROW(
      try { DateTimeLabelEncoder("date", 0.0); } catch (const ZeroDivisionError& e) {
        EXPECT_STREQ(e.what(), "float division");
        throw;
      },
      ZeroDivisionError);
  struct Case {
    const char* name;
    Frame frame;
    double frequency;
  };
  const Case cases[] = {
      {"one distinct time", time_frame({at(1, 1), at(1, 1)}), kPerDay},
      {"a missing time", Frame{{"date", Column::from_scalars({Scalar::time_ms(0), Scalar()}, framekit::SType::time64)}},
       kPerDay},
      {"text that does not parse", Frame{{"date", texts({"2018-01-01", "yesterday"})}}, kPerDay},
      {"a span of more periods than allowed", Frame{{"date", ints({0, 2'000'000'000})}}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DateTimeLabelEncoder e("date", c.frequency, std::string("%Y-%m-%d"));
    EXPECT_ANY_THROW(e.fit(c.frame));
    EXPECT_FALSE(e.time_bins());
    EXPECT_FALSE(e.ts());
  }
  DateTimeLabelEncoder e("date", kPerDay, std::string("%Y-%m-%d"));
  try {
    e.fit(Frame{{"date", texts({"2018-01-01", "yesterday"})}});
    FAIL();
  } catch (const ValueError& err) {
    EXPECT_STREQ(err.what(), "Given time column has incorrect format.");
  }
  EXPECT_THROW(DateTimeLabelEncoder("date", 1.0).fit(Frame{{"date", ints({0, 2'000'000'000})}}), MemoryError);
}

TEST_F(TransformersTest, DatetimeLabelWeekdayDataRoundTripsAtEveryHour) {
  // Four weeks, and a week and a day, of weekdays; a label decodes to the
  // weekday inside its bin (a Friday afternoon is not moved past the weekend
  // after it).
  for (const int last : {26, 8}) {
    for (const std::int64_t hour : {std::int64_t{0}, 11 * kHour + 59 * 60'000'000'000, 12 * kHour, 13 * kHour,
                                    23 * kHour}) {
      SCOPED_TRACE(::testing::Message() << last << " " << hour);
      const std::vector<std::int64_t> times = weekdays(last, hour);
      DateTimeLabelEncoder e("date", kPerDay);
      e.fit(time_frame(times));
      ASSERT_TRUE(e.weekdays_only());
      std::vector<std::optional<double>> l;
      for (const auto v : labels_of(e, times)) l.push_back(double(v));
      const auto back = e.decode(l);
      for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(back[i], times[i]) << i;
    }
  }
  // Without weekday-only labels: label 1 is the start, 0 a period before, 1.5 half a period on.
  DateTimeLabelEncoder e("date", kPerDay);
  e.fit(time_frame({at(1, 1), at(1, 2), at(1, 6)}));
  EXPECT_EQ(e.decode({1.0, 0.0, 1.5, std::nullopt}),
            (std::vector<std::optional<std::int64_t>>{at(1, 1), at(1, 1) - kDay, at(1, 1) + kDay / 2, std::nullopt}));
  const auto loaded = round_trip(std::make_shared<DateTimeLabelEncoder>(e));
  EXPECT_EQ(*loaded->time_bins(), *e.time_bins());
  EXPECT_EQ(loaded->ts(), e.ts());
}

struct Inverse : vexo::VexoExporter {
  const DateTimeLabelEncoder& e;
  explicit Inverse(const DateTimeLabelEncoder& enc) : e(enc) {}
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& f) const override {
    return e.write_inverse_to_vexo(v, f);
  }
};

TEST_F(TransformersTest, DatetimeLabelExportsMatchInProcess) {
  for (const std::int64_t hour : {std::int64_t{0}, 13 * kHour}) {
    for (const bool weekdays_only : {true, false}) {
      SCOPED_TRACE(::testing::Message() << hour << (weekdays_only ? " weekdays" : " every day"));
      std::vector<std::int64_t> train;
      if (weekdays_only) {
        train = weekdays(19, hour);
      } else {
        for (int d = 1; d <= 19; ++d) train.push_back(at(1, d, hour));
      }
      DateTimeLabelEncoder e("date", kPerDay);
      e.fit(time_frame(train));
      // Inside, below the first edge, far above the last edge, and missing.
      std::vector<Scalar> t;
      for (const auto v : train) t.push_back(Scalar::time_ms(v / 1'000'000));
      t.push_back(Scalar::time_ms((at(1, 1) - 30 * kDay) / 1'000'000));
      t.push_back(Scalar::time_ms((at(1, 1) + 400 * kDay) / 1'000'000));
      t.push_back(Scalar());
      const Frame times{{"date", Column::from_scalars(t, framekit::SType::time64)}};
      EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(e), times, e.transform(times)));
      std::vector<Scalar> l;
      for (std::int64_t k = 0; k <= 40; ++k) l.push_back(Scalar(k));
      l.push_back(Scalar());  // a missing label decodes to a missing time
      const Frame labels{{"date", Column::from_scalars(l, framekit::SType::int64)}};
      EXPECT_TRUE(vexo::check_export(Inverse(e), labels, e.inverse_transform(labels)));
    }
  }
  // An unfitted encoder fails at the interval map; the cast before it stays written.
  vexo::VexoWriter w;
  const vexo::VexoFrame ints_in{vexo::VexoColumn("t", vexo::VexoType::INT64)};
  EXPECT_THROW(DateTimeLabelEncoder("t", 1.0).write_to_vexo(w, ints_in), AttributeError);
  ASSERT_EQ(w.ops().size(), 1U);
  EXPECT_EQ(w.ops()[0]->class_name(), "VqT_AsType");
  // The inverse has no start: it fails at the addition, after subtract, cast and multiply.
  vexo::VexoWriter inv;
  EXPECT_THROW(DateTimeLabelEncoder("t", 1.0).write_inverse_to_vexo(inv, ints_in), AttributeError);
  EXPECT_EQ(inv.ops().size(), 3U);
}

using core::Value;

// The pipeline casts date-times to integers (and back) as milliseconds: the
// forward form scales the cast time to the edges' nanoseconds, the inverse
// keeps whole milliseconds before its cast. A time half a microsecond past an
// edge therefore counts as the edge itself in the pipeline.
TEST_F(TransformersTest, DatetimeLabelExportsScaleCastTimesByAMillion) {
  std::vector<std::int64_t> train;
  for (int d = 1; d <= 19; ++d) train.push_back(at(1, d));
  DateTimeLabelEncoder e("date", kPerDay, "%Y-%m-%d %H:%M:%S.%f");
  e.fit(time_frame(train));
  auto ops_of = [](const vexo::VexoWriter& w) {
    std::vector<std::string> out;
    for (const auto& op : w.ops()) {
      std::string what(op->class_name());
      const auto& p = op->params();
      if (p.contains(Value("op")))
        what += " " + p.at(Value("op")).as_string() + " " + core::py_str(p.at(Value("const")));
      if (p.contains(Value("type"))) what += " " + p.at(Value("type")).as_string();
      out.push_back(what);
    }
    return out;
  };
  vexo::VexoWriter fwd;
  e.write_to_vexo(fwd, vexo::VexoFrame{vexo::VexoColumn("date", vexo::VexoType::DATETIME64)});
  EXPECT_EQ(ops_of(fwd),
            (std::vector<std::string>{"VqT_AsType int64", "VqT_ConstBinaryOp multiply 1000000",
                                      "VqT_AsType float64", "VqT_IntervalMap", "VqT_ConstBinaryOp add 1"}));
  vexo::VexoWriter inv;
  e.write_inverse_to_vexo(inv, vexo::VexoFrame{vexo::VexoColumn("date", vexo::VexoType::INT64)});
  EXPECT_EQ(ops_of(inv),
            (std::vector<std::string>{"VqT_ConstBinaryOp subtract 1", "VqT_AsType float64",
                                      "VqT_ConstBinaryOp multiply 86400000000000.0",
                                      "VqT_ConstBinaryOp add 1.5147648e+18", "VqT_AsType int64",
                                      "VqT_ConstBinaryOp divide 1000000", "VqT_AsType datetime64"}));
  // Edges lie at noon: 3 January noon is label 3, just past it label 4.
  const Frame texts_in{{"date", texts({"2018-01-03 12:00:00.000000500", "2018-01-03 12:00:00.000999999",
                                       "2018-01-03 12:00:00.001000000", "2018-01-03 11:59:59.999999999"})}};
  const Frame want{{"date", Column::from_vector(std::vector<std::int64_t>{3, 3, 4, 3})}};
  EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(e), texts_in, want));
}

// A text time column is read in the pipeline with the encoder's own format,
// or, when it has none, with the format the pipeline holds for the column.
TEST_F(TransformersTest, DatetimeLabelExportReadsTextWithTheEncoderOrPipelineFormat) {
  const Frame train{{"date", texts({"01/02/2018", "02/02/2018", "03/02/2018"})}};
  auto cast_format = [](const vexo::VexoWriter& w) {
    for (const auto& op : w.ops())
      if (op->class_name() == "VqT_AsType" && op->params().at(Value("type")) == Value("datetime64"))
        return op->params().at(Value("format"));
    return Value("no cast");
  };
  for (const auto& [own, held, expected] :
       std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, Value>>{
           {std::nullopt, "%d/%m/%Y", Value("%d/%m/%Y")},
           {"%m/%d/%Y", "%d/%m/%Y", Value("%m/%d/%Y")},
           {std::nullopt, std::nullopt, Value::none()}}) {
    DateTimeLabelEncoder e("date", kPerDay, own);
    e.fit(train);
    vexo::VexoWriter w;
    const vexo::VexoFrame in{vexo::VexoColumn("date", vexo::VexoType::STR)};
    if (held) w.set_datetime_format_str(in.get_column(0), *held);
    const vexo::VexoFrame out = e.write_to_vexo(w, in);
    EXPECT_EQ(out.names(), std::vector<std::string>{"date"});
    EXPECT_EQ(cast_format(w), expected);
  }
}

std::int64_t month_start(int year, int month) {
  return utils::days_from_civil(year + (month - 1) / 12, static_cast<unsigned>((month - 1) % 12 + 1), 1) *
         kDay;
}

// Monthly data (a month's mode step is 31 days): every calendar month gets a
// label of its own, one more than the month before, where 31-day periods
// would give two months one label; labels decode to the same day of their
// months; quarters and years likewise; both scoring-pipeline forms agree.
TEST_F(TransformersTest, DatetimeLabelCountsCalendarMonthsQuartersAndYears) {
  struct Case {
    double period_days;
    int months_per_label;
    int day;  // of the month of every training time
  };
  for (const Case c : {Case{31, 1, 1}, Case{30, 1, 31}, Case{28, 1, 15}, Case{91, 3, 1}, Case{365, 12, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.period_days << " days");
    auto on_day = [&](int m) {
      const std::int64_t first = month_start(1949, m);
      const std::int64_t next = month_start(1949, m + 1);
      return std::min(first + (c.day - 1) * kDay, next - kDay);
    };
    std::vector<std::int64_t> train;
    for (int m = 1; m <= 132 * c.months_per_label; m += c.months_per_label) train.push_back(on_day(m));
    DateTimeLabelEncoder e("date", kPerDay / c.period_days);
    e.fit(time_frame(train));
    EXPECT_EQ(e.calendar_months(), c.months_per_label);
    // The training months and a year beyond them.
    std::vector<std::int64_t> times = train;
    for (int k = 1; k <= 12; ++k)
      times.push_back(on_day(132 * c.months_per_label + 1 + (k - 1) * c.months_per_label));
    const std::vector<std::int64_t> l = labels_of(e, times);
    for (std::size_t i = 0; i < l.size(); ++i) ASSERT_EQ(l[i], static_cast<std::int64_t>(i) + 1) << i;
    std::vector<std::optional<double>> as_double;
    for (const auto v : l) as_double.emplace_back(static_cast<double>(v));
    const auto back = e.decode(as_double);
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_EQ(back[i], times[i]) << i;
    // Inside a month, before the first and far after the last, missing.
    std::vector<Scalar> t;
    for (const auto v : times) t.push_back(Scalar::time_ms((v + 9 * kDay + 5 * kHour) / 1'000'000));
    t.push_back(Scalar::time_ms((train.front() - 400 * kDay) / 1'000'000));
    t.push_back(Scalar::time_ms((train.back() + 40000 * kDay) / 1'000'000));
    t.push_back(Scalar());
    const Frame probe{{"date", Column::from_scalars(t, framekit::SType::time64)}};
    EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(e), probe, e.transform(probe)));
    std::vector<std::int64_t> labels;
    for (std::int64_t k = -2; k <= 300; ++k) labels.push_back(k);
    const Frame label_frame{{"date", Column::from_vector(labels)}};
    EXPECT_TRUE(vexo::check_export(Inverse(e), label_frame, e.inverse_transform(label_frame)));
  }
  // A daily period keeps its regular edges.
  DateTimeLabelEncoder daily("date", kPerDay);
  EXPECT_EQ(daily.calendar_months(), 0);
}

// A fixed step of about a month or a quarter (4-weekly retail periods, 13
// weeks, long series and short ones) is no calendar unit: each step keeps a
// label of its own, one more than the step before, and decodes back to its
// own time.
TEST_F(TransformersTest, DatetimeLabelKeepsFixedStepsOfAboutAMonthOrAQuarter) {
  const std::int64_t start = utils::days_from_civil(2005, 1, 3) * kDay;
  struct Case {
    const char* name;
    std::vector<std::int64_t> train;
  };
  std::vector<Case> cases;
  for (const int steps : {156, 12}) {
    for (const int step_days : {28, 91}) {
      std::vector<std::int64_t> t;
      for (int k = 0; k < steps; ++k) t.push_back(start + k * step_days * kDay);
      cases.push_back({step_days == 28 ? "4-weekly" : "13-weekly", t});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.train.size());
    const double period = static_cast<double>(c.train[1] - c.train[0]);
    DateTimeLabelEncoder e("date", 1.0 / period);
    e.fit(time_frame(c.train));
    EXPECT_EQ(e.calendar_months(), 0);
    // Steps ahead, as many as the edges reach (twice the training span).
    std::vector<std::int64_t> times = c.train;
    for (std::size_t k = 1; k <= std::min<std::size_t>(13, c.train.size() - 2); ++k)
      times.push_back(c.train.back() + static_cast<std::int64_t>(k) * static_cast<std::int64_t>(period));
    const std::vector<std::int64_t> l = labels_of(e, times);
    std::vector<std::optional<double>> as_double;
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], static_cast<std::int64_t>(i) + 1) << i;
      as_double.emplace_back(static_cast<double>(l[i]));
    }
    const auto back = e.decode(as_double);
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_EQ(back[i], times[i]) << i;
  }
}

std::int64_t day_of(int year, int month, int day) {
  return utils::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kDay;
}

// The last Monday to Friday of month `m` counted from January `year`.
std::int64_t last_weekday(int year, int m) {
  std::int64_t t = month_start(year, m + 1) - kDay;
  while (weekday_of_ns(t) >= 5) t -= kDay;
  return t;
}

// Monthly series whose stamps stray a few days off their calendar day, or
// fall on the last trading day of each month, still get one label a month:
// training months 1 to n in order, the months after them n + 1 onwards (no
// two months share a label), and labels decode to each month's calendar
// day; a stamp off its day decodes to its month's day. Both scoring-pipeline
// forms agree, and a stored encoder decodes alike.
TEST_F(TransformersTest, DatetimeLabelKeepsCalendarMonthsOfStampsOffTheirDay) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> stamps;    // training months, then twelve more
    std::vector<std::int64_t> calendar;  // each month's calendar day
  };
  std::vector<Case> cases;
  {
    // AirPassengers' months, 1955-06-01 written 1955-06-04.
    Case c{"month starts, one late", {}, {}};
    for (int m = 1; m <= 144; ++m) c.calendar.push_back(month_start(1949, m));
    c.stamps = c.calendar;
    c.stamps[77] = day_of(1955, 6, 4);
    cases.push_back(c);
    // One early into the month before, and the last training month early.
    c.name = "month starts, two early";
    c.stamps = c.calendar;
    c.stamps[40] = day_of(1952, 4, 29);
    c.stamps[131] = day_of(1959, 11, 30);
    cases.push_back(c);
  }
  {
    // Last trading days 2000 to 2021: the last weekday, a day or three
    // earlier where a holiday closes the market (Good Friday, Memorial Day).
    Case c{"last trading days", {}, {}};
    for (int m = 1; m <= 264; ++m) c.calendar.push_back(last_weekday(2000, m));
    c.stamps = c.calendar;
    for (const std::int64_t holiday_closed :
         {day_of(2002, 3, 28), day_of(2004, 5, 28), day_of(2010, 5, 28), day_of(2013, 3, 28), day_of(2018, 3, 29)}) {
      const auto in_month = std::find_if(c.stamps.begin(), c.stamps.end(), [&](std::int64_t t) {
        return t > holiday_closed && t - holiday_closed < 4 * kDay;
      });
      ASSERT_NE(in_month, c.stamps.end());
      *in_month = holiday_closed;
    }
    cases.push_back(c);
  }
  {
    Case c{"month ends, one early", {}, {}};
    for (int m = 1; m <= 60; ++m) c.calendar.push_back(month_start(2010, m + 1) - kDay);
    c.stamps = c.calendar;
    c.stamps[30] -= 2 * kDay;
    cases.push_back(c);
    c.name = "first weekdays";
    c.calendar.clear();
    for (int m = 1; m <= 60; ++m) {
      std::int64_t t = month_start(2010, m);
      while (weekday_of_ns(t) >= 5) t += kDay;
      c.calendar.push_back(t);
    }
    c.stamps = c.calendar;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = c.stamps.size() - 12;
    const std::vector<std::int64_t> train(c.stamps.begin(), c.stamps.begin() + static_cast<std::ptrdiff_t>(n));
    DateTimeLabelEncoder e("date", kPerDay / 31);
    e.fit(time_frame(train));
    ASSERT_EQ(e.calendar_months(), 1);
    // The calendar days of the months after the training ones, as test data give them.
    std::vector<std::int64_t> times = train;
    times.insert(times.end(), c.calendar.begin() + static_cast<std::ptrdiff_t>(n), c.calendar.end());
    const std::vector<std::int64_t> l = labels_of(e, times);
    std::vector<std::optional<double>> as_double;
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], static_cast<std::int64_t>(i) + 1) << i;
      as_double.emplace_back(static_cast<double>(l[i]));
    }
    const auto back = e.decode(as_double);
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_EQ(back[i], c.calendar[i]) << i;
    EXPECT_EQ(round_trip(std::make_shared<DateTimeLabelEncoder>(e))->decode(as_double), back);
    std::vector<Scalar> t;
    for (const auto v : c.stamps) t.push_back(Scalar::time_ms((v + 5 * kHour) / 1'000'000));
    t.push_back(Scalar());
    const Frame probe{{"date", Column::from_scalars(t, framekit::SType::time64)}};
    EXPECT_TRUE(vexo::check_export(static_cast<const vexo::VexoExporter&>(e), probe, e.transform(probe)));
    std::vector<std::int64_t> labels;
    for (std::int64_t k = -2; k <= static_cast<std::int64_t>(c.stamps.size()) + 30; ++k) labels.push_back(k);
    const Frame label_frame{{"date", Column::from_vector(labels)}};
    EXPECT_TRUE(vexo::check_export(Inverse(e), label_frame, e.inverse_transform(label_frame)));
  }
  // Stamps that wander off any calendar day (30 and 32 days apart in turn)
  // keep a fixed step.
  std::vector<std::int64_t> wandering{month_start(2000, 1)};
  for (int k = 1; k < 60; ++k) wandering.push_back(wandering.back() + (k % 2 ? 30 : 32) * kDay);
  DateTimeLabelEncoder e("date", kPerDay / 30);
  e.fit(time_frame(wandering));
  EXPECT_EQ(e.calendar_months(), 0);
}

TEST_F(TransformersTest, DatetimeLabelNormalizerShiftsFramesPastTheTrainingEnd) {
  DateTimeLabelNormalizer n("date", 2, 5);
  EXPECT_EQ(n.input_feature_names(), std::vector<std::string>{"date"});
  EXPECT_EQ(n.output_feature_names(), std::vector<std::string>{"date.normalized"});
  EXPECT_EQ(n.feature_desc(), std::vector<std::string>{"Normalized time"});
  EXPECT_THROW(n.transform(Frame{{"date", ints({1})}}), AttributeError);
  std::vector<std::int64_t> train;
  for (std::int64_t i = 0; i < 100; ++i) train.push_back(i);
  n.fit(Frame{{"date", Column::from_vector(train)}});
  auto out = [&](std::vector<std::int64_t> v) {
    const Frame r = n.transform(Frame{{"date", Column::from_vector(v)}});
    EXPECT_EQ(r.names(), std::vector<std::string>{"date.normalized"});
    std::vector<std::int64_t> got;
    for (const Scalar& s : r.column(0).to_scalars()) got.push_back(s.as_int());
    return got;
  };
  EXPECT_EQ(out({102, 103, 104, 105, 106}), (std::vector<std::int64_t>{95, 96, 97, 98, 99}));
  EXPECT_EQ(out({90, 99}), (std::vector<std::int64_t>{90, 99}));
  EXPECT_EQ(out({0, 106}), (std::vector<std::int64_t>{-7, 99}));
  EXPECT_EQ(out({100}), (std::vector<std::int64_t>{93}));
  // No rows, or no value, give no largest label and so no shift.
  const Frame none = n.transform(Frame{{"date", Column::from_vector(std::vector<std::int64_t>{})}});
  EXPECT_EQ(none.names(), std::vector<std::string>{"date.normalized"});
  EXPECT_EQ(none.nrows(), 0u);
  const Frame missing = n.transform(Frame{{"date", Column::from_scalars({Scalar(), Scalar()}, framekit::SType::int64)}});
  EXPECT_TRUE(missing.column(0).is_na(0) && missing.column(0).is_na(1));
  // A normaliser fitted on no value never shifts either.
  DateTimeLabelNormalizer blank("date", 2, 5);
  blank.fit(Frame{{"date", Column::from_scalars({Scalar()}, framekit::SType::int64)}});
  const Frame kept = blank.transform(Frame{{"date", Column::from_vector(std::vector<std::int64_t>{500})}});
  EXPECT_EQ(kept.column(0).get(0).as_int(), 500);
}

}  // namespace dt_label_encoder_test

}  // namespace
}  // namespace vennelcore::transformers
