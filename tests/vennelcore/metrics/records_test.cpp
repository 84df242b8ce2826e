// The curve records as they travel. Two confusion-matrix orientations sit in
// one ROC record: `threshold_cms` are ["T", "F"] with rows predicted,
// `argmax_cm` has rows actual in ascending class code ("F" first).
#include <gtest/gtest.h>

#include "metrics_test_util.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {
namespace {

using namespace testing;

std::string repr(const Value& v) { return core::py_repr(v); }

TEST(CurveRecords, FallbackRocAndItsTwoFixedMatrices) {
    const RocData fb = make_roc(CurveTable{}, 0.7, 0.6, std::nullopt);
    const auto rec = to_record(fb);
    EXPECT_EQ(repr(rec->get("auc")), "0.5");
    EXPECT_EQ(repr(rec->get("aucpr")), "0.0");
    EXPECT_EQ(repr(rec->get("thresholds")), "[1, 0]");
    EXPECT_TRUE(rec->get("argmax_cm").is_null());
    const auto cm0 = messages::as_record(rec->get("threshold_cms").as_list()[0]);
    EXPECT_EQ(repr(cm0->get("labels")), "['T', 'F']");
    EXPECT_EQ(repr(cm0->get("matrix")), "[[0, 0], [1, 1]]");
    EXPECT_EQ(repr(cm0->get("row_counts")), "[0, 2]");
    EXPECT_EQ(repr(cm0->get("miss_counts")), "[0, 1]");
}

TEST(CurveRecords, DecisionMatrixAndEmptyForms) {
    ScopedDtypeGlobal f64(framekit::DType::float64);
    const NdArray l2 = vec({0, 1});
    const auto cm = get_confusion_matrix(vec({0, 0, 0, 1, 1}), vec({0.2, 0.6, 0.4, 0.5, 0.9}), nullptr, &l2).first;
    const auto rec = to_record(cm);
    EXPECT_EQ(repr(rec->get("labels")), "['F', 'T']");
    EXPECT_EQ(repr(rec->get("matrix")), "[[2, 1], [0, 2]]");
    EXPECT_EQ(repr(rec->get("row_counts")), "[3.0, 2.0]");
    EXPECT_EQ(repr(rec->get("col_counts")), "[2.0, 3.0]");
    EXPECT_EQ(repr(rec->get("miss_counts")), "[1, 0]");
    EXPECT_EQ(repr(to_record(ConfusionMatrixData{})->get("matrix")), "[]");
    const auto gl = to_record(make_gains_and_lift(CurveTable{}));
    EXPECT_EQ(repr(gl->get("quantiles")), "[0, 1]");
    EXPECT_EQ(repr(gl->get("lifts")), "[1, 1]");
    EXPECT_EQ(repr(gl->get("cum_wrong")), "[0, 0]");
    const auto avp = to_record(ActVsPredData{{1.0, kNaN}, {2.0, 3.5}});
    EXPECT_EQ(repr(avp->get("actual")), "[1.0, nan]");
    EXPECT_EQ(repr(avp->get("predicted")), "[2.0, 3.5]");
}

TEST(CurveRecords, RocRecordOfATable) {
    CurveTable t;
    t.columns = {"p", "tp", "fp", "tn", "fn"};
    t.data = {{0.9, 0.5, 0.1}, {5, 6, 8}, {2, 4, 9}, {10, 8, 3}, {3, 2, 0}};
    t.index = {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}};
    ConfusionMatrixData arg{{"F", "T"}, {{1, 0}, {0, 1}}, {1, 1}, {1, 1}, {0, 0}, true, false};
    const auto rec = to_record(make_roc(t, 0.8, 0.75, arg));
    EXPECT_EQ(repr(rec->get("thresholds")), "[0.9, 0.5, 0.1]");
    EXPECT_EQ(repr(messages::as_record(rec->get("threshold_cms").as_list()[0])->get("matrix")), "[[5.0, 2.0], [3.0, 10.0]]");
    EXPECT_EQ(repr(messages::as_record(rec->get("argmax_cm"))->get("labels")), "['F', 'T']");
    EXPECT_EQ(repr(rec->get("auc")), "0.8");
}

}  // namespace
}  // namespace vennelcore::metrics
