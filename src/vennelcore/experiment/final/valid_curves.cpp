/*
 * Turns holdout predictions into curve records: actual against predicted for a regression; ROC,
 * gains and a confusion matrix for a classification. With fold sets, the rows of a fold are copied
 * out, a curve table is computed on them, and the tables are combined before the record is made.
 * The threshold has to be settled before the confusion matrix, which in turn feeds the ROC record.
 */
#include "vennelcore/experiment/final/valid_curves.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/individual/ladder.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/average.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/roc_curve.h"

namespace vennelcore::experiment {

namespace fk = framekit;

namespace {

double mean(const std::vector<double>& v) {
  // No values give NaN, not 0, so an absent score cannot pass for a bad one. A NaN among the
  // values makes the mean NaN as well.
  if (v.empty()) return std::nan("");
  double s = 0;
  for (const double x : v) s += x;
  return s / static_cast<double>(v.size());
}

struct FoldRows {
  fk::NdArray actual, preds;
  std::optional<fk::NdArray> weights;
};

// The row numbers index actual, preds and weights alike, so the three must be in the same row
// order.
FoldRows fold_rows(const ValidCurvesInput& in, const std::vector<std::int64_t>& rows) {
  FoldRows f{evolution::take_rows(*in.actual, rows), evolution::take_rows(*in.preds, rows), std::nullopt};
  if (in.weights) f.weights = evolution::take_rows(*in.weights, rows);
  return f;
}

void stage(const ValidCurvesInput& in, std::string_view text) {
  if (in.stage) in.stage(text);
}

Curves regression_curves(const ValidCurvesInput& in) {
  Curves c = empty_curves();
  if (!in.per_fold) {
    stage(in, "makereg2");
    c.act_vs_pred = metrics::to_record(
        metrics::make_act_vs_pred(metrics::get_act_vs_pred_curve(*in.actual, *in.preds, in.seed)));
    return c;
  }
  std::vector<metrics::CurveTable> samples;
  // Runs on across the fold sets: two sets of three folds are numbered 0 to 5.
  std::int64_t fold_id = 0;
  for (const auto& set : *in.per_fold)
    for (const auto& fold : set) {
      stage(in, pyformat("rocreg-%d", Value(fold_id)));
      const FoldRows f = fold_rows(in, fold.second);
      samples.push_back(metrics::get_act_vs_pred_curve(f.actual, f.preds, in.seed));
      ++fold_id;
    }
  stage(in, pyformat("makereg1-%d", Value(fold_id)));
  // The folds' samples are pooled into one sample: a row-by-row mean of
  // independent samples would pair values of unrelated rows.
  c.act_vs_pred = metrics::to_record(metrics::make_act_vs_pred(metrics::average_curves(samples, nullptr, "sample")));
  return c;
}

}  // namespace

bool per_fold_validation(std::int64_t ensemble_level, bool has_valid_shape) {
  return ensemble_level != 0 && !has_valid_shape;
}

Curves validation_curves(const ValidCurvesInput& in) {
  if (!in.classification) return regression_curves(in);
  Curves c = empty_curves();
  metrics::CurveTable cms, gains;
  double auc = 0, aucpr = 0;
  if (in.per_fold) {
    std::vector<metrics::CurveTable> fold_cms, fold_gains;
    std::vector<double> aucs, aucprs, thresholds;
    // Declared outside the loop because later folds are handed a pointer to it.
    std::optional<std::vector<double>> grid;
    std::int64_t fold_id = 0;
    for (const auto& set : *in.per_fold)
      for (const auto& fold : set) {
        if (in.progress) in.progress(pyformat(final_msg::kMetricsFold, Value(fold_id)));
        const FoldRows f = fold_rows(in, fold.second);
        // Points into f, so it is valid for this fold's pass of the loop and no longer.
        const fk::NdArray* w = f.weights ? &*f.weights : nullptr;
        stage(in, pyformat("roc-%d", Value(fold_id)));
        const metrics::RocCurve roc =
            metrics::get_roc_curve(f.actual, f.preds, w, in.labels_enc, std::nullopt, grid ? &*grid : nullptr);
        if (roc.table.rows() > 1) {
          // The p column of the first usable fold is passed to the folds after it, so that the
          // tables averaged below share their thresholds.
          if (!grid) grid = roc.table.col("p");
          fold_cms.push_back(roc.table);
        }
        // Scores and threshold are collected even from a fold whose table was too short to join
        // the averaged curve.
        aucs.push_back(roc.auc);
        aucprs.push_back(roc.aucpr);
        thresholds.push_back(f1_threshold(roc.table));
        stage(in, pyformat("gains-%d", Value(fold_id)));
        metrics::CurveTable g = metrics::get_cumulative_gains_and_lift(f.actual, f.preds, w, in.labels_enc);
        if (g.rows() > 1) fold_gains.push_back(std::move(g));
        ++fold_id;
      }
    stage(in, "roc-avg");
    cms = metrics::average_curves(fold_cms);
    c.threshold = mean(thresholds);
    gains = metrics::average_curves(fold_gains);
    auc = mean(aucs);
    aucpr = mean(aucprs);
  } else {
    if (in.progress) in.progress(std::string(final_msg::kMetrics));
    stage(in, "roc");
    const metrics::RocCurve roc = metrics::get_roc_curve(*in.actual, *in.preds, in.weights, in.labels_enc);
    cms = roc.table;
    auc = roc.auc;
    aucpr = roc.aucpr;
    c.threshold = f1_threshold(cms);
    stage(in, "gains");
    gains = metrics::get_cumulative_gains_and_lift(*in.actual, *in.preds, in.weights, in.labels_enc);
  }
  stage(in, "conf");
  // Computed on the whole holdout on both paths; with folds, it uses the mean threshold, e.g. 0.3
  // from folds at 0.2 and 0.4.
  auto [cm, stats] =
      metrics::get_confusion_matrix(*in.actual, *in.preds, in.weights, in.labels_enc, in.labels, c.threshold, true);
  c.cm_stats = std::move(stats);
  c.cms = cms;
  stage(in, "makeroc");
  c.roc_data = metrics::make_roc(cms, auc, aucpr, cm);
  c.roc = metrics::to_record(*c.roc_data);
  stage(in, "makegains");
  c.gains_data = metrics::make_gains_and_lift(gains);
  c.gains = metrics::to_record(*c.gains_data);
  return c;
}

}  // namespace vennelcore::experiment
