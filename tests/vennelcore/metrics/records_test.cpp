// The curve records as they travel. Two confusion-matrix orientations sit in
// one ROC record: `threshold_cms` are ["T", "F"] with rows predicted,
// `argmax_cm` has rows actual in ascending class code ("F" first).
#include <gtest/gtest.h>

#include "vennelcore/core/pytext.h"
#include "vennelcore/metrics/average.h"
#include "vennelcore/metrics/metrics_test_util.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/records/curves.h"

namespace vennelcore::metrics {
namespace {

namespace records_test {

using namespace testing;

std::string repr(const Value& v) {
  return core::py_repr(v);
}
std::string wire(const records::RecordPtr& r) {
  return repr(r->dump());
}

CurveTable roc_table(std::vector<std::vector<double>> data) {
  CurveTable t;
  t.columns = {"p", "tp", "fp", "tn", "fn"};
  t.data = std::move(data);
  for (size_t i = 0; i < t.data[0].size(); ++i) t.index.emplace_back(static_cast<std::int64_t>(i));
  return t;
}

TEST(CurveRecords, TwoPointRocIsTheFixedForm) {
  ScopedDtypeGlobal f64(framekit::DType::float64);
  const NdArray l2 = vec({0, 1});
  const ConfusionMatrixData measured =
      get_confusion_matrix(vec({0, 1, 1}), vec({0.2, 0.7, 0.4}), nullptr, &l2).first;
  // No row, one row and two rows all give the two-point form, whatever the
  // areas passed, with the decision matrix as measured.
  for (const CurveTable& t : {CurveTable{}, roc_table({{0.5, 0.6}, {1, 1}, {1, 0}, {0, 1}, {1, 1}})}) {
    const auto rec = to_record(make_roc(t, 0.9, 0.8, measured));
    EXPECT_EQ(wire(rec), wire(records::two_point_roc(to_record(measured))));
    EXPECT_EQ(repr(rec->get("thresholds")), "[1, 0]");
    EXPECT_EQ(repr(records::as_record(rec->get("threshold_cms").as_list()[1])->get("matrix")),
              "[[1, 1], [0, 0]]");
  }
  // Without a decision matrix the empty one stands in: the record dumps.
  EXPECT_EQ(wire(to_record(make_roc(CurveTable{}, 0.9, 0.8, std::nullopt))), wire(records::two_point_roc()));
  // The thresholds keep their descending order through dump and load.
  const auto back = records::Record::load("ROC", to_record(make_roc(CurveTable{}, 0, 0, measured))->dump());
  EXPECT_EQ(repr(back->get("thresholds")), "[1, 0]");
}

TEST(CurveRecords, EmptyAndDefaultForms) {
  ScopedDtypeGlobal f64(framekit::DType::float64);
  // A single row has no decision matrix: the empty form of five empty lists.
  const auto none = to_record(get_confusion_matrix(vec({1}), vec({0.3})).first);
  EXPECT_EQ(wire(none), wire(records::empty_confusion_matrix()));
  EXPECT_EQ(wire(to_record(make_gains_and_lift(CurveTable{}))), wire(records::two_point_gain_lift()));
  CurveTable no_rows;
  no_rows.add_col("actual", {});
  no_rows.add_col("predicted", {});
  EXPECT_EQ(wire(to_record(make_act_vs_pred(no_rows))), wire(records::empty_act_vs_pred()));
  const auto avp = to_record(ActVsPredData{{1.0, kNaN}, {2.0, 3.5}});
  EXPECT_EQ(repr(avp->get("actual")), "[1.0, nan]");
  EXPECT_EQ(repr(avp->get("predicted")), "[2.0, 3.5]");
}

// Actual and predicted values keep their kind on the way to the record:
// integers from an integer target, through a drawn sample of folds too.
TEST(CurveRecords, ActualVersusPredictedKeepsIntegers) {
  ScopedDtypeGlobal f64(framekit::DType::float64);
  use_metric_settings(0.0, 10);
  const NdArray ints = NdArray::from_vector(std::vector<std::int64_t>{1, 3, 2});
  const CurveTable t = get_act_vs_pred_curve(ints, vec({1.5, 2.5, 3.5}), 7);
  const auto kinds = [](const records::RecordPtr& r, const char* field) {
    std::string out;
    for (const Value& v : r->get(field).as_list()) out += v.is_int() ? 'i' : v.is_double() ? 'f' : '?';
    return out;
  };
  const auto rec = to_record(make_act_vs_pred(t));
  EXPECT_EQ(kinds(rec, "actual"), "iii") << repr(rec->get("actual"));
  EXPECT_EQ(kinds(rec, "predicted"), "fff");
  EXPECT_EQ(kinds(to_record(make_act_vs_pred(average_curves({t, t}, nullptr, "sample"))), "actual"), "iii");
  // The mean of integers is a float.
  EXPECT_FALSE(average_curves({t, t}).is_integral("actual"));
  // A whole number outside the int64 range stays a float.
  const auto big = to_record(
      ActVsPredData{.actual = {1e19}, .predicted = {0}, .actual_integral = true, .predicted_integral = true});
  EXPECT_EQ(repr(big->get("actual")), "[1e+19]");
  EXPECT_EQ(repr(big->get("predicted")), "[0]");
}

TEST(CurveRecords, PerThresholdMatrixRowsPredictedTFirst) {
  // 40 true positives, 10 false positives, 45 true negatives, 5 false negatives.
  const CurveTable t = roc_table({{0.9, 0.5, 0.1}, {40, 45, 50}, {10, 20, 55}, {45, 35, 0}, {5, 0, 0}});
  const auto rec = to_record(make_roc(t, 0.8, 0.75, std::nullopt));
  EXPECT_EQ(repr(rec->get("thresholds")), "[0.9, 0.5, 0.1]");
  EXPECT_EQ(repr(rec->get("auc")), "0.8");
  const auto cm = records::as_record(rec->get("threshold_cms").as_list()[0]);
  EXPECT_EQ(repr(cm->dump()),
            "{'labels': ['T', 'F'], 'matrix': [[40.0, 10.0], [5.0, 45.0]], 'row_counts': [50.0, 50.0], "
            "'col_counts': [45.0, 55.0], 'miss_counts': [10.0, 5.0]}");
  // The wire form: a map whose matrices are maps too; load rebuilds it.
  const Value d = rec->dump();
  const Value& cms = d.as_dict().at(Value("threshold_cms"));
  ASSERT_EQ(cms.as_list().size(), 3u);
  EXPECT_TRUE(cms.as_list()[2].is_dict());
  EXPECT_EQ(wire(records::Record::load("ROC", d)), repr(d));
}

TEST(CurveRecords, DecisionMatrixRowsActualNegativeFirst) {
  ScopedDtypeGlobal f64(framekit::DType::float64);
  // 30 actual negatives of which 3 decided positive, 20 positives of which 4 decided negative.
  std::vector<double> a, p;
  for (int i = 0; i < 30; ++i) {
    a.push_back(0);
    p.push_back(i < 3 ? 0.8 : 0.2);
  }
  for (int i = 0; i < 20; ++i) {
    a.push_back(1);
    p.push_back(i < 4 ? 0.3 : 0.9);
  }
  const NdArray l2 = vec({0, 1});
  const std::vector<std::string> names{"no", "yes"};
  const auto rec = to_record(get_confusion_matrix(vec(a), vec(p), nullptr, &l2, &names).first);
  EXPECT_EQ(repr(rec->dump()),
            "{'labels': ['no', 'yes'], 'matrix': [[27, 3], [4, 16]], 'row_counts': [30.0, 20.0], "
            "'col_counts': [31.0, 19.0], 'miss_counts': [3, 4]}");
  // Without names the two classes are "F" and "T", negative first.
  const auto ft = to_record(
      get_confusion_matrix(vec({0, 0, 0, 1, 1}), vec({0.2, 0.6, 0.4, 0.5, 0.9}), nullptr, &l2).first);
  EXPECT_EQ(repr(ft->get("labels")), "['F', 'T']");
  EXPECT_EQ(repr(ft->get("matrix")), "[[2, 1], [0, 2]]");
  EXPECT_EQ(repr(ft->get("miss_counts")), "[1, 0]");
  // Fold means are no whole counts: floats on the wire.
  const ConfusionMatrixData m =
      sum_argmax_cms({get_confusion_matrix(vec({0, 1}), vec({0.2, 0.7}), nullptr, &l2).first,
                      get_confusion_matrix(vec({0, 1}), vec({0.6, 0.7}), nullptr, &l2).first});
  EXPECT_EQ(repr(to_record(m)->get("matrix")), "[[0.5, 0.5], [0.0, 1.0]]");
}

TEST(CurveRecords, GainLiftOfSixteenBins) {
  ScopedDtypeGlobal f64(framekit::DType::float64);
  std::vector<double> a(100, 0.0), p(100);
  for (size_t i = 0; i < 100; ++i) {
    p[i] = 1.0 - static_cast<double>(i) / 100.0;
    if (i < 10) a[i] = 1;
  }
  const auto rec = to_record(make_gains_and_lift(get_cumulative_gains_and_lift(vec(a), vec(p))));
  for (const char* f : {"quantiles", "gains", "lifts", "cum_right", "cum_wrong"})
    EXPECT_EQ(rec->get(f).as_list().size(), 16u) << f;
  EXPECT_EQ(repr(rec->get("quantiles").as_list().back()), "1.0");
  EXPECT_EQ(wire(records::Record::load("GainLift", rec->dump())), wire(rec));
}

}  // namespace records_test

}  // namespace
}  // namespace vennelcore::metrics
