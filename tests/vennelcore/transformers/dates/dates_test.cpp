#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/base/vexo_op_lines.h"
#include "vennelcore/transformers/dates/dates.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/table_model_ops.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace dates_test {

using namespace testing;
using core::Value;

Value funcs(std::initializer_list<const char*> names) {
  Value::List l;
  for (const char* n : names) l.push_back(Value::callable(n));
  return Value::list(std::move(l));
}

std::vector<double> doubles(const Frame& f, std::string_view col) {
  const Column c = f.column(col).cast(framekit::SType::float64);
  return std::vector<double>(c.span<double>().begin(), c.span<double>().end());
}

Column optional_texts(const std::vector<std::optional<std::string>>& v) {
  return Column::from_strings(v);
}

TEST_F(TransformersTest, DatePartsEqualTheDataFrameLibrarysOnTheFixture) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/transformers/date_parts.json");
  const nlohmann::json fx = nlohmann::json::parse(in);
  std::vector<std::optional<std::string>> t;
  for (const auto& row : fx["rows"])
    t.push_back(row["text"].is_null() ? std::nullopt
                                      : std::optional<std::string>(row["text"].get<std::string>()));
  const Frame X({optional_texts(t)}, {"when"});

  DatesTransformer dates(Value("when"));
  const Frame out = dates.fit_transform(X);
  const std::vector<std::string> parts = {"get_year",    "get_quarter", "get_month",     "get_week",
                                          "get_weekday", "get_day",     "get_dayofyear", "get_hour",
                                          "get_minute",  "get_second"};
  ASSERT_EQ(out.ncols(), parts.size());
  for (size_t j = 0; j < parts.size(); ++j) {
    const std::string name = "when~" + parts[j];
    ASSERT_EQ(out.names()[j], name);
    EXPECT_EQ(out.column(j).stype(), dtype_global());
    const std::vector<double> got = doubles(out, name);
    for (size_t i = 0; i < t.size(); ++i) {
      const auto& want = fx["rows"][i][parts[j]];
      if (want.is_null()) {
        EXPECT_TRUE(std::isnan(got[i])) << name << " row " << i;
      } else {
        EXPECT_EQ(got[i], want.get<double>()) << name << " row " << i;
      }
    }
  }
  // The training texts fixed the format.
  EXPECT_EQ(dates.column_format("when"), fx["format"].get<std::string>());
}

TEST_F(TransformersTest, DatePartNamesAndDescriptionsFollowSortedColumnsThenFunctions) {
  const Frame X({texts({"2020-01-05"}), texts({"2021-03-04"})}, {"b", "a"});
  DatesTransformer one(Value::list({Value("b"), Value("a")}), Value::callable("get_dayofyear"));
  EXPECT_EQ(one.input_feature_names(), (std::vector<std::string>{"a", "b"}));
  const Frame out = one.fit_transform(X);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"a~get_dayofyear", "b~get_dayofyear"}));
  EXPECT_EQ(doubles(out, "a~get_dayofyear"), std::vector<double>{63});
  EXPECT_EQ(one.feature_desc(),
            (std::vector<std::string>{"Dayofyear extracted from 'a'", "Dayofyear extracted from 'b'"}));

  DatesTransformer two(Value("a"), funcs({"get_weekday", "get_year"}));
  EXPECT_EQ(two.fit_transform(X).names(), (std::vector<std::string>{"a~get_weekday", "a~get_year"}));
  EXPECT_EQ(two.feature_desc()[0], "Weekday extracted from 'a'");

  EXPECT_THROW(DatesTransformer(Value("a"), funcs({"get_century"})), ValueError);
}

TEST_F(TransformersTest, DateFormatIsProbedForOneColumnAndFixedAtFit) {
  struct Case {
    const char* what;
    Column col;
    std::optional<std::string> given;
    std::optional<std::string> probed;
  };
  const std::vector<Case> cases = {
      {"eight digits", texts({"20180101", "20191231"}), std::nullopt, "%Y%m%d"},
      {"twelve digits", texts({"201801011230", "201912312359"}), std::nullopt, "%Y%m%d%H%M"},
      {"integers", ints({20180101, 20191231}), std::nullopt, "%Y%m%d"},
      {"dashes keep the given format", texts({"2018-01-01", "2019-12-31"}), "%Y-%m-%d", "%Y-%m-%d"},
      {"dashes with none given", texts({"2018-01-01", "2019-12-31"}), std::nullopt, std::nullopt},
      {"nothing readable", texts({"", "None"}), "%d.%m.%Y", "%d.%m.%Y"},
  };
  for (const Case& c : cases) {
    DatesTransformer t(Value("d"), funcs({"get_month"}), {}, Value::none(), true, c.given);
    t.fit(Frame({c.col}, {"d"}));
    EXPECT_EQ(t.datetime_format(), c.probed) << c.what;
  }
  // Two columns are never probed.
  DatesTransformer both(Value::list({Value("d"), Value("e")}), funcs({"get_month"}));
  both.fit(Frame({texts({"20180101"}), texts({"20180102"})}, {"d", "e"}));
  EXPECT_EQ(both.datetime_format(), std::nullopt);
}

TEST_F(TransformersTest, LaterFramesAreReadWithTheFormatOfTheTrainingFrame) {
  // Training values only fit day first; "02/01/2018" alone would be read
  // month first by inference.
  DatesTransformer t(Value("d"), funcs({"get_month", "get_day"}));
  t.fit(Frame({texts({"13/01/2018", "25/12/2019", "02/01/2018"})}, {"d"}));
  EXPECT_EQ(t.column_format("d"), "%d/%m/%Y");
  const Frame out = t.transform(Frame({texts({"02/01/2018", "03/04/2018"})}, {"d"}));
  EXPECT_EQ(doubles(out, "d~get_month"), (std::vector<double>{1, 4}));
  EXPECT_EQ(doubles(out, "d~get_day"), (std::vector<double>{2, 3}));
  DatesTransformer own(Value("d"), funcs({"get_month"}));
  EXPECT_EQ(doubles(own.fit_transform(Frame({texts({"02/01/2018", "03/04/2018"})}, {"d"})), "d~get_month"),
            (std::vector<double>{2, 3}));

  // An integer column keeps its probed format in transform too.
  DatesTransformer n(Value("d"), funcs({"get_year", "get_month", "get_day"}));
  n.fit(Frame({ints({20180101, 20191231})}, {"d"}));
  const Frame on = n.transform(Frame({ints({20180102})}, {"d"}));
  EXPECT_EQ(doubles(on, "d~get_year"), std::vector<double>{2018});
  EXPECT_EQ(doubles(on, "d~get_day"), std::vector<double>{2});
}

TEST_F(TransformersTest, UnreadableDatesFailNamingTheColumnValueAndFormat) {
  DatesTransformer t(Value("d"), funcs({"get_year"}));
  t.fit(Frame({texts({"2018-01-01", "2019-12-31"})}, {"d"}));
  try {
    t.transform(Frame({texts({"2018-01-01", "not a date"})}, {"d"}));
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(
        e.what(),
        "column 'd': time data 'not a date' matches neither the format '%Y-%m-%d' fixed at fit nor an "
        "inferred one");
  }
  // Missing values are no error, and an all-missing column gives NaN.
  const Frame out = t.transform(Frame({optional_texts({"", "None", std::nullopt})}, {"d"}));
  for (double v : doubles(out, "d~get_year")) EXPECT_TRUE(std::isnan(v));
}

TEST_F(TransformersTest, TextColumnsUnderTheTransformersOwnFormatAreNotInferred) {
  // The format given to the constructor, or probed at fit, is the only one a
  // text column is read with; a numeric column still falls back on inference.
  DatesTransformer given(Value::list({Value("d"), Value("e")}), funcs({"get_year"}), {}, Value::none(), true,
                         "%Y%m%d");
  given.fit(Frame({texts({"20180101"}), texts({"20190101"})}, {"d", "e"}));
  DatesTransformer probed(Value("d"), funcs({"get_year"}));
  probed.fit(Frame({texts({"20180101", "20191231"})}, {"d"}));
  ASSERT_EQ(probed.datetime_format(), "%Y%m%d");
  for (DatesTransformer* t : {&given, &probed}) {
    const Frame later({texts({"20200101", "2020-03-04"}), texts({"20200101", "20200102"})}, {"d", "e"});
    try {
      t->transform(later);
      FAIL() << "no error";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "column 'd': time data '2020-03-04' does not match format '%Y%m%d'");
    }
  }
  DatesTransformer numbers(Value("d"), funcs({"get_year"}));
  numbers.fit(Frame({ints({20180101, 20191231})}, {"d"}));
  ASSERT_EQ(numbers.datetime_format(), "%Y%m%d");
  EXPECT_EQ(doubles(numbers.transform(Frame({reals({2020.5})}, {"d"})), "d~get_year"),
            std::vector<double>{2020});
}

TEST_F(TransformersTest, DatePartsDropListedOutputsAndLeaveTheCallersFrame) {
  const Frame X({texts({"2018-12-31", ""}), reals({1, 2})}, {"d", "x"});
  for (bool copy : {true, false}) {
    DatesTransformer t(Value("d"), funcs({"get_year", "get_week"}), {"7_d~get_year", "7_nothing"},
                       Value::none(), copy);
    const Frame out = t.fit_transform(X);
    EXPECT_EQ(out.names(), std::vector<std::string>{"d~get_week"});
    EXPECT_EQ(doubles(out, "d~get_week")[0], 1);
    EXPECT_EQ(X.names(), (std::vector<std::string>{"d", "x"}));
    EXPECT_EQ(X.column("d").str(0), "2018-12-31");
  }
}

// Stands in for the time-series label encoder: labels 0, 1, ... are days
// from 1 January 2020.
class DayLabels : public DatetimeLabelDecoder {
 public:
  explicit DayLabels(std::string col) : col_(std::move(col)) {}
  std::string type_name() const override { return "DayLabels"; }
  std::string repr() const override { return "DayLabels()"; }
  std::string time_column() const override { return col_; }
  Frame inverse_transform(const Frame& X) const override {
    std::vector<std::optional<std::string>> out;
    const Column c = X.column(col_).cast(framekit::SType::int64);
    for (size_t i = 0; i < c.nrows(); ++i) out.push_back("2020-01-0" + std::to_string(c.get(i).as_int() + 1));
    Frame f = X;
    f.set_column(col_, Column::from_strings(out));
    return f;
  }
  // The same labels through a lookup to their texts, read as dates.
  vexo::VexoFrame write_inverse_to_vexo(vexo::VexoWriter& v, const vexo::VexoFrame& in) const override {
    const vexo::VexoFrame text{vexo::VexoColumn(col_, "str")};
    Value::List pairs;
    for (int64_t d = 0; d < 9; ++d)
      pairs.push_back(
          Value::list({Value::list({Value(d)}), Value::list({Value("2020-01-0" + std::to_string(d + 1))})}));
    v += vexo::make<vexo::VqT_Map>(
        in.select(col_), text,
        {{Value("map"), Value::list(std::move(pairs))}, {Value("missing"), Value::list({Value::none()})}});
    const vexo::VexoFrame stamps{vexo::VexoColumn(col_, "datetime64")};
    v += vexo::make<vexo::VqT_AsType>(
        text, stamps, {{Value("type"), Value("datetime64")}, {Value("format"), Value("%Y-%m-%d")}});
    return stamps;
  }

 private:
  std::string col_;
};

TEST_F(TransformersTest, DatePartsDecodeTheEncodersTimeColumnOnly) {
  const Frame X({ints({0, 2})}, {"t"});
  DatesTransformer decoded(Value("t"), funcs({"get_day"}), {}, Value(std::make_shared<DayLabels>("t")));
  EXPECT_EQ(doubles(decoded.fit_transform(X), "t~get_day"), (std::vector<double>{1, 3}));

  // Another time column: the labels are read as they are (and are no dates).
  DatesTransformer other(Value("t"), funcs({"get_day"}), {}, Value(std::make_shared<DayLabels>("u")));
  EXPECT_THROW(other.fit_transform(X), ValueError);

  EXPECT_THROW(DatesTransformer(Value("t"), Value::none(), {}, Value(3)), TypeError);

  // The engine's encoder answers the time column alone: it takes that
  // column's place and the other input is read as it was.
  constexpr std::int64_t kDayNs = 86'400'000'000'000;
  auto enc = std::make_shared<DateTimeLabelEncoder>("t", 1.0 / kDayNs);
  const std::int64_t jan6 = 18'267 * kDayNs;  // 2020-01-06
  enc->fit_times(std::vector<std::int64_t>{jan6, jan6 + 3 * kDayNs});
  const std::vector<std::int64_t> labels =
      enc->labels(std::span<const std::int64_t>(std::vector<std::int64_t>{jan6 + kDayNs, jan6 + 2 * kDayNs}));
  const Frame both({texts({"2019-03-04", "2019-03-05"}), Column::from_vector(labels)}, {"a", "t"});
  DatesTransformer two(Value::list({"t", "a"}), funcs({"get_day"}), {}, Value(enc));
  const Frame out = two.fit_transform(both);
  EXPECT_EQ(doubles(out, "a~get_day"), (std::vector<double>{4, 5}));
  EXPECT_EQ(doubles(out, "t~get_day"), (std::vector<double>{7, 8}));
  EXPECT_TRUE(vexo::check_export(two, both, out));
}

// Descriptions are read by position: a second fit keeps those of the first
// in front and adds its own after them.
struct DatesDescriptions : DatesTransformer {
  using DatesTransformer::DatesTransformer;
  const std::vector<std::string>& descriptions() const { return *f_desc_; }
};

TEST_F(TransformersTest, DatePartRefitsAppendTheirDescriptions) {
  const Frame X({texts({"2020-01-05"})}, {"a"});
  DatesDescriptions t(Value("a"), funcs({"get_year", "get_day"}));
  EXPECT_TRUE(t.descriptions().empty());
  t.fit(X);
  t.fit(X);
  EXPECT_EQ(t.descriptions(),
            (std::vector<std::string>{"Year extracted from 'a'", "Day extracted from 'a'",
                                      "Year extracted from 'a'", "Day extracted from 'a'"}));
  EXPECT_EQ(t.feature_desc(),
            (std::vector<std::string>{"Year extracted from 'a'", "Day extracted from 'a'"}));
}

TEST_F(TransformersTest, DatePartsRefuseStampsOutOfNanosecondBoundsInTransformAndExport) {
  // Texts and eight-digit numbers alike: a date nanoseconds since 1970 cannot
  // hold stops the transform naming the column and the stamp, never wraps.
  struct Case {
    Frame X;
    std::string stamp;
  };
  const std::vector<Case> cases = {
      {.X = Frame({texts({"9999-12-31", "2020-03-04", "1066-10-14"})}, {"d"}),
       .stamp = "9999-12-31 00:00:00"},
      {.X = Frame({texts({"2020-03-04", "1500-01-01"})}, {"d"}), .stamp = "1500-01-01 00:00:00"},
      {.X = Frame({ints({20200304, 15000101})}, {"d"}), .stamp = "1500-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    DatesTransformer t(Value("d"), funcs({"get_year", "get_month", "get_day"}));
    try {
      t.fit_transform(c.X);
      FAIL();
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), ("column 'd': Out of bounds nanosecond timestamp: " + c.stamp).c_str());
    }
  }
  // The edges of the range still read.
  DatesTransformer edges(Value("d"), funcs({"get_year", "get_month", "get_day"}));
  const Frame in_range({texts({"1677-09-22", "2262-04-10"})}, {"d"});
  EXPECT_EQ(doubles(edges.fit_transform(in_range), "d~get_year"), (std::vector<double>{1677, 2262}));

  // Fitted in range, scored out of it: the pipeline refuses the value too.
  const Frame late({texts({"2020-03-04", "9999-12-31"})}, {"d"});
  const Frame early({ints({20200304, 15000101})}, {"n"});
  DatesTransformer text(Value("d"), funcs({"get_year"}));
  text.fit(in_range);
  DatesTransformer number(Value("n"), funcs({"get_year"}));
  number.fit(Frame({ints({20200304, 20210506})}, {"n"}));
  const Frame any({reals({0, 0})}, {"x"});
  const ::testing::AssertionResult by_text = vexo::check_export(text, late, any);
  EXPECT_THAT(by_text.message(), ::testing::HasSubstr("column 'd'"));
  EXPECT_THAT(by_text.message(),
              ::testing::HasSubstr("Out of bounds nanosecond timestamp: 9999-12-31 00:00:00"));
  const ::testing::AssertionResult by_number = vexo::check_export(number, early, any);
  EXPECT_THAT(by_number.message(),
              ::testing::HasSubstr("Out of bounds nanosecond timestamp: 1500-01-01 00:00:00"));
}

TEST_F(TransformersTest, DatePartsNameTheUnreadableValueAfterATrainingColumnWithoutValues) {
  DatesTransformer t(Value("d"), funcs({"get_year"}));
  t.fit(Frame({texts({"", "None"})}, {"d"}));
  try {
    t.transform(Frame({texts({"2020-03-04", "zz"})}, {"d"}));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "column 'd': time data 'zz' matches no date-time format");
  }
}

TEST_F(TransformersTest, DatePartExportReadsEachColumnWithItsFittedFormat) {
  // A text column (with the texts the engine takes as missing) and a
  // numeric one read through its text form; one output pruned.
  const Frame X(
      {texts({"25/12/2019", "None", "13/01/2018", ""}), ints({20180101, 20180216, 20191231, 20200229})},
      {"d", "n"});
  DatesTransformer t(Value::list({"d", "n"}), funcs({"get_year", "get_month", "get_dayofyear"}),
                     {"3_n~get_month"});
  const Frame result = t.fit_transform(X);
  EXPECT_TRUE(vexo::check_export(t, X, t.transform(X)));

  auto w = std::make_shared<vexo::VexoWriter>();
  const vexo::VexoFrame in{vexo::VexoColumn("d", "str"), vexo::VexoColumn("n", "int64")};
  const vexo::VexoFrame out = t.write_to_vexo(*w, in);
  EXPECT_EQ(out.names(), result.names());
  const std::vector<std::string> ops = vexo_op_lines(*w);
  ASSERT_EQ(ops.size(), 15u);
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 9),
            (std::vector<std::string>{
                "Replace map=[['None', None], ['', None]]", "AsType type='datetime64' format='%d/%m/%Y'",
                "Datepart fn='year'", "Datepart fn='month'", "Datepart fn='dayofyear'", "AsType type='str'",
                "AsType type='datetime64' format='%Y%m%d'", "Datepart fn='year'", "Datepart fn='month'"}));
  // The five kept parts, cast to the engine's precision.
  for (const vexo::VexoColumn& c : out) EXPECT_EQ(c.type(), vexo::typemap(dtype_global()));
  // The writer holds the format of each text column a cast reads (the
  // cleaned copy, the numbers' text), never of the input columns.
  std::vector<std::string> held;
  for (const auto& [id, format] : w->datetime_formats()) {
    EXPECT_NE(id, in.get_column(0).id());
    held.push_back(format);
  }
  EXPECT_THAT(held, ::testing::UnorderedElementsAre("%d/%m/%Y", "%Y%m%d"));

  // A date-time column is read as it is; a column the pipeline lacks fails
  // naming it.
  auto w2 = std::make_shared<vexo::VexoWriter>();
  DatesTransformer stamps(Value("t"), funcs({"get_hour"}));
  stamps.fit_transform(Frame({texts({"2020-01-01 10:00"})}, {"t"}));
  stamps.write_to_vexo(*w2, vexo::VexoFrame{vexo::VexoColumn("t", "datetime64")});
  EXPECT_EQ(vexo_op_lines(*w2).front(), "Datepart fn='hour'");
  EXPECT_THROW(DatesTransformer(Value("t")).write_to_vexo(*w2, in), KeyError);
}

TEST_F(TransformersTest, DatePartExportDecodesTheTimeColumnOnACopy) {
  const Frame X({ints({0, 2, 8})}, {"t"});
  DatesTransformer decoded(Value("t"), funcs({"get_day"}), {}, Value(std::make_shared<DayLabels>("t")));
  decoded.fit_transform(X);
  EXPECT_TRUE(vexo::check_export(decoded, X, decoded.transform(X)));
  auto w = std::make_shared<vexo::VexoWriter>();
  const vexo::VexoFrame in{vexo::VexoColumn("t", "int64")};
  decoded.write_to_vexo(*w, in);
  EXPECT_EQ(in.get_column(0).typestr(), "int64");
  EXPECT_EQ(vexo_op_lines(*w).at(2), "Datepart fn='day'");
}

TEST_F(TransformersTest, DatePartsComeFromTheCatalogueAndSurviveTheStoredForm) {
  core::ValueMap kw;
  kw.set(Value("dt_cols"), Value::list({Value("d")}));
  kw.set(Value("funcs"), funcs({"get_month"}));
  const auto t = std::dynamic_pointer_cast<DatesTransformer>(make_transformer("DatesTransformer", kw));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->pretty_name(), "Date");
  EXPECT_EQ(t->flags().interpretability, 12);
  t->fit(Frame({texts({"13/01/2018", "25/12/2019"})}, {"d"}));
  const auto back = round_trip(t);
  EXPECT_EQ(back->column_format("d"), "%d/%m/%Y");
  EXPECT_EQ(doubles(back->transform(Frame({texts({"02/03/2018"})}, {"d"})), "d~get_month"),
            std::vector<double>{3});
}

}  // namespace dates_test

}  // namespace
}  // namespace vennelcore::transformers
