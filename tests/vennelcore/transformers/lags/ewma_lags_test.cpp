// The moving averages of lags: construction checks and repairs, names and
// descriptions, the transform on a small sales history, the differencing
// helper and the scoring-pipeline form, the stored form.
#include "vennelcore/transformers/lags/ewma_lags.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/lag_derived_test_util.h"
#include "vennelcore/vexo/base/frame.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

namespace ewma_lags_test {

using namespace testing;
using P = EwmaLagsParams;

// Naming "sales" as the lag feature makes these lags of an ordinary column, so fit needs no
// separate target. With mfr off the training rows can be transformed again after the fit, which
// the export test relies on.
P sales_params(double alpha = 0.5, std::vector<std::int64_t> orders = {0, 1, 2}) {
  return P{.time_column = "t",
           .tgc = {"t", "store"},
           .pred_gap = 0,
           .pred_periods = 1,
           .lag_sizes = {1, 2, 3},
           .lag_feature = "sales",
           .alpha = alpha,
           .orders = std::move(orders),
           .mfr = false};
}

// Several cases break more than one rule, and the expected text shows which check comes first:
// alpha before orders, and orders before the lag sizes. An empty list of orders is refused with
// the subset message. Sizes not above pred_gap are removed before lags are counted, so a gap of 1
// leaves 2 and 3 of the sizes 1, 2, 3, one too few for the default orders, which include 2.
TEST_F(TransformersTest, EwmaConstructionChecksInOrder) {
  struct Case {
    P p;
    std::string error;
  };
  const Case cases[] = {
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {1, 2, 3}, .alpha = 1.0000001},
       "Parameter alpha has be in [0, 1]."},
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {}, .alpha = -0.1, .orders = {}},
       "Parameter alpha has be in [0, 1]."},
      // A NaN alpha would make every weight, and so every output, missing.
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {1, 2, 3}, .alpha = std::nan("")},
       "Parameter alpha has be in [0, 1]."},
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {}, .orders = {}},
       "Parameter orders has to be a subset of [0, 1, 2]."},
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {1}, .orders = {3}},
       "Parameter orders has to be a subset of [0, 1, 2]."},
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {1}, .orders = {0, 1, 2, -1}},
       "Parameter orders has to be a subset of [0, 1, 2]."},
      {{.time_column = "t", .tgc = {"t"}, .pred_gap = 3, .lag_sizes = {1, 2, 3}},
       "None of the given lag sizes is valid."},
      {{.time_column = "t", .tgc = {"t"}, .pred_gap = 1, .lag_sizes = {1, 2, 3}},
       "At least three lags needed for 2nd order differencing."},
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {4}, .orders = {0, 1}},
       "At least two lags needed for 1st order differencing."},
      // A repeated size counts towards the differences.
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {4, 4}, .orders = {1}}, ""},
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {4, 4}, .orders = {2}},
       "At least three lags needed for 2nd order differencing."},
      {{.time_column = "t", .tgc = {"t", "s"}, .lag_sizes = {1, 2, 3}, .lag_feature = "t"},
       "A TGC-feature can't be lagged."},
  };
  for (const Case& c : cases) {
    logging::UserWarningCollector quiet;
    // The one case with an empty error text has to construct without throwing; a difference of
    // order n needs n + 1 lags, and the sizes 4, 4 supply the two for order 1.
    EXPECT_EQ(error_of<ValueError>([&] { EwmaLagsTransformer t(c.p); }), c.error);
  }
}

// Construction sorts sizes and orders and drops sizes that are not above the gap, without a
// warning: 5, 0, -1, 3, 4 becomes 3, 4, 5. Repeated orders and a misplaced or absent time column
// are repaired too, but each with a warning. The time column ends up first, with the other group
// columns sorted behind it. When no lag feature is given, the target name stands in for it.
TEST_F(TransformersTest, EwmaSettingsAfterConstruction) {
  struct Case {
    P p;
    std::vector<std::int64_t> sizes, orders;
    std::vector<std::string> tgc;
    std::string lag_feature;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {{.time_column = "t", .tgc = {"t"}, .pred_gap = 1, .lag_sizes = {1, 2, 3}, .orders = {0, 1}},
       {2, 3},
       {0, 1},
       {"t"},
       "__TARGET__",
       {}},
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {5, 0, -1, 3, 4}, .orders = {2, 0}, .target = "sales"},
       {3, 4, 5},
       {0, 2},
       {"t"},
       "sales",
       {}},
      {{.time_column = "D", .tgc = {"S", "D", "E"}, .lag_sizes = {1, 2, 3}},
       {1, 2, 3},
       {0, 1, 2},
       {"D", "E", "S"},
       "__TARGET__",
       {"Time column should be first element of passed TGC."}},
      {{.time_column = "D", .tgc = {"S"}, .lag_sizes = {1, 2, 3}},
       {1, 2, 3},
       {0, 1, 2},
       {"D", "S"},
       "__TARGET__",
       {"Time column should be element of passed TGC."}},
      {{.time_column = "t", .tgc = {"t"}, .lag_sizes = {1, 2}, .orders = {1, 1}},
       {1, 2},
       {1},
       {"t"},
       "__TARGET__",
       {"Repeated orders removed: [1]"}},
  };
  for (const Case& c : cases) {
    logging::UserWarningCollector warned;
    const EwmaLagsTransformer t(c.p);
    EXPECT_EQ(t.lag_sizes(), c.sizes);
    EXPECT_EQ(t.orders(), c.orders);
    EXPECT_EQ(t.tgc(), c.tgc);
    EXPECT_EQ(t.lag_feature(), c.lag_feature);
    EXPECT_EQ(warned.texts(), c.warnings);
  }
}

// A name is built from alpha, the order, the group columns without the time column, the feature
// and the sizes. The Target form drops the feature name and is chosen when the lag feature equals
// the target exactly, so "Sales" does not count as "sales". Without groups their part and its dot
// vanish. Alpha is written as a float in its short form, 0 as 0.0 and 0.00005 as 5e-05, and since
// names identify columns, a change in this format renames the outputs.
TEST_F(TransformersTest, EwmaNamesAndDescriptions) {
  struct Case {
    std::vector<std::string> tgc;
    std::string target, lag_feature;
    std::vector<std::int64_t> sizes;
    double alpha;
    std::vector<std::int64_t> orders;
    std::vector<std::string> names, descs;
  };
  const Case cases[] = {
      {{"date", "store", "dept"},
       "sales",
       "sales",
       {7, 14, 28},
       0.5,
       {0, 1, 2},
       {"EWMA(0.5)(0)TargetLags:dept:store.7:14:28", "EWMA(0.5)(1)TargetLags:dept:store.7:14:28",
        "EWMA(0.5)(2)TargetLags:dept:store.7:14:28"},
       {"EWMA (α = 0.5) of target lags [7, 14, 28] grouped by ['dept', 'store']",
        "EWMA (α = 0.5) of differentiated target lags [7, 14, 28] grouped by ['dept', 'store']",
        "EWMA (α = 0.5) of twice differentiated target lags [7, 14, 28] grouped by ['dept', 'store']"}},
      {{"date", "store", "dept"},
       "sales",
       "price",
       {7, 14, 28},
       0.5,
       {1},
       {"EWMA(0.5)(1)Lags:dept:store.price.7:14:28"},
       {"EWMA (α = 0.5) of differentiated lags [7, 14, 28] of feature price grouped by ['dept', 'store']"}},
      {{"date"},
       "sales",
       "price",
       {1, 2, 3},
       0.05,
       {0},
       {"EWMA(0.05)(0)Lags:price.1:2:3"},
       {"EWMA (α = 0.05) of lags [1, 2, 3] of feature price grouped by []"}},
      {{"date"},
       "sales",
       "sales",
       {1, 2, 3},
       0,
       {2},
       {"EWMA(0.0)(2)TargetLags:1:2:3"},
       {"EWMA (α = 0.0) of twice differentiated target lags [1, 2, 3] grouped by []"}},
      {{"date"},
       "sales",
       "Sales",
       {7},
       1,
       {0},
       {"EWMA(1.0)(0)Lags:Sales.7"},
       {"EWMA (α = 1.0) of lags [7] of feature Sales grouped by []"}},
      {{"date"},
       "sales",
       "sales",
       {7},
       0.00005,
       {0},
       {"EWMA(5e-05)(0)TargetLags:7"},
       {"EWMA (α = 5e-05) of target lags [7] grouped by []"}},
  };
  for (const Case& c : cases) {
    EwmaLagsTransformer t({.time_column = "date",
                           .tgc = c.tgc,
                           .lag_sizes = c.sizes,
                           .lag_feature = c.lag_feature,
                           .alpha = c.alpha,
                           .orders = c.orders,
                           .target = c.target});
    EXPECT_EQ(t.feature_names(), c.names);
    EXPECT_EQ(t.output_feature_names(), c.names);
    EXPECT_EQ(t.feature_desc(), c.descs);
    // Names and descriptions run in parallel, so the description found under a name has to be the
    // one at the same index.
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(*t.full_feature_desc().find(c.names[i]), c.descs[i]);
  }
}

TEST_F(TransformersTest, EwmaOfTheScoredRows) {
  // Gaps are filled before averaging, otherwise the marker -1 would enter the sums as if it were a
  // sale.
  const LagRows filled = fill_missing_lags(scored_lags(), -1);
  for (double alpha : {0.0, 0.5, 1.0}) {
    EwmaLagsTransformer t(sales_params(alpha));
    t.fit(sales_history());
    const Frame out = t.transform(scored_rows());
    ASSERT_EQ(out.names(), t.feature_names());
    // The weights follow the transformer's own cleaned sizes, not the list passed in, so they line
    // up with the lag columns.
    const auto w = ewma_weights(t.lag_sizes(), alpha);
    // The output columns stand in ascending order of differencing, which lets the loop index serve
    // both as column position and as order.
    for (int o = 0; o < 3; ++o)
      EXPECT_EQ(reals_of(out, out.names()[static_cast<std::size_t>(o)]), ewma_of_differences(filled, w, o))
          << alpha << " order " << o;
  }
  // alpha 1: the nearest lag, its difference to the next and the second
  // difference, from the filled rows (B's middle lag becomes 8).
  EwmaLagsTransformer t(sales_params(1.0));
  // For the first row the lags are 10, 8 and 6. A difference is the farther lag minus the nearer,
  // 8 - 10 = -2 and 6 - 8 = -2, so the second difference is 0. The last row ends at 0 for all
  // three orders.
  t.fit(sales_history());
  const Frame out = t.transform(scored_rows());
  EXPECT_EQ(reals_of(out, out.names()[0]), (std::vector<double>{10, 10, 0}));
  EXPECT_EQ(reals_of(out, out.names()[1]), (std::vector<double>{-2, -2, 0}));
  EXPECT_EQ(reals_of(out, out.names()[2]), (std::vector<double>{0, 0, 0}));

  P p = sales_params(0.5);
  // The number and underscore in front are not part of the feature name: the entry still removes
  // the order 1 column. A name that matches nothing is ignored.
  p.output_features_to_drop = {"7_EWMA(0.5)(1)Lags:store.sales.1:2:3", "8_unknown"};
  EwmaLagsTransformer d(p);
  d.fit(sales_history());
  EXPECT_EQ(
      d.transform(scored_rows()).names(),
      (std::vector<std::string>{"EWMA(0.5)(0)Lags:store.sales.1:2:3", "EWMA(0.5)(2)Lags:store.sales.1:2:3"}));
  // Dropping affects the transformed frame only; the list of output names keeps all three.
  EXPECT_EQ(d.output_feature_names().size(), 3u);
}

// Order 0 hands back the same columns, and an order that uses up the three columns gives an empty
// frame; neither may write an operation into the pipeline.
TEST_F(TransformersTest, EwmaDifferencingHelper) {
  vexo::VexoWriter w;
  const vexo::VexoFrame three{vexo::VexoColumn("c0", "float64"), vexo::VexoColumn("c1", "float64"),
                              vexo::VexoColumn("c2", "float64")};
  EXPECT_EQ(EwmaLagsTransformer::vexo_diff_helper(w, three, 0).ids(), three.ids());
  EXPECT_TRUE(EwmaLagsTransformer::vexo_diff_helper(w, three, 3).empty());
  EXPECT_TRUE(w.ops().empty());
  const vexo::VexoFrame second = EwmaLagsTransformer::vexo_diff_helper(w, three, 2);
  EXPECT_EQ(second.names(), std::vector<std::string>{"diff_0"});
  // Three columns give two first differences, and those give one second difference: 2 + 1 = 3
  // operations.
  EXPECT_EQ(w.ops().size(), 3u);
}

// Exports the fitted transformer as a scoring pipeline and compares its results with transform on
// the same rows. Orders {0} alone cover the form without differences, and the training history is
// used as input besides the scored rows.
TEST_F(TransformersTest, EwmaExportMatchesTheTransform) {
  for (const auto& orders : {std::vector<std::int64_t>{0, 1, 2}, std::vector<std::int64_t>{0}}) {
    for (double alpha : {0.0, 0.3, 1.0}) {
      EwmaLagsTransformer t(sales_params(alpha, orders));
      t.fit(sales_history());
      for (const Frame& rows : {scored_rows(), sales_history()})
        EXPECT_TRUE(vexo::check_export(t, rows, t.transform(rows))) << alpha;
    }
  }
  // Sizes 1, 1, 3: A's lags 10, 10, 6 with weights 1, 1, 0.25; the equal
  // lags differ by 0. The pipeline repeats the lag-1 column too.
  P twice = sales_params();
  // The sizes are given out of order on purpose: sorting brings the two 1s together, and the
  // repeat is kept, as the 1:1:3 in the name shows.
  twice.lag_sizes = {1, 3, 1};
  twice.mfr = false;
  EwmaLagsTransformer r(twice);
  r.fit(sales_history());
  const Frame rt = r.transform(scored_rows());
  EXPECT_EQ(rt.names()[0], "EWMA(0.5)(0)Lags:store.sales.1:1:3");
  // 10 * 1 + 10 * 1 + 6 * 0.25 = 21.5, over the weight sum 2.25.
  EXPECT_NEAR(rt.column(0).get(0).as_double(), 21.5 / 2.25, 1e-12);
  // The first differences are 0 and -4. They take the first two weights, 1 and 1, so the average
  // is -4 / 2 = -2.
  EXPECT_NEAR(rt.column(1).get(0).as_double(), -2, 1e-12);
  // One second difference remains, -4 - 0 = -4, and a single value is its own average.
  EXPECT_NEAR(rt.column(2).get(0).as_double(), -4, 1e-12);
  EXPECT_TRUE(vexo::check_export(r, scored_rows(), rt));
  // A fractional marker: the missing lags of the scored rows are imputed in
  // the pipeline as in the transform.
  P frac = sales_params();
  frac.nan_value = -1.5;
  EwmaLagsTransformer m(frac);
  m.fit(sales_history());
  EXPECT_TRUE(vexo::check_export(m, scored_rows(), m.transform(scored_rows())));
  P p = sales_params();
  // The pipeline has to leave out a dropped column as transform does, here the last of the three.
  p.output_features_to_drop = {"1_EWMA(0.5)(2)Lags:store.sales.1:2:3"};
  EwmaLagsTransformer t(p);
  t.fit(sales_history());
  EXPECT_TRUE(vexo::check_export(t, scored_rows(), t.transform(scored_rows())));
}

// No lag feature is named, so the target is lagged and fit needs y. A fit refused for lack of it
// does not spoil the object: the next call, with y, succeeds.
TEST_F(TransformersTest, EwmaReloadsAndUpdatesItsHistory) {
  auto t = std::make_shared<EwmaLagsTransformer>(EwmaLagsParams{
      .time_column = "t", .tgc = {"t", "store"}, .lag_sizes = {1, 2, 3}, .alpha = 0.5, .mfr = false});
  EXPECT_EQ(error_of<ValueError>([&] { t->fit(sales_history()); }),
            "Target lags cannot be computed without y.");
  t->fit(sales_history(), sales_target());
  const Frame once = t->transform(scored_rows());
  EXPECT_EQ(once.ncols(), 3u);
  // Alpha, orders and the learned history have to survive storing, since the reloaded object
  // transforms rows without a new fit.
  const auto back = round_trip(t);
  EXPECT_EQ(back->alpha(), 0.5);
  EXPECT_EQ(back->orders(), t->orders());
  EXPECT_EQ(reals_of(back->transform(scored_rows()), once.names()[0]), reals_of(once, once.names()[0]));
  // Twice the same frame without the mfr cut: the same values.
  EXPECT_EQ(reals_of(t->transform(scored_rows()), once.names()[1]), reals_of(once, once.names()[1]));

  const Frame more{{"t", ints({4})}, {"store", texts({"C"})}};
  // The new row supplies sale 7 for store C at time 4, which becomes lag 1 at time 5. The average
  // of equal lags is 7 whatever the weights.
  t->update_history(more, reals({7}));
  const Frame next{{"t", ints({5})}, {"store", texts({"C"})}};
  // C's lags 7, -1, -1 fill to 7, 7, 7.
  EXPECT_EQ(reals_of(t->transform(next), once.names()[0]), std::vector<double>{7});
  // History added after the fit has to be stored as well, not only what fit saw.
  EXPECT_EQ(reals_of(round_trip(t)->transform(next), once.names()[0]), std::vector<double>{7});
}

}  // namespace ewma_lags_test

}  // namespace
}  // namespace vennelcore::transformers
