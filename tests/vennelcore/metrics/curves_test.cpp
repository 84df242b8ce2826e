/*
 * Checks the metric curve builders against small inputs worked out by hand: ROC thresholds and
 * tables, confusion matrices, gains and lift, binned means and sampled actual-versus-predicted
 * pairs. It also covers the records built from those tables and the averaging of tables and
 * matrices across folds. Most tests follow one path, from arrays made by vec and mat through a
 * get_ function to named columns of a CurveTable, and then on to a make_ function. Sampling
 * depends on process-wide settings, so tests that rely on the sample size set it before they call
 * the sampler.
 */
#include <gtest/gtest.h>

#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/auc.h"
#include "vennelcore/metrics/average.h"
#include "vennelcore/metrics/confusion.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/metrics_test_util.h"
#include "vennelcore/metrics/roc_curve.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {
namespace {

namespace curves_test {

using namespace testing;
using framekit::DType;

class Curves : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this member lives exactly as long as one
  // test body. Many checks compare doubles with EXPECT_EQ, so the results must not pass through a
  // narrower float type.
  ScopedDtypeGlobal f64{DType::float64};
};

// Data is held by column: data[c] is the whole column named cols[c]. The row labels 0, 1, 2... are
// counted from the first column alone, so a test can later shorten another column to get a ragged
// table.
CurveTable table(std::vector<std::string> cols, std::vector<std::vector<double>> data) {
  CurveTable t;
  t.columns = std::move(cols);
  t.data = std::move(data);
  for (size_t i = 0; i < (t.data.empty() ? 0 : t.data[0].size()); ++i)
    t.index.emplace_back(static_cast<std::int64_t>(i));
  return t;
}

TEST_F(Curves, RocThresholds) {
  const std::vector<double> dflt{0, 0.5, 1};
  // The fallback grid 0, 0.5, 1 is expected for empty input, for two distinct values and for three
  // distinct values.
  EXPECT_EQ(get_roc_thresholds(vec({})), dflt);
  EXPECT_EQ(get_roc_thresholds(vec({0, 1, 1, 0}), 5), dflt);
  EXPECT_EQ(get_roc_thresholds(vec({0.1, 0.2, 0.3})), dflt);
  // With four distinct values the lowest and highest are dropped, so 0.1, 0.2, 0.3, 0.4 leaves 0.2
  // and 0.3. Input order does not matter.
  EXPECT_EQ(get_roc_thresholds(vec({0.4, 0.1, 0.2, 0.3})), (std::vector<double>{0.2, 0.3}));
  EXPECT_EQ(get_roc_thresholds(vec({0.1, 0.2, 0.3}), 3), dflt);
  EXPECT_EQ(get_roc_thresholds(vec({0.1, 0.2, 0.3, 0.4}), 2), dflt);
  // Each NaN prediction is a distinct value of its own, before the numbers;
  // NaN takes no part in the quantile edges, and heads an even grid.
  const NdArray with_nan = vec({kNaN, kNaN, 0.1, 0.2, 0.3, 0.4});
  // The six distinct entries sort as NaN, NaN, 0.1, 0.2, 0.3, 0.4. Dropping both ends leaves one
  // NaN and 0.1 to 0.3.
  const auto tn = get_roc_thresholds(with_nan);
  ASSERT_EQ(tn.size(), 4u);
  EXPECT_TRUE(std::isnan(tn[0]));
  EXPECT_EQ((std::vector<double>(tn.begin() + 1, tn.end())), (std::vector<double>{0.1, 0.2, 0.3}));
  const auto tq = get_roc_thresholds(with_nan, 5);
  ASSERT_EQ(tq.size(), 4u);
  // Six distinct entries exceed the limit of 5, so quantiles are used. Over 0.1 to 0.4 the points
  // at 1/5, 2/5, 3/5 and 4/5 are 0.1 + 0.3 x 0.2 = 0.16, then 0.22, 0.28 and 0.34, one fewer than
  // the limit.
  for (size_t i = 0; i < tq.size(); ++i) EXPECT_NEAR(tq[i], 0.16 + 0.06 * static_cast<double>(i), 1e-12);
  for (double x : get_roc_thresholds(with_nan, 4, false)) EXPECT_TRUE(std::isnan(x));
  EXPECT_EQ(get_roc_thresholds(vec({kNaN, kNaN, kNaN}), 2), dflt);
  // NaN thresholds select no row of the table.
  const auto nan_roc = get_roc_curve(vec({0, 1, 0, 1, 1, 0}), with_nan);
  for (double p : nan_roc.table.col("p")) EXPECT_FALSE(std::isnan(p));
  std::vector<double> many(200);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i) / 199.0;
  EXPECT_EQ(get_roc_thresholds(vec(many), 20).size(), 19u);
  const auto t21 = get_roc_thresholds(vec(many), 21);
  EXPECT_EQ(t21.size(), 20u);
  EXPECT_EQ(t21.front(), 0.0);
  EXPECT_EQ(t21.back(), 1.0);
  // With the last argument false the result has exactly m entries, while the default mode above
  // gives 19 for 20 and 20 for 21.
  for (std::int64_t m : {5, 16, 17, 40}) EXPECT_EQ(get_roc_thresholds(vec(many), m, false).size(), size_t(m));
  const auto g17 = get_roc_thresholds(vec(many), 17, false);
  // The even grid may repeat a value: here the lowest prediction fills the first two places.
  EXPECT_EQ(g17[0], 0.0);
  EXPECT_EQ(g17[1], 0.0);
  EXPECT_THROW(get_roc_thresholds(vec(many), 1), AssertionError);
  // A matrix is treated as one pool of values. The repeated 0.3 counts once, so the distinct
  // values 0.1, 0.2, 0.3, 0.4, 0.7 lose their two ends.
  EXPECT_EQ(get_roc_thresholds(mat({0.1, 0.2, 0.7, 0.3, 0.3, 0.4}, 3)), (std::vector<double>{0.2, 0.3, 0.4}));
}

TEST_F(Curves, RocTableCountsBelongToTheirThreshold) {
  const NdArray a = vec({0, 0, 1, 1, 0, 1}), p = vec({0.1, 0.4, 0.35, 0.8, 0.6, 0.9});
  // The thresholds are unsorted and hold a duplicate on purpose: the table must keep the caller's
  // order and repeats, with each row's counts matching its own threshold.
  const std::vector<double> t{0.5, 0.2, 0.5};
  const RocCurve roc = get_roc_curve(a, p, nullptr, nullptr, std::nullopt, &t);
  const CurveTable& r = roc.table;
  EXPECT_EQ(r.columns, (std::vector<std::string>{"p", "tp", "fp", "tn", "fn", "tpr", "fpr", "f1", "mcc",
                                                 "accuracy", "precision", "recall"}));
  ASSERT_EQ(r.rows(), 3u);
  EXPECT_EQ(r.col("p"), t);
  // 0.5: predicted positive 0.6, 0.8, 0.9 -> tp 2, fp 1.
  EXPECT_EQ(r.col("tp")[0], 2.0);
  EXPECT_EQ(r.col("fp")[0], 1.0);
  // At 0.2 all predictions but 0.1 are positive: 0.35, 0.8 and 0.9 are true hits, 0.4 and 0.6 are
  // false ones.
  EXPECT_EQ(r.col("tp")[1], 3.0);
  EXPECT_EQ(r.col("fp")[1], 2.0);
  EXPECT_DOUBLE_EQ(roc.auc, def_auc(a, p));
  EXPECT_DOUBLE_EQ(roc.aucpr, def_aucpr(a, p));
  // Chosen thresholds ascend and every row's counts are its own.
  const RocCurve own = get_roc_curve(a, p);
  const auto& pp = own.table.col("p");
  EXPECT_TRUE(std::is_sorted(pp.begin(), pp.end()));
  for (size_t i = 0; i < own.table.rows(); ++i) {
    double tp = 0;
    // Recounts by brute force. The comparison is >=, so a prediction equal to the threshold counts
    // as positive.
    for (size_t j = 0; j < 6; ++j) tp += (p.get(j) >= pp[i] && a.get(j) == 1) ? 1 : 0;
    EXPECT_EQ(own.table.col("tp")[i], tp) << pp[i];
  }
  // Nothing predicted positive: undefined precision, row removed, label gap.
  const std::vector<double> t2{0.95, 0.5};
  const RocCurve gap = get_roc_curve(a, p, nullptr, nullptr, std::nullopt, &t2);
  ASSERT_EQ(gap.table.rows(), 1u);
  // The surviving row keeps label 1, its position in t2, so labels must not be used as row offsets
  // once rows have been removed.
  EXPECT_EQ(std::get<std::int64_t>(gap.table.index[0]), 1);
  // Recall is 0 only where it is 0/0: positives weighing 1 and -1 leave
  // tp + fn = 0 with tp = 1 at 0.5, an infinite recall.
  const NdArray wneg = vec({1, -1, 1});
  const std::vector<double> t3{0.5, 0.05};
  // At 0.5 the missed positive 0.1 carries weight -1, so fn = -1 cancels tp = 1. At 0.05 both
  // positives are predicted, tp and fn are both 0, and recall is 0/0; that row stays in the table.
  const RocCurve inf = get_roc_curve(vec({1, 1, 0}), vec({0.9, 0.1, 0.6}), &wneg, nullptr, std::nullopt, &t3);
  ASSERT_EQ(inf.table.rows(), 2u);
  EXPECT_EQ(inf.table.col("recall")[0], kInf);
}

TEST_F(Curves, RocCurveChecksAndOneRow) {
  // An explicit threshold list needs more than one entry, just as max_thresholds must be at least
  // 2.
  const std::vector<double> one{0.5};
  EXPECT_THROW(get_roc_curve(vec({0, 1}), vec({0.1, 0.9}), nullptr, nullptr, std::nullopt, &one),
               AssertionError);
  try {
    get_roc_curve(vec({0, 1}), vec({0.1, 0.9}), nullptr, nullptr, 1);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "max_thresholds must be >= 2, but is 1");
  }
  // A single row cannot rank anything, so the table is empty and the areas take the neutral values
  // 0.5 and 0.
  const RocCurve r = get_roc_curve(vec({1}), vec({0.3}));
  EXPECT_TRUE(r.table.empty());
  EXPECT_EQ(r.auc, 0.5);
  EXPECT_EQ(r.aucpr, 0.0);
  // No rows at all is no curve: an error, not an empty table with AUC 0.5.
  EXPECT_THROW((void)get_roc_curve(vec({}), vec({})), ValueError);
  try {
    // The 4 x 2 predictions flatten to 8 entries against 4 actuals. The message must show both
    // shapes followed by the class-count text.
    get_roc_curve(vec({0, 1, 0, 1}), mat({0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6}, 2));
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "pred: (8,) vs actual: (4,) - " + std::string(kNumClasses));
  }
  const NdArray l3 = vec({0, 1, 2});
  // Three labels against four prediction columns: the label list must match the matrix width.
  EXPECT_THROW(get_roc_curve(vec({0, 1}), mat({0.1, 0.2, 0.3, 0.4, 0.4, 0.3, 0.2, 0.1}, 4), nullptr, &l3),
               AssertionError);
  const NdArray w = vec({3, 6});
  const FlatEntries f = flatten_one_vs_rest(vec({0, 2}), mat({0.6, 0.3, 0.1, 0.1, 0.2, 0.7}, 3), &w, &l3);
  // Flattening shares a row's weight among its classes: 3 over three columns gives 1 per cell, 6
  // gives 2. The gains curve differs, as it gives each cell the full row weight.
  EXPECT_EQ(f.weights, (std::vector<double>{1, 1, 1, 2, 2, 2}));
  // Each row turns into one 0/1 entry per class, with the 1 in the column of its actual label:
  // first for label 0, third for label 2.
  EXPECT_EQ(f.actual, (std::vector<double>{1, 0, 0, 0, 0, 1}));
}

TEST_F(Curves, ConfusionMatrixAtThreshold) {
  const NdArray l2 = vec({0, 1});
  // Rows of the matrix are actual classes and columns are predicted ones. Of the three zeros, 0.2
  // and 0.4 stay F and 0.6 becomes T, giving {2, 1}. The 0.5 of the fourth row already counts as
  // T, giving {0, 2}.
  auto [cm, st] = get_confusion_matrix(vec({0, 0, 0, 1, 1}), vec({0.2, 0.6, 0.4, 0.5, 0.9}), nullptr, &l2);
  EXPECT_EQ(cm.labels, (std::vector<std::string>{"F", "T"}));
  EXPECT_EQ(cm.matrix, (std::vector<std::vector<double>>{{2, 1}, {0, 2}}));
  EXPECT_EQ(cm.row_counts, (std::vector<double>{3, 2}));
  EXPECT_EQ(cm.col_counts, (std::vector<double>{2, 3}));
  // Misses are the row count minus the diagonal: 3 - 2 = 1 and 2 - 2 = 0.
  EXPECT_EQ(cm.miss_counts, (std::vector<double>{1, 0}));
  EXPECT_TRUE(cm.integral);
  EXPECT_FALSE(st.has_value());
  // One row yields an empty matrix rather than a matrix with one cell filled.
  EXPECT_TRUE(get_confusion_matrix(vec({1}), vec({0.3})).first.empty());
  // A fold with one class: predictions still decide by the threshold.
  auto one = get_confusion_matrix(vec({1, 1, 1}), vec({0.2, 0.6, 0.9}), nullptr, &l2).first;
  EXPECT_EQ(one.matrix, (std::vector<std::vector<double>>{{0, 0}, {1, 2}}));
  // Without labels a two-class problem keeps the 2 x 2 layout of the codes
  // 0 and 1 whatever classes the fold holds.
  struct TwoClass {
    NdArray actual;
    std::vector<std::vector<double>> matrix;
  } two_class[] = {
      {.actual = vec({1, 1, 1}), .matrix = {{0, 0}, {1, 2}}},
      {.actual = vec({0, 0, 0}), .matrix = {{1, 2}, {0, 0}}},
      {.actual = vec({0, 1, 1}), .matrix = {{1, 0}, {0, 2}}},
      {.actual = vec({3, 7, 7}), .matrix = {{1, 0}, {0, 2}}},
      {.actual = vec({3, 3, 3}), .matrix = {{1, 2}, {0, 0}}},  // a lone other value: code 0
  };
  for (const TwoClass& c : two_class) {
    // No labels and no names are passed, so layout and the names F and T must come from the
    // two-class rule alone. The final true asks for the second result, the table that holds the
    // threshold.
    auto [m, st] = get_confusion_matrix(c.actual, vec({0.2, 0.6, 0.9}), nullptr, nullptr, nullptr, 0.5, true);
    EXPECT_EQ(m.labels, (std::vector<std::string>{"F", "T"}));
    EXPECT_EQ(m.matrix, c.matrix);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->columns.size(), 2u);
  }
  // Three classes by arg-max, a class never seen keeps zeros.
  const NdArray l4 = vec({0, 1, 2, 3});
  const std::vector<std::string> names{"a", "b", "c", "d"};
  // The third row ties at 0.3 between the first two classes, and the first one wins, so actual
  // class 2 is counted under "a". The second row goes to class 2 with 0.7.
  auto [m3, s3] = get_confusion_matrix(vec({0, 1, 2}),
                                       mat({0.5, 0.2, 0.2, 0.1, 0.1, 0.1, 0.7, 0.1, 0.3, 0.3, 0.2, 0.2}, 4),
                                       nullptr, &l4, &names, 0.5, true);
  EXPECT_EQ(m3.labels, names);
  EXPECT_EQ(m3.matrix[2], (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(m3.row_counts[3], 0.0);
  ASSERT_TRUE(s3.has_value());
  EXPECT_TRUE(s3->argmax_row);
  EXPECT_EQ(s3->columns, names);
  // With several classes the table starts with a row labelled kThresholdRow, and argmax_row marks
  // its presence. The averaging code relies on this label and flag.
  EXPECT_EQ(std::get<std::string>(s3->index[0]), kThresholdRow);
  const std::vector<std::string> bad{"a"};
  try {
    // One name for two labels is refused, and the message gives the two lengths.
    get_confusion_matrix(vec({0, 1}), vec({0.2, 0.7}), nullptr, &l2, &bad);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "2 vs 1");
  }
  const NdArray w = vec({0.5, 1.5, 1, 1, 1});
  auto [wc, ws] =
      get_confusion_matrix(vec({0, 0, 0, 1, 1}), vec({0.2, 0.6, 0.4, 0.5, 0.9}), &w, &l2, nullptr, 0.5, true);
  // The actual 0 predicted at 0.6 weighs 1.5, so the cell holds 1.5 instead of a count. Such sums
  // are not whole numbers, hence integral is false.
  EXPECT_EQ(wc.matrix[0][1], 1.5);
  EXPECT_FALSE(wc.integral);
  // With weights the threshold table is left out even though it was asked for; the same call
  // without weights further down returns it.
  EXPECT_FALSE(ws.has_value());
  // Sums of integer weights are whole numbers.
  const NdArray wi = vec({1, 2, 1, 1, 1}).astype(DType::int64);
  const ConfusionMatrixData ci =
      get_confusion_matrix(vec({0, 0, 0, 1, 1}), vec({0.2, 0.6, 0.4, 0.5, 0.9}), &wi, &l2).first;
  EXPECT_EQ(ci.matrix[0][1], 2.0);
  EXPECT_TRUE(ci.integral);
  auto [sc, ss] = get_confusion_matrix(vec({0, 0, 0, 1, 1}), vec({0.2, 0.6, 0.4, 0.5, 0.9}), nullptr, &l2,
                                       nullptr, 0.5, true);
  ASSERT_TRUE(ss.has_value());
  // Two classes need no arg-max row: the first row of column "1" holds the threshold 0.5 itself.
  EXPECT_FALSE(ss->argmax_row);
  EXPECT_EQ(ss->col("1")[0], 0.5);
}

TEST_F(Curves, RocRecord) {
  const CurveTable empty;
  // An empty table overrides the areas passed in: 0.9 and 0.8 become 0.5 and 0, with the two
  // thresholds 1 and 0.
  const RocData fb = make_roc(empty, 0.9, 0.8, std::nullopt);
  EXPECT_EQ(fb.auc, 0.5);
  EXPECT_EQ(fb.aucpr, 0.0);
  EXPECT_EQ(fb.thresholds, (std::vector<double>{1, 0}));
  ASSERT_EQ(fb.threshold_cms.size(), 2u);
  // Threshold 1 predicts nothing positive, so one positive and one negative both land in the
  // second row. Threshold 0 is the reverse.
  EXPECT_EQ(fb.threshold_cms[0].matrix, (std::vector<std::vector<double>>{{0, 0}, {1, 1}}));
  EXPECT_EQ(fb.threshold_cms[1].miss_counts, (std::vector<double>{1, 0}));
  const CurveTable two = table({"p", "tp", "fp", "tn", "fn"}, {{0.1, 0.2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
  // Two rows still count as too short, so the fallback 0.5 replaces the 0.9; the three-row table
  // below keeps it.
  EXPECT_EQ(make_roc(two, 0.9, 0.8, std::nullopt).auc, 0.5);
  // Columns are shuffled and an unrelated "x" is added, so the record must find its inputs by name
  // and not by position.
  const CurveTable three = table({"fn", "p", "tp", "fp", "tn", "x"},
                                 {{3, 1, 0}, {0.9, 0.5, 0.1}, {5, 2.5, 1}, {2, 0, 0}, {10, 1, 1}, {7, 7, 7}});
  ConfusionMatrixData arg;
  arg.labels = {"F", "T"};
  const RocData r = make_roc(three, 0.9, 0.8, arg);
  EXPECT_EQ(r.auc, 0.9);
  EXPECT_EQ(r.thresholds, (std::vector<double>{0.9, 0.5, 0.1}));
  const ConfusionMatrixData& c0 = r.threshold_cms[0];
  EXPECT_EQ(c0.labels, (std::vector<std::string>{"T", "F"}));
  // The layout here is {{tp, fp}, {fn, tn}} with T first: rows are predicted classes, unlike the
  // matrix of get_confusion_matrix, whose rows are actual ones. So 5 + 2 = 7 is a row count and 5
  // + 3 = 8 a column count.
  EXPECT_EQ(c0.matrix, (std::vector<std::vector<double>>{{5, 2}, {3, 10}}));
  EXPECT_EQ(c0.row_counts, (std::vector<double>{7, 13}));
  EXPECT_EQ(c0.col_counts, (std::vector<double>{8, 12}));
  EXPECT_EQ(c0.miss_counts, (std::vector<double>{2, 3}));
  // Weighted counts can be fractional and must not be rounded.
  EXPECT_EQ(r.threshold_cms[1].matrix[0][0], 2.5);
  ASSERT_TRUE(r.argmax_cm.has_value());
  EXPECT_EQ(r.argmax_cm->labels, arg.labels);
  // A column short of the row count is refused, never read past its end.
  CurveTable ragged = three;
  ragged.col("tp").pop_back();
  EXPECT_THROW(make_roc(ragged, 0.9, 0.8, arg), ValueError);
  // A short table still needs its counts; "p" is read only for a record.
  EXPECT_THROW(make_roc(table({"p", "tp", "fp", "tn"}, {{0.1, 0.2}, {1, 1}, {1, 1}, {1, 1}}), 0.9, 0.8, arg),
               KeyError);
  EXPECT_EQ(make_roc(table({"tp", "fp", "tn", "fn"}, {{1}, {1}, {1}, {1}}), 0.9, 0.8, arg).auc, 0.5);
}

TEST_F(Curves, ActualVersusPredictedSample) {
  // Limits the sample to 3 pairs. The setting stays in force until the next call replaces it.
  use_metric_settings(0.0, 3);
  std::vector<double> a(10), p(10);
  for (size_t i = 0; i < 10; ++i) {
    a[i] = static_cast<double>(i);
    // Each prediction is its row number plus 100, so a pair drawn from two different rows would
    // show at once.
    p[i] = 100.0 + static_cast<double>(i);
  }
  core::process_rng().seed(5);
  // The sampler must draw from its own generator: the state of the process-wide one has to be the
  // same before and after.
  const auto before = core::process_rng().snapshot();
  const CurveTable t = get_act_vs_pred_curve(vec(a), vec(p), 42);
  EXPECT_EQ(core::process_rng().snapshot(), before);
  core::RandomState rs(42);
  // The sample must equal a RandomState(42) draw of 3 from 10 without replacement, order included,
  // so any change of generator or of call order breaks this test.
  const auto idx = rs.choice(10, 3, false);
  ASSERT_EQ(t.rows(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.col("actual")[i], static_cast<double>(idx[i]));
    EXPECT_EQ(t.col("predicted")[i], 100.0 + static_cast<double>(idx[i]));
  }
  EXPECT_EQ(get_act_vs_pred_curve(vec(a), vec(p), 42).col("actual"), t.col("actual"));
  // A limit of 0 switches the sample off and gives an empty table.
  use_metric_settings(0.0, 0);
  EXPECT_TRUE(get_act_vs_pred_curve(vec(a), vec(p), 1).empty());
  const ActVsPredData d = make_act_vs_pred(t);
  EXPECT_EQ(d.actual, t.col("actual"));
  EXPECT_EQ(d.predicted, t.col("predicted"));
}

TEST_F(Curves, GainsAndLift) {
  std::vector<double> a(100, 0.0), p(100);
  for (size_t i = 0; i < 100; ++i) {
    p[i] = 1.0 - static_cast<double>(i) / 100.0;
    // The ten positives hold the ten highest scores, a perfect ranking, so each expected value can
    // be counted by hand.
    if (i < 10) a[i] = 1;
  }
  const CurveTable g = get_cumulative_gains_and_lift(vec(a), vec(p));
  ASSERT_EQ(g.rows(), 16u);
  EXPECT_EQ(g.columns, (std::vector<std::string>{"quantile", "weighted_wrong", "gain", "lift", "cum_right",
                                                 "cum_wrong"}));
  // The first bin holds one row, a positive: gain 1/10 = 0.1, and over quantile 0.01 a lift of 10.
  // The seventh entry covers 15 rows, 10 right and 5 wrong.
  const std::vector<double> gain{0.1, 0.2, 0.3, 0.4, 0.5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<double> cum_wrong{0, 0, 0, 0, 0, 0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(g.col("gain")[i], gain[i], 1e-12) << i;
    EXPECT_NEAR(g.col("cum_wrong")[i], cum_wrong[i], 1e-12) << i;
    EXPECT_NEAR(g.col("lift")[i], gain[i] / g.col("quantile")[i], 1e-12);
  }
  EXPECT_NEAR(g.col("lift")[0], 10.0, 1e-12);
  const NdArray w2 = NdArray::full(DType::float64, {100}, 2.0);
  const CurveTable g2 = get_cumulative_gains_and_lift(vec(a), vec(p), &w2);
  // Doubling all weights leaves shares alone but doubles totals: 10 positives x 2 = 20.
  EXPECT_EQ(g2.col("gain"), g.col("gain"));
  EXPECT_NEAR(g2.col("cum_right")[15], 20.0, 1e-12);
  // With the default edges 16 rows and even 99 rows are too few, while 100 rows fill all 16 lines.
  EXPECT_TRUE(get_cumulative_gains_and_lift(vec(std::vector<double>(a.begin(), a.begin() + 16)),
                                            vec(std::vector<double>(p.begin(), p.begin() + 16)))
                  .empty());
  EXPECT_TRUE(get_cumulative_gains_and_lift(vec(std::vector<double>(a.begin(), a.begin() + 99)),
                                            vec(std::vector<double>(p.begin(), p.begin() + 99)))
                  .empty());
  // A single edge bounds no bin.
  const std::vector<double> b1{0.5};
  EXPECT_THROW(get_cumulative_gains_and_lift(vec(a), vec(p), nullptr, nullptr, &b1), AssertionError);
  // Edges are checked where the rows are cut: too few rows come back empty
  // first; a repeated pair of edges is one bin that holds nothing.
  const std::vector<double> falling{0, 0.6, 0.5, 1}, repeated{0, 0.5, 0.5, 1}, pair{0.5, 0.5};
  EXPECT_TRUE(
      get_cumulative_gains_and_lift(vec({0, 1}), vec({0.1, 0.2}), nullptr, nullptr, &falling).empty());
  EXPECT_THROW(get_cumulative_gains_and_lift(vec(a), vec(p), nullptr, nullptr, &falling), ValueError);
  EXPECT_THROW(get_cumulative_gains_and_lift(vec(a), vec(p), nullptr, nullptr, &repeated), ValueError);
  EXPECT_TRUE(get_cumulative_gains_and_lift(vec(a), vec(p), nullptr, nullptr, &pair).empty());
  // Four rows of three classes against six rows of two: as many cells, but
  // not the same rows. Weights of the six prediction rows would pair cells
  // of different rows: refused as a class-count mismatch. Weights of the four
  // actual rows (or none) fail the weights' length check, without a message.
  const std::vector<double> halves{0, 0.5, 1};
  const NdArray w6 = vec({1, 1, 1, 1, 1, 1}), w4 = vec({1, 1, 1, 1});
  // Returns the assertion text, or "no failure" if nothing was thrown. Other exception types pass
  // through and fail the test.
  const auto message = [&](const NdArray* w) {
    try {
      get_cumulative_gains_and_lift(vec({0, 1, 2, 0}), mat(std::vector<double>(12, 0.5), 2), w, nullptr,
                                    &halves);
    } catch (const AssertionError& e) {
      return e.message();
    }
    return std::string("no failure");
  };
  EXPECT_EQ(message(&w6), std::string(kNumClasses));
  EXPECT_EQ(message(&w4), "");
  EXPECT_EQ(message(nullptr), "");
  const GainLiftData d = make_gains_and_lift(CurveTable{});
  // An empty table becomes the baseline of a model without skill: lift 1 at quantiles 0 and 1.
  EXPECT_EQ(d.quantiles, (std::vector<double>{0, 1}));
  EXPECT_EQ(d.lifts, (std::vector<double>{1, 1}));
  EXPECT_TRUE(d.integral);
  EXPECT_EQ(make_gains_and_lift(g).gains.size(), 16u);
}

TEST_F(Curves, GainsIgnoreRowsWithoutWeightAndCountEachClassCellAtFullWeight) {
  std::vector<double> a(100, 0.0), p(100), w(100, 1.0);
  for (size_t i = 0; i < 100; ++i) {
    p[i] = 1.0 - static_cast<double>(i) / 100.0;
    if (i < 10) a[i] = 1;
  }
  const CurveTable plain = get_cumulative_gains_and_lift(vec(a), vec(p));
  // Top-ranked rows of zero, negative or missing weight neither rank nor
  // take a share.
  for (const double x : {0.0, -1.0, kNaN}) {
    a.push_back(0);
    // A score of 5.0 lies above the real scores, which end at 1.0. If one of these rows still
    // ranked, it would take the first bin from a positive and the gains would shift.
    p.push_back(5.0);
    w.push_back(x);
  }
  const NdArray wv = vec(w);
  const CurveTable g = get_cumulative_gains_and_lift(vec(a), vec(p), &wv);
  ASSERT_EQ(g.rows(), 16u);
  EXPECT_EQ(g.col("gain"), plain.col("gain"));
  EXPECT_EQ(g.col("weighted_wrong"), plain.col("weighted_wrong"));
  EXPECT_EQ(g.col("cum_wrong"), plain.col("cum_wrong"));
  // Three classes: every (row, class) cell carries its row's whole weight.
  std::vector<double> a3(100), p3(300);
  for (size_t i = 0; i < 100; ++i) {
    a3[i] = static_cast<double>(i % 3);
    for (size_t j = 0; j < 3; ++j) p3[i * 3 + j] = static_cast<double>((i * 7 + j * 13) % 101) / 101.0;
  }
  const NdArray w3 = NdArray::full(DType::float64, {100}, 2.0);
  const CurveTable g3 = get_cumulative_gains_and_lift(vec(a3), mat(p3, 3), &w3);
  ASSERT_EQ(g3.rows(), 16u);
  // There are 300 cells and each row has exactly one right cell: 100 x 2 = 200 right and 200 x 2 =
  // 400 wrong.
  EXPECT_NEAR(g3.col("cum_right")[15], 200.0, 1e-9);
  EXPECT_NEAR(g3.col("cum_wrong")[15], 400.0, 1e-9);
}

TEST_F(Curves, BinnedResponseMeans) {
  std::vector<double> a(10), p(10);
  for (size_t i = 0; i < 10; ++i) {
    a[i] = static_cast<double>(i % 2);
    // Predictions fall as the row number rises, so the function has to sort before it cuts bins.
    p[i] = static_cast<double>(9 - i) / 10.0;
  }
  const CurveTable t3 = get_binned_response_means(vec(a), vec(p), 3);
  // The sizes follow from quantile edges over positions 0 to 9. Three bins cut at 3 and 6, edge
  // included on the left: 4, 3, 3. Four bins cut at 2.25, 4.5 and 6.75: 3, 2, 2, 3.
  EXPECT_EQ(t3.col("bin_size"), (std::vector<double>{4, 3, 3}));
  EXPECT_EQ(t3.col("bin"), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(t3.is_integral("bin") && t3.is_integral("bin_size"));
  EXPECT_FALSE(t3.is_integral("predicted") || t3.is_integral("bin_weight"));
  EXPECT_EQ(get_binned_response_means(vec(a), vec(p), 4).col("bin_size"), (std::vector<double>{3, 2, 2, 3}));
  const CurveTable t10 = get_binned_response_means(vec(a), vec(p), 10);
  EXPECT_TRUE(std::is_sorted(t10.col("predicted").begin(), t10.col("predicted").end()));
  // The bin count must lie between 1 and the number of rows, here 10.
  EXPECT_THROW(get_binned_response_means(vec(a), vec(p), 0), AssertionError);
  EXPECT_THROW(get_binned_response_means(vec(a), vec(p), 11), AssertionError);
  // Sorted by weighted prediction: 0.9 x 0.1 comes before 0.2 x 1.0.
  const NdArray w = vec({0.1, 1.0});
  const CurveTable tw = get_binned_response_means(vec({1, 0}), vec({0.9, 0.2}), 2, &w);
  EXPECT_DOUBLE_EQ(tw.col("predicted")[0], 0.09);
  EXPECT_DOUBLE_EQ(tw.col("predicted")[1], 0.2);
  EXPECT_DOUBLE_EQ(tw.col("actual")[0], 0.1);
  EXPECT_EQ(tw.col("bin_weight"), (std::vector<double>{0.1, 1.0}));
  // Means of the weighted values over the entry count, not the weight total.
  const NdArray w3 = vec({1, 3});
  const CurveTable one = get_binned_response_means(vec({1, 0}), vec({0.9, 0.2}), 1, &w3);
  // (1 x 1 + 0 x 3) / 2 = 0.5 and (0.9 x 1 + 0.2 x 3) / 2 = 0.75. Dividing by the weight total 4
  // would give 0.25 and 0.375.
  EXPECT_DOUBLE_EQ(one.col("actual")[0], 0.5);
  EXPECT_DOUBLE_EQ(one.col("predicted")[0], 0.75);
  EXPECT_DOUBLE_EQ(one.col("bin_weight")[0], 4.0);
  // A missing weight: the bin weighs its size times the mean present weight.
  const NdArray wnan = vec({1, kNaN, 3, 1});
  const CurveTable tn = get_binned_response_means(vec({1, 0, 1, 0}), vec({0.1, 0.2, 0.3, 0.4}), 1, &wnan);
  EXPECT_EQ(tn.col("bin_size"), (std::vector<double>{4}));
  // The present weights 1, 3 and 1 have mean 5/3, times 4 rows. The row without a weight still
  // counts in bin_size.
  EXPECT_DOUBLE_EQ(tn.col("bin_weight")[0], 4.0 * 5.0 / 3.0);
  // Two actuals against four prediction cells fail in both calls, but the final flag decides the
  // type: AssertionError by default, ValueError when it is false.
  EXPECT_THROW(get_binned_response_means(vec({0, 1}), mat({0.1, 0.9, 0.2, 0.8}, 2), 1), AssertionError);
  EXPECT_THROW(
      get_binned_response_means(vec({0, 1}), mat({0.1, 0.9, 0.2, 0.8}, 2), 1, nullptr, nullptr, false),
      ValueError);
}

TEST_F(Curves, EmptyInputGivesEmptyConfusionGainsAndActualVersusPredicted) {
  // The limit is above zero, so the empty sample must come from the empty input. Its columns are
  // still named.
  use_metric_settings(0.0, 10);
  const NdArray none = vec({});
  EXPECT_TRUE(get_confusion_matrix(none, none).first.empty());
  EXPECT_TRUE(get_cumulative_gains_and_lift(none, none).empty());
  const CurveTable avp = get_act_vs_pred_curve(none, none, 3);
  EXPECT_TRUE(avp.empty());
  EXPECT_EQ(avp.columns, (std::vector<std::string>{"actual", "predicted"}));
}

TEST_F(Curves, AveragingAcrossFolds) {
  EXPECT_TRUE(average_curves({}).empty());
  const CurveTable a = table({"x", "y"}, {{1, 3}, {2, 4}}), b = table({"x", "y"}, {{3, 5}, {6, 8}});
  // The empty table is left out of the divisor: (1 + 3) / 2 = 2, not 4 / 3.
  const CurveTable m = average_curves({a, CurveTable{}, b});
  EXPECT_EQ(m.data, (std::vector<std::vector<double>>{{2, 4}, {4, 6}}));
  // Weights pair with the tables as passed, so the 0 belongs to the empty one. First cell: (1 x 1
  // + 3 x 3) / 4 = 2.5.
  const std::vector<double> w{1, 0, 3};
  EXPECT_EQ(average_curves({a, CurveTable{}, b}, &w).data,
            (std::vector<std::vector<double>>{{2.5, 4.5}, {5, 7}}));
  // Weights that sum to zero leave no divisor. Too short and too long weight lists fail with
  // different types.
  const std::vector<double> wz{1, -1};
  EXPECT_THROW(average_curves({a, b}, &wz), ZeroDivisionError);
  const std::vector<double> wshort{1};
  EXPECT_THROW(average_curves({a, b}, &wshort), AssertionError);
  const std::vector<double> wlong{1, 1, 1};
  EXPECT_THROW(average_curves({a, b}, &wlong), IndexError);
  // Mode names are case-sensitive.
  EXPECT_THROW(average_curves({a, b}, nullptr, "Average"), NotImplementedError);
  // One kept table comes back as it is, none as the empty table, whatever the
  // mode and the weights say.
  EXPECT_EQ(average_curves({a}, &wlong, "bogus").data, a.data);
  EXPECT_TRUE(average_curves({CurveTable{}}, nullptr, "bogus").empty());
  EXPECT_EQ(average_curves({a, CurveTable{}}).data, a.data);
  CurveTable ragged = b;
  ragged.col("y").pop_back();
  for (const char* mode : {"average", "sample"})
    EXPECT_THROW(average_curves({a, ragged}, nullptr, mode), ValueError);
  // Cells go by position, thresholds among them: only the row count decides
  // which tables take part.
  const CurveTable r1 = table({"p", "tp"}, {{0.25, 0.5}, {3, 1}}),
                   r2 = table({"p", "tp"}, {{0.25, 0.75}, {4, 2}});
  EXPECT_EQ(average_curves({r1, r2}).data, (std::vector<std::vector<double>>{{0.25, 0.625}, {3.5, 1.5}}));
  // "sample": rows of the inputs, none twice; the inputs are untouched.
  CurveTable s1 = table({"v"}, {{1, 2, 3}}), s2 = table({"v"}, {{4, 5, 6}});
  s1.argmax_row = false;
  const CurveTable s = average_curves({s1, s2}, nullptr, "sample");
  ASSERT_EQ(s.rows(), 3u);
  // The six input values are all different, so three distinct values prove that no row was drawn
  // twice.
  std::set<double> seen(s.col("v").begin(), s.col("v").end());
  EXPECT_EQ(seen.size(), 3u);
  // The "argmax" threshold row is set aside and put back in front.
  CurveTable st1 = table({"c0"}, {{kNaN, 1, 2}}), st2 = table({"c0"}, {{kNaN, 3, 4}});
  for (CurveTable* t : {&st1, &st2}) {
    // Label and flag are set together, as get_confusion_matrix returns them for several classes.
    // The NaN in that row must not reach the averages of the rows below it.
    t->index[0] = std::string(kThresholdRow);
    t->argmax_row = true;
  }
  const CurveTable sm = average_curves({st1, st2});
  EXPECT_TRUE(sm.argmax_row);
  EXPECT_EQ(std::get<std::string>(sm.index[0]), kThresholdRow);
  EXPECT_EQ(sm.col("c0")[1], 2.0);
  EXPECT_EQ(sm.col("c0")[2], 3.0);
  // The inputs must still have their arg-max row after the call.
  EXPECT_EQ(st1.rows(), 3u);
}

TEST_F(Curves, MergedArgmaxMatrices) {
  EXPECT_TRUE(sum_argmax_cms({}).empty());
  ConfusionMatrixData a{{"F", "T"}, {{1, 2}, {3, 4}}, {3, 7}, {4, 6}, {2, 3}, true, false};
  ConfusionMatrixData b{{"x", "y"}, {{3, 2}, {1, 0}}, {5, 1}, {4, 2}, {2, 1}, true, false};
  ConfusionMatrixData big{
      {"0", "1", "2"}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, true, false};
  // The 3 x 3 matrix takes no part beside the 2 x 2 ones, and the labels come from a. Cells are
  // means: (1 + 3) / 2 = 2 and (4 + 0) / 2 = 2; row counts likewise, (3 + 5) / 2 = 4.
  const ConfusionMatrixData m = sum_argmax_cms({ConfusionMatrixData{}, a, big, b});
  EXPECT_EQ(m.labels, a.labels);
  EXPECT_EQ(m.matrix, (std::vector<std::vector<double>>{{2, 2}, {2, 2}}));
  EXPECT_EQ(m.row_counts, (std::vector<double>{4, 4}));
  // A mean of several matrices is not marked integral even when its cells are whole; a single kept
  // matrix retains its flag.
  EXPECT_FALSE(m.integral);
  const ConfusionMatrixData only = sum_argmax_cms({ConfusionMatrixData{}, a});
  EXPECT_TRUE(only.integral);
  EXPECT_EQ(only.matrix, a.matrix);
}

}  // namespace curves_test

}  // namespace
}  // namespace vennelcore::metrics
