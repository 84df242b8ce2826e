// Cyclic date features: each date part as a point on its cycle.
#include "vennelcore/transformers/dates/date_polar.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/transformers/base/vexo_op_lines.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;
using Names = std::vector<std::string>;

std::vector<double> doubles(const Frame& f, std::string_view col) {
  const Column c = f.column(col).cast(framekit::SType::float64);
  return {c.span<double>().begin(), c.span<double>().end()};
}

Column optional_texts(const std::vector<std::optional<std::string>>& v) {
  return Column::from_strings(v);
}

TEST_F(TransformersTest, DatePolarPairsFollowTheCyclesOfTheParts) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  DatePolarTransformer t(Value("date"));
  const Frame X(
      {optional_texts({"2018-12-31 06:30:00", std::nullopt, "2016-12-31 00:00:00", "2015-12-31 00:00:00"})},
      {"date"});
  const Frame out = t.fit_transform(X);
  ASSERT_EQ(out.ncols(), 16u);
  EXPECT_EQ(out.names().front(), "date~get_hour_in_day.x");
  EXPECT_EQ(out.names()[1], "date~get_hour_in_day.y");
  EXPECT_EQ(out.names().back(), "date~get_weekday_in_week.y");
  // 2018-12-31 06:30, a Monday in ISO week 1.
  const double want[] = {6.123233995736766e-17,
                         1.0,
                         -1.0,
                         1.2246467991473532e-16,
                         0.9932660666081418,
                         0.11585560376947887,
                         0.9999907524084426,
                         -0.004300592702982862,
                         1.0,
                         0.0,
                         1.0,
                         0.0,
                         0.9927586335250793,
                         0.12012616518235049,
                         1.0,
                         0.0};
  for (size_t j = 0; j < 16; ++j) {
    EXPECT_NEAR(doubles(out, out.names()[j])[0], want[j], 1e-15) << out.names()[j];
    EXPECT_TRUE(std::isnan(doubles(out, out.names()[j])[1])) << out.names()[j];
  }
  // Day 366 of a leap year, ISO week 53: just past the full turn.
  EXPECT_NEAR(doubles(out, "date~get_day_in_year.x")[2], 0.9999167727021953, 1e-15);
  EXPECT_NEAR(doubles(out, "date~get_day_in_year.y")[2], 0.012901459949419913, 1e-15);
  EXPECT_NEAR(doubles(out, "date~get_week_in_year.x")[3], 0.9951120038093987, 1e-15);
  EXPECT_NEAR(doubles(out, "date~get_week_in_year.y")[3], 0.0987527208457733, 1e-15);

  const std::vector<std::string> desc = t.feature_desc();
  EXPECT_EQ(desc[0], "x component of polar to cartesian transformation of Hour_In_Day extracted from 'date'");
  EXPECT_EQ(desc[1], "y component of polar to cartesian transformation of Hour_In_Day extracted from 'date'");
  EXPECT_EQ(t.pretty_name(), "DatePolar");
  EXPECT_FALSE(t.flags().vexo);
}

TEST_F(TransformersTest, DatePolarColumnsAndPartsAreSpreadAndChecked) {
  DatePolarTransformer nested(Value::list({Value::list({"a", "b"}), Value("c")}),
                              Value::callable("get_month_in_year"));
  EXPECT_EQ(nested.input_feature_names(), (Names{"a", "b", "c"}));
  EXPECT_EQ(nested.funcs(), Names{"get_month_in_year"});
  const Frame X({texts({"2020-01-15"}), texts({"2020-06-15"}), texts({"2020-12-15"})}, {"a", "b", "c"});
  const Frame out = nested.fit_transform(X);
  EXPECT_EQ(out.names(), (Names{"a~get_month_in_year.x", "a~get_month_in_year.y", "b~get_month_in_year.x",
                                "b~get_month_in_year.y", "c~get_month_in_year.x", "c~get_month_in_year.y"}));
  EXPECT_FLOAT_EQ(doubles(out, "c~get_month_in_year.x")[0], 1.0f);  // December meets the start
  EXPECT_THROW(DatePolarTransformer(Value("d"), Value::callable("get_year")), ValueError);
  EXPECT_THROW(DatePolarTransformer(Value("d")).transform(X), ValueError);  // not fitted
}

TEST_F(TransformersTest, DatePolarReadsLaterFramesWithTheTrainingFormat) {
  // Day first at fit: a later 03/04 is 3 April, never 4 March.
  DatePolarTransformer t(Value("d"), Value::callable("get_month_in_year"));
  t.fit(Frame({texts({"25/12/2019", "13/01/2018"})}, {"d"}));
  EXPECT_EQ(t.column_format("d"), "%d/%m/%Y");
  const Frame later = t.transform(Frame({texts({"03/04/2020"})}, {"d"}));
  EXPECT_NEAR(doubles(later, "d~get_month_in_year.x")[0], std::cos(4 * 2 * M_PI / 12), 1e-6);

  // Integers such as 20180101 are read as year, month, day.
  DatePolarTransformer n(Value("d"), Value::callable("get_day_in_month"));
  const Frame days = n.fit_transform(Frame({ints({20180101, 20180216})}, {"d"}));
  EXPECT_EQ(n.column_format("d"), "%Y%m%d");
  EXPECT_NEAR(doubles(days, "d~get_day_in_month.x")[1], std::cos(16 * 2 * M_PI / 30.4375), 1e-6);

  // A value that neither the format nor inference reads names all three.
  try {
    t.transform(Frame({texts({"abc"})}, {"d"}));
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(
        e.what(),
        "column 'd': time data 'abc' matches neither the format '%d/%m/%Y' fixed at fit nor an inferred "
        "one");
  }
}

TEST_F(TransformersTest, DatePolarDropsPrunedOutputsAndLeavesTheCallersFrame) {
  const Frame X({texts({"2018-12-31", ""}), reals({1, 2})}, {"date", "x"});
  for (bool copy : {true, false}) {
    DatePolarTransformer t(Value("date"), Value::callable("get_hour_in_day"),
                           {"7_date~get_hour_in_day.x", "7_nothing"}, copy);
    const Frame out = t.fit_transform(X);
    EXPECT_EQ(out.names(), Names{"date~get_hour_in_day.y"});
    EXPECT_EQ(out.stypes(), std::vector<framekit::SType>{framekit::SType::float32});
    EXPECT_TRUE(std::isnan(doubles(out, "date~get_hour_in_day.y")[1]));
    EXPECT_EQ(X.column("date").str(0), "2018-12-31");
    EXPECT_EQ(t.feature_desc().size(), 1u);
  }
}

TEST_F(TransformersTest, DatePolarComesFromTheCatalogueAndSurvivesTheStoredForm) {
  core::ValueMap kw;
  kw.set(Value("dt_cols"), Value::list({"d"}));
  const auto t =
      std::dynamic_pointer_cast<DatePolarTransformer>(make_transformer("DatePolarTransformer", kw));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->funcs().size(), 8u);
  EXPECT_EQ(t->flags().interpretability, 6);
  t->fit(Frame({texts({"13/01/2018", "25/12/2019"})}, {"d"}));
  const auto back = round_trip(t);
  EXPECT_EQ(back->column_format("d"), "%d/%m/%Y");
  EXPECT_EQ(back->transform(Frame({texts({"02/03/2018"})}, {"d"})).ncols(), 16u);
}

TEST_F(TransformersTest, DatePolarExportReadsDatesWithTheFittedFormatAndCannotBeSaved) {
  const Frame X({texts({"25/12/2019", "13/01/2018"}), ints({20180101, 20180216})}, {"d", "n"});
  DatePolarTransformer t(Value::list({"d", "n"}), Value::list({Value::callable("get_month_in_year")}),
                         {"3_n~get_month_in_year.y"});
  const Frame result = t.fit_transform(X);
  auto writer = std::make_shared<vexo::VexoWriter>();
  const vexo::VexoFrame in{vexo::VexoColumn("d", "str"), vexo::VexoColumn("n", "int64")};
  const vexo::VexoFrame out = t.write_to_vexo(*writer, in);
  EXPECT_EQ(out.names(), result.names());
  const std::vector<std::string> ops = vexo_op_lines(*writer);
  EXPECT_EQ(ops, (Names{"Replace map=[['None', None], ['', None]]", "AsType type='datetime64' format='%d/%m/%Y'",
                        "DatePolar fn='month_in_year'",
                        "AsType type='str'", "AsType type='datetime64' format='%Y%m%d'",
                        "DatePolar fn='month_in_year'"}));
  for (const vexo::VexoColumn& c : out) EXPECT_EQ(c.typestr(), "float32");

  // The op has no saved form: the class keeps its export unclaimed.
  EXPECT_FALSE(t.flags().vexo);
  try {
    vexo::save_pipeline_archive(*writer, dir_ / "polar.vexo");
    FAIL() << "no error";
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "Datepolar not implemented");
  }
  EXPECT_THROW(DatePolarTransformer(Value("d")).write_to_vexo(*writer, in), ValueError);
}

}  // namespace
}  // namespace vennelcore::transformers::testing
