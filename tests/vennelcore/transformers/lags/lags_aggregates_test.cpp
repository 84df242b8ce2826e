// The lag aggregates: construction checks and repairs, names and
// descriptions, the transform on a small sales history (threads, drops,
// the mfr cut), its scoring-pipeline form and its stored form.
#include "vennelcore/transformers/lags/lags_aggregates.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/lags/lag_derived_test_util.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;
using AggP = LagsAggregatesParams;

// Checks LagsAggregatesTransformer from its settings to its stored form, with the sales history of
// the shared test header as the training data. Most transforms here follow the same path: build
// the parameters, construct, fit on the history, then transform rows of a later time and compare
// with the table's own reduce on lags known in advance. Export checks take the transform's result
// as the wanted frame for the written pipeline. Fitting has to come first, and fit_transform
// additionally cuts the history unless mfr is switched off. This list holds the aggregate keys in
// table order, which is also the column order the tests index by.
const std::vector<std::string> kAll = {"min", "max", "mean", "std", "skew", "kurtosis", "median", "sum"};

// Leaves n_jobs, mfr and the dropped features at their defaults, so tests that depend on one of
// these set it themselves, except where the default cut is what they check.
AggP agg_sales_params(std::vector<std::string> aggregates = kAll) {
  return AggP{.time_column = "t",
              .tgc = {"t", "store"},
              .pred_gap = 0,
              .pred_periods = 1,
              .lag_sizes = {1, 2, 3},
              .lag_feature = "sales",
              .aggregates = std::move(aggregates)};
}

TEST_F(TransformersTest, AggregatesConstructionChecksInOrder) {
  struct Case {
    AggP p;
    std::string error;
  };
  const std::string bad_mean =
      "Invalid aggregation function Mean, must be one of: [min,max,mean,std,skew,kurtosis,median,sum].";
  // A lag size is valid only when it exceeds pred_gap: with a gap of 2, sizes 1 and 2 both go and
  // nothing is left. The lag feature is left out where an earlier check has to fail first.
  const Case cases[] = {
      {{.time_column = "t", .tgc = {"t"}, .pred_gap = 0, .lag_sizes = {1}, .aggregates = {"max", "average"}},
       "Invalid aggregation function average, must be one of: [min,max,mean,std,skew,kurtosis,median,sum]."},
      // The aggregate check comes before the lag sizes and the group columns.
      {{.time_column = "t",
        .tgc = {"t", "x"},
        .pred_gap = 5,
        .lag_sizes = {1},
        .lag_feature = "x",
        .aggregates = {"Mean"}},
       bad_mean},
      {{.time_column = "t", .tgc = {"t"}, .pred_gap = 2, .lag_sizes = {1, 2}},
       "None of the given lag sizes is valid."},
      {{.time_column = "t", .tgc = {"t"}, .pred_gap = 0, .lag_sizes = {}},
       "None of the given lag sizes is valid."},
      {{.time_column = "t", .tgc = {"t", "store"}, .pred_gap = 0, .lag_sizes = {1}, .lag_feature = "store"},
       "A TGC-feature can't be lagged."},
      // Passes the group check, then the inner transformer refuses it.
      {{.time_column = "t", .tgc = {"store"}, .pred_gap = 0, .lag_sizes = {1}, .lag_feature = "t"},
       "A TGC-feature can't be lagged."},
  };
  // Only a ValueError becomes text: another type escapes and fails the test, and no error gives an
  // empty string, which matches no case.
  for (const Case& c : cases) {
    logging::UserWarningCollector quiet;
    EXPECT_EQ(error_of<ValueError>([&] { LagsAggregatesTransformer t(c.p); }), c.error);
  }
}

TEST_F(TransformersTest, AggregatesKeepOrderAndRepairTheirSettings) {
  struct Case {
    AggP p;
    std::vector<std::string> agg;
    std::vector<std::int64_t> sizes;
    std::vector<std::string> tgc;
    std::vector<std::string> warnings;
  };
  // Lag sizes come out ascending without those up to pred_gap: 28, 1, 7, 14 with a gap of 2
  // becomes 7, 14, 28. A time column in the wrong place moves to the front and a missing one is
  // put there, each with its own warning. The second case names no aggregates and gets the
  // default, mean, whereas the explicit empty list in the last case stays empty.
  const Case cases[] = {
      {{.time_column = "date",
        .tgc = {"store", "date", "dept"},
        .pred_gap = 2,
        .lag_sizes = {28, 1, 7, 14},
        .aggregates = {"max", "mean"}},
       {"max", "mean"},
       {7, 14, 28},
       {"date", "dept", "store"},
       {"Time column should be first element of passed TGC."}},
      {{.time_column = "date", .tgc = {"store", "dept"}, .pred_gap = 0, .lag_sizes = {0, -2, 5, 9}},
       {"mean"},
       {5, 9},
       {"date", "store", "dept"},
       {"Time column should be element of passed TGC."}},
      // A repeated aggregate would give two features of one name: it is
      // kept once. A repeated lag size stays and weighs twice.
      {{.time_column = "t",
        .tgc = {"t"},
        .pred_gap = 0,
        .lag_sizes = {3, 3},
        .aggregates = {"sum", "min", "sum"}},
       {"sum", "min"},
       {3, 3},
       {"t"},
       {"Repeated aggregates removed: ['sum']"}},
      {{.time_column = "t", .tgc = {"t"}, .pred_gap = 0, .lag_sizes = {3}, .aggregates = {}},
       {},
       {3},
       {"t"},
       {}},
  };
  for (const Case& c : cases) {
    logging::UserWarningCollector warned;
    const LagsAggregatesTransformer t(c.p);
    EXPECT_EQ(t.agg(), c.agg);
    EXPECT_EQ(t.lag_sizes(), c.sizes);
    EXPECT_EQ(t.tgc(), c.tgc);
    EXPECT_EQ(warned.texts(), c.warnings);
    // The inner transformer computes each lag size once, however often it was given. std::unique
    // removes only neighbours, which is enough because the wanted sizes are ascending.
    std::vector<std::int64_t> inner = c.sizes;
    inner.erase(std::unique(inner.begin(), inner.end()), inner.end());
    EXPECT_EQ(t.lags_transformer().lag_sizes(), inner);
  }
}

TEST_F(TransformersTest, AggregatesNamesAndDescriptions) {
  struct Case {
    std::vector<std::string> tgc;
    std::string lag_feature;
    std::vector<std::int64_t> sizes;
    std::string agg;
    std::string name, desc;
  };
  // The time column is left out of the group part, and the other columns are sorted and listed
  // once: store given twice appears once, and Zone precedes dept because capitals sort first.
  // Target lags take another prefix and name no feature. Without group columns the group part and
  // its dot vanish, while the description keeps an empty list.
  const Case cases[] = {
      {{"date", "store", "dept"},
       "sales",
       {1, 7, 14},
       "mean",
       "LagsMean:dept:store.sales.1:7:14",
       "Mean of lags [1, 7, 14] of feature sales grouped by ['dept', 'store']"},
      {{"date", "store", "dept", "store"},
       "__TARGET__",
       {1, 7, 14},
       "std",
       "TargetLagsStd:dept:store.1:7:14",
       "Std of target lags [1, 7, 14] grouped by ['dept', 'store']"},
      {{"date"},
       "sales",
       {1, 7, 14},
       "kurtosis",
       "LagsKurtosis:sales.1:7:14",
       "Kurtosis of lags [1, 7, 14] of feature sales grouped by []"},
      {{"date"},
       "__TARGET__",
       {1, 7, 14},
       "sum",
       "TargetLagsSum:1:7:14",
       "Sum of target lags [1, 7, 14] grouped by []"},
      {{"date"}, "sales", {3}, "mean", "LagsMean:sales.3", "Mean of lags [3] of feature sales grouped by []"},
      {{"date", "dept", "Zone"},
       "sales",
       {1},
       "max",
       "LagsMax:Zone:dept.sales.1",
       "Max of lags [1] of feature sales grouped by ['Zone', 'dept']"},
  };
  for (const Case& c : cases) {
    LagsAggregatesTransformer t({.time_column = "date",
                                 .tgc = c.tgc,
                                 .pred_gap = 0,
                                 .lag_sizes = c.sizes,
                                 .lag_feature = c.lag_feature,
                                 .aggregates = {c.agg}});
    EXPECT_EQ(t.feature_names(), std::vector<std::string>{c.name});
    EXPECT_EQ(t.output_feature_names(), std::vector<std::string>{c.name});
    EXPECT_EQ(t.feature_desc(), std::vector<std::string>{c.desc});
    // The lookup gives a pointer that is null for an unknown name, so this has to stop the test
    // before the dereference.
    ASSERT_NE(t.full_feature_desc().find(c.name), nullptr);
    EXPECT_EQ(*t.full_feature_desc().find(c.name), c.desc);
  }
}

TEST_F(TransformersTest, AggregatesOfTheScoredRowsOnBothPoolKinds) {
  const LagRows lags = scored_lags();
  // One worker, fewer workers than the eight aggregates, and more workers than aggregates have to
  // give the same columns in the same order. The comparison is exact, so the transform must
  // produce the very doubles that reduce gives on the known lags.
  for (std::int64_t n_jobs : {1, 4, 32}) {
    AggP p = agg_sales_params();
    p.n_jobs = n_jobs;
    LagsAggregatesTransformer t(p);
    t.fit(sales_history());
    const Frame out = t.transform(scored_rows());
    // Stops here on a wrong set of columns, since the loop below indexes the names by position.
    ASSERT_EQ(out.names(), t.feature_names()) << n_jobs;
    for (std::size_t a = 0; a < kAll.size(); ++a)
      EXPECT_EQ(reals_of(out, out.names()[a]), find_lag_aggregate(kAll[a])->reduce(lags))
          << kAll[a] << " " << n_jobs;
  }
  // The marker row: min -1, mean 5/3, median 2 (B's lags 10, -1, 6 here).
  LagsAggregatesTransformer t(agg_sales_params({"min", "mean", "median", "std", "skew", "kurtosis"}));
  t.fit(sales_history());
  const Frame out = t.transform(scored_rows());
  // The marker takes part as a number: store B's 10, -1, 6 has minimum -1, mean 15 / 3 = 5 and
  // median 6. Store C has nothing but markers, so its minimum and median are -1.
  EXPECT_EQ(reals_of(out, out.names()[0]), (std::vector<double>{6, -1, -1}));
  EXPECT_NEAR(reals_of(out, out.names()[1])[1], 5.0, 1e-12);
  EXPECT_EQ(reals_of(out, out.names()[2]), (std::vector<double>{8, 6, -1}));
  // The unseen store's constant row: std 0, skew 0, kurtosis -3.
  EXPECT_EQ(reals_of(out, out.names()[3])[2], 0.0);
  EXPECT_EQ(reals_of(out, out.names()[4])[2], 0.0);
  EXPECT_EQ(reals_of(out, out.names()[5])[2], -3.0);
}

TEST_F(TransformersTest, AggregatesDropOutputsAndRefuseBadUse) {
  AggP p = agg_sales_params({"mean", "std"});
  // The number before the underscore takes no part in the match: the mean is the first feature
  // here, yet 12 finds it. A name that fits no feature is passed over without an error.
  p.output_features_to_drop = {"12_LagsMean:store.sales.1:2:3", "3_NoSuchFeature"};
  LagsAggregatesTransformer t(p);
  // Construction alone is not enough to transform, and the error text names LagsTransformer rather
  // than the class called.
  EXPECT_EQ(error_of<Exception>([&] { t.transform(scored_rows()); }),
            "This LagsTransformer instance is not fitted yet.");
  t.fit(sales_history());
  const Frame out = t.transform(scored_rows(), std::nullopt, {{core::Value("ignored"), core::Value(1)}});
  EXPECT_EQ(out.names(), std::vector<std::string>{"LagsStd:store.sales.1:2:3"});
  // The two name lists agree even with a drop in force, so the names of the returned frame are
  // what tells which columns came out.
  EXPECT_EQ(t.output_feature_names(), t.feature_names());
  // Every column dropped: the rows stay, without columns.
  AggP gone = agg_sales_params({"mean"});
  gone.output_features_to_drop = {"12_LagsMean:store.sales.1:2:3"};
  LagsAggregatesTransformer g(gone);
  g.fit(sales_history());
  const Frame rows_only = g.transform(scored_rows());
  EXPECT_EQ(rows_only.ncols(), 0u);
  EXPECT_EQ(rows_only.nrows(), 3u);

  // After the mfr cut the training rows are refused; later rows are not.
  LagsAggregatesTransformer m(agg_sales_params());
  // The call that trains still returns all five training rows; the cut shows only in later calls.
  // The parameters do not set mfr, so this also pins its default.
  const Frame first = m.fit_transform(sales_history());
  EXPECT_EQ(first.nrows(), 5u);
  EXPECT_EQ(
      error_of<ValueError>([&] { m.transform(sales_history()); }),
      "Train cannot be transformed any longer, because LagsTransformer has been fitted with memory footprint "
      "reduction (mfr).");
  EXPECT_EQ(m.transform(scored_rows()).nrows(), 3u);

  AggP bad = agg_sales_params();
  // Neither the constructor nor fit refuses zero workers; the error comes with the transform. Its
  // wording is left open, only that there is one.
  bad.n_jobs = 0;
  LagsAggregatesTransformer z(bad);
  z.fit(sales_history());
  EXPECT_NE(error_of<ValueError>([&] { z.transform(scored_rows()); }), "");
  // No aggregate: nothing to join, or, with workers asked for, a pool of none.
  for (const std::int64_t jobs : {1, 2}) {
    AggP none = agg_sales_params({});
    none.n_jobs = jobs;
    LagsAggregatesTransformer e(none);
    e.fit(sales_history());
    // The empty list passes construction and fit, so this is the first call to fail, and the
    // number of workers decides which message appears.
    EXPECT_EQ(error_of<ValueError>([&] { e.transform(scored_rows()); }),
              jobs == 1 ? "No objects to concatenate" : "max_workers must be greater than 0");
  }
}

TEST_F(TransformersTest, AggregatesExportMatchesTheTransform) {
  // The second list asks for std by itself, so the pipeline has to work out what std needs without
  // a mean among the outputs.
  for (const auto& aggregates : {kAll, std::vector<std::string>{"std"}}) {
    AggP p = agg_sales_params(aggregates);
    // The training rows are transformed again below, which the mfr cut would refuse, so it stays
    // off.
    p.mfr = false;
    LagsAggregatesTransformer t(p);
    t.fit(sales_history());
    for (const Frame& rows : {scored_rows(), sales_history()}) {
      // The rows cover both ends: at time 4 the lags reach into the history, while the training
      // rows at time 1 have no earlier row and get only markers.
      const Frame want = t.transform(rows);
      EXPECT_TRUE(vexo::check_export(t, rows, want));
    }
  }
  // One lag size: std 0, skew 0 and kurtosis -3 in the pipeline too; a
  // dropped feature leaves the returned frame.
  AggP one = agg_sales_params();
  one.lag_sizes = {1};
  // Skew is fifth in the table, yet the prefix 0 works, because the drop goes by name.
  one.output_features_to_drop = {"0_LagsSkew:store.sales.1"};
  LagsAggregatesTransformer t(one);
  t.fit(sales_history());
  const Frame want = t.transform(scored_rows());
  // Eight aggregates less the dropped skew.
  EXPECT_EQ(want.ncols(), 7u);
  EXPECT_TRUE(vexo::check_export(t, scored_rows(), want));
}

TEST_F(TransformersTest, AggregatesWeighARepeatedLagSizeAsOftenAsGiven) {
  // Sizes 1, 1, 3: the lag-1 column counts twice in every aggregate, in
  // process and in the pipeline; the names list the size twice.
  const LagRows three = scored_lags();
  // Builds the wanted matrix by hand, in the ascending order the sizes take: lag 1, lag 1, lag 3.
  // Store A's row becomes 10, 10, 6 with mean 26 / 3 and median 10, where counting lag 1 once
  // would give 8 for both.
  LagRows lags(three.rows(), 3);
  lags.col(0) = three.col(0);
  lags.col(1) = three.col(0);
  lags.col(2) = three.col(2);
  AggP p = agg_sales_params({"mean", "median", "std"});
  // Given out of order on purpose of the name check below, which expects 1:1:3.
  p.lag_sizes = {3, 1, 1};
  p.mfr = false;
  LagsAggregatesTransformer t(p);
  EXPECT_EQ(t.feature_names()[0], "LagsMean:store.sales.1:1:3");
  t.fit(sales_history());
  const Frame out = t.transform(scored_rows());
  for (std::size_t a = 0; a < 3; ++a)
    EXPECT_EQ(reals_of(out, out.names()[a]), find_lag_aggregate(p.aggregates[a])->reduce(lags)) << a;
  EXPECT_TRUE(vexo::check_export(t, scored_rows(), out));
}

TEST_F(TransformersTest, AggregatesReloadAndUpdateTheirHistory) {
  auto t = std::make_shared<LagsAggregatesTransformer>(agg_sales_params());
  t->fit(sales_history());
  // The reloaded copy must carry the fitted history as well as the settings, since it transforms
  // below without another fit.
  const auto back = round_trip(t);
  EXPECT_EQ(back->agg(), t->agg());
  EXPECT_EQ(back->tgc(), t->tgc());
  EXPECT_EQ(reals_of(back->transform(scored_rows()), "LagsSum:store.sales.1:2:3"),
            reals_of(t->transform(scored_rows()), "LagsSum:store.sales.1:2:3"));

  // Time 4 becomes known: the rows of time 5 see it as their first lag.
  const Frame more{{"t", ints({4, 4})}, {"store", texts({"A", "B"})}, {"sales", reals({12, 14})}};
  // The lag feature is a column of the frame, so no separate target is passed.
  t->update_history(more, std::nullopt);
  const Frame next{{"t", ints({5, 5})}, {"store", texts({"A", "B"})}};
  // At time 5 store A has lags 12, 10, 8 and store B has 14, 10 and the marker for its absent time
  // 2, so the maxima are 12 and 14.
  EXPECT_EQ(reals_of(t->transform(next), "LagsMax:store.sales.1:2:3"), (std::vector<double>{12, 14}));
  // Storing again after the update shows that the added rows are saved too, not just those seen by
  // fit.
  EXPECT_EQ(reals_of(round_trip(t)->transform(next), "LagsMax:store.sales.1:2:3"),
            (std::vector<double>{12, 14}));
}

}  // namespace
}  // namespace vennelcore::transformers
