// The regression lines through lags: construction checks and repairs,
// names and descriptions, the transform on a small sales history, the
// missing export and the stored form.
#include "vennelcore/transformers/lags/linear_lags_regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/lag_derived_test_util.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;
using LinP = LinearLagsRegressionParams;

// The sizes are deliberately unsorted, and a gap of 0 keeps lag 1 usable. With `coef` false the
// transformer yields the y column alone, so callers that read a second column need the default.
LinP lin_sales_params(bool coef = true) {
  return LinP{.time_column = "t",
              .tgc = {"t", "store"},
              .pred_gap = 0,
              .pred_periods = 1,
              .lag_sizes = {3, 1, 2},
              .lag_feature = "sales",
              .coef_feature = coef,
              .mfr = false};
}

// Too few usable lags and a lagged grouping column are refused in the constructor, before any data
// is seen. In the second case lag 1 does not reach beyond the gap of 1, so one usable lag is left
// of the two passed.
TEST_F(TransformersTest, RegressionConstructionChecks) {
  struct Case {
    LinP p;
    std::string error;
  };
  const Case cases[] = {
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {5}}, "At least two lags needed for regression."},
      {{.time_column = "t", .tgc = {"t"}, .pred_gap = 1, .lag_sizes = {1, 2}},
       "At least two valid lags needed for regression."},
      // Equal sizes put every point at one offset: no line is determined.
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {7, 7}},
       "At least two valid lags needed for regression."},
      {{.time_column = "t", .tgc = {"t", "store"}, .lag_sizes = {1, 2}, .lag_feature = "store"},
       "A TGC-feature can't be lagged."},
      {{.time_column = "t", .tgc = {"store"}, .lag_sizes = {1, 2}, .lag_feature = "t"},
       "A TGC-feature can't be lagged."},
  };
  for (const Case& c : cases) {
    // A fresh collector for each case takes in whatever warnings the construction raises, so the
    // error text alone decides the case.
    logging::UserWarningCollector quiet;
    EXPECT_EQ(error_of<ValueError>([&] { LinearLagsRegressionTransformer t(c.p); }), c.error);
  }
  // The collector has to exist before the transformer, since the warning comes from the
  // constructor. Construction repairs these arguments instead of refusing them: lag 1 lies inside
  // the gap of 3 and is dropped, the other sizes are sorted, and the time column moves to the
  // front of the sorted groups. The reordering is the one repair that warns.
  logging::UserWarningCollector warned;
  const LinearLagsRegressionTransformer t({.time_column = "date",
                                           .tgc = {"store", "date", "dept"},
                                           .pred_gap = 3,
                                           .lag_sizes = {14, 7, 1, 28},
                                           .lag_feature = "sales",
                                           .coef_feature = true});
  EXPECT_EQ(t.lag_sizes(), (std::vector<std::int64_t>{7, 14, 28}));
  EXPECT_EQ(t.tgc(), (std::vector<std::string>{"date", "dept", "store"}));
  EXPECT_EQ(warned.texts(), std::vector<std::string>{"Time column should be first element of passed TGC."});
  // The group part of a name is the TGC without its time column. The value y comes before the
  // slope m, and later tests rely on that order when they index the names.
  EXPECT_EQ(t.feature_names(), (std::vector<std::string>{"LagReg_y:dept:store.sales.7:14:28",
                                                         "LagReg_m:dept:store.sales.7:14:28"}));
  EXPECT_EQ(t.output_feature_names(), t.feature_names());
  EXPECT_EQ(const_cast<LinearLagsRegressionTransformer&>(t).feature_desc(),
            (std::vector<std::string>{
                "Regression_y for lags [7, 14, 28] of feature sales grouped by ['dept', 'store']",
                "Regression_m for lags [7, 14, 28] of feature sales grouped by ['dept', 'store']"}));
}

TEST_F(TransformersTest, RegressionNamesOfTheTargetAndWithoutGroups) {
  struct Case {
    std::vector<std::string> tgc;
    std::string lag_feature;
    std::string name, desc;
  };
  // A target lag leaves the feature out of the name, and a TGC of just the time column leaves out
  // the group part with its separator. The description still shows the empty group list as [].
  const Case cases[] = {
      {{"date", "dept", "store"},
       "__TARGET__",
       "TargetLagReg_y:dept:store.7:14:28",
       "Regression_y for target lags [7, 14, 28] grouped by ['dept', 'store']"},
      {{"date"},
       "sales",
       "LagReg_y:sales.7:14:28",
       "Regression_y for lags [7, 14, 28] of feature sales grouped by []"},
      {{"date"},
       "__TARGET__",
       "TargetLagReg_y:7:14:28",
       "Regression_y for target lags [7, 14, 28] grouped by []"},
  };
  for (const Case& c : cases) {
    LinearLagsRegressionTransformer t(
        {.time_column = "date", .tgc = c.tgc, .lag_sizes = {7, 14, 28}, .lag_feature = c.lag_feature});
    // `coef_feature` keeps its default here, which gives y without m, hence one name and one
    // description.
    EXPECT_EQ(t.feature_names(), std::vector<std::string>{c.name});
    EXPECT_EQ(t.feature_desc(), std::vector<std::string>{c.desc});
    EXPECT_EQ(t.full_feature_desc().size(), 1u);
  }
}

// Each lag is a point at minus its size, and y is the line's value at offset 0. For A the points
// (-1, 10), (-2, 8), (-3, 6) have mean 8 at -2 and slope 2, so y = 8 + 2 * 2 = 12.
TEST_F(TransformersTest, RegressionLinesOfTheScoredRows) {
  LinearLagsRegressionTransformer t(lin_sales_params());
  t.fit(sales_history());
  Frame rows = scored_rows();
  const Frame out = t.transform(rows);
  ASSERT_EQ(out.names(), t.feature_names());
  // A: 10, 8, 6 gives 12 and 2; B fills to 10, 8, 6; C's missing lags give 0.
  EXPECT_EQ(reals_of(out, out.names()[0]).size(), 3u);
  // B lacks lag 2, which takes the mean of its other lags, (10 + 6) / 2 = 8, and so lands on A's
  // line.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(reals_of(out, out.names()[0])[i], (std::vector<double>{12, 12, 0})[i], 1e-12);
    EXPECT_NEAR(reals_of(out, out.names()[1])[i], (std::vector<double>{2, 2, 0})[i], 1e-12);
  }
  // Sizes 1, 1, 2, 3: the lag 1 is a point twice, in the name, the filling
  // and the line. B's missing lag 2 is filled with (10 + 10 + 6) / 3.
  LinP twice = lin_sales_params();
  twice.lag_sizes = {1, 3, 2, 1};
  LinearLagsRegressionTransformer r(twice);
  EXPECT_EQ(r.feature_names()[0], "LagReg_y:store.sales.1:1:2:3");
  r.fit(sales_history());
  const Frame rt = r.transform(rows);
  // A's points lie on one line, so counting lag 1 twice changes its weight but not the result.
  EXPECT_NEAR(reals_of(rt, rt.names()[0])[0], 12, 1e-12);
  // B's points are 10, 10, 26/3 and 6 at -1, -1, -2 and -3, with means 26/3 and -7/4. The slope is
  // (16/3) / (11/4) = 64/33, and y = 26/3 + (7/4) * (64/33) = 398/33.
  EXPECT_NEAR(reals_of(rt, rt.names()[0])[1], 398.0 / 33.0, 1e-12);
  EXPECT_NEAR(reals_of(rt, rt.names()[1])[1], 64.0 / 33.0, 1e-12);

  LinearLagsRegressionTransformer y_only(lin_sales_params(false));
  EXPECT_EQ(y_only.fit_transform(sales_history()).ncols(), 1u);

  // A NaN marker marks nothing missing: rows with a lag without history
  // give NaN, the others keep their line.
  LinP p = lin_sales_params();
  p.nan_value = std::numeric_limits<double>::quiet_NaN();
  LinearLagsRegressionTransformer n(p);
  n.fit(sales_history());
  const auto b = reals_of(n.transform(rows), n.feature_names()[0]);
  EXPECT_NEAR(b[0], 12, 1e-12);
  // B still has its lags 1 and 3, so a single missing lag is enough to turn the whole line into
  // NaN.
  EXPECT_TRUE(std::isnan(b[1]));
  EXPECT_TRUE(std::isnan(b[2]));
}

TEST_F(TransformersTest, RegressionHasNoExportAndReloads) {
  auto t = std::make_shared<LinearLagsRegressionTransformer>(lin_sales_params());
  t->fit(sales_history());
  vexo::VexoWriter w;
  // The refusal comes before any operation reaches the writer, so a caller that catches it keeps
  // an unchanged writer. The `vexo` flag tells the same without a try.
  EXPECT_THROW(t->write_to_vexo(w, vexo::VexoFrame{}), NotImplementedError);
  EXPECT_TRUE(w.ops().empty());
  EXPECT_FALSE(t->flags().vexo);
  const auto back = round_trip(t);
  EXPECT_EQ(back->coef_feature(), true);
  // Exact equality is meant: the reloaded object must carry the fitted history as well as the
  // parameters. Reading the second name also needs the stored `coef_feature`, because without it
  // there is no m column.
  EXPECT_EQ(reals_of(back->transform(scored_rows()), t->feature_names()[1]),
            reals_of(t->transform(scored_rows()), t->feature_names()[1]));
}

}  // namespace
}  // namespace vennelcore::transformers
