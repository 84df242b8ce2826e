#include "vennelcore/experiment/diagnostics/messages.h"
#include "vennelcore/experiment/diagnostics/work.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/act_vs_pred.h"
#include "vennelcore/metrics/confusion.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/metrics/records.h"
#include "vennelcore/metrics/roc_curve.h"

namespace vennelcore::experiment::diagnostics {

namespace fk = framekit;

namespace {
constexpr std::int64_t kActVsPredSeed = 1337;
}

void classification_curves(DiagnosticWork& w) {
  logging::loggerinfo(w.logger, std::string(diag_msg::kRocLog));
  w.report(diag_msg::kRocLog, 0.1);
  const metrics::RocCurve roc = metrics::get_roc_curve(w.actuals, w.preds, nullptr, &w.enc_labels);
  auto cm = metrics::get_confusion_matrix(w.actuals, w.preds, nullptr, &w.enc_labels, &w.cm_labels).first;
  w.diagnostic->set("roc", Value(metrics::to_record(metrics::make_roc(roc.table, roc.auc, roc.aucpr, cm))));

  logging::loggerinfo(w.logger, std::string(diag_msg::kGainsLog));
  w.report(diag_msg::kGainsLog, 0.2);
  const metrics::CurveTable gains =
      metrics::get_cumulative_gains_and_lift(w.actuals, w.preds, nullptr, &w.enc_labels);
  w.diagnostic->set("gains", Value(metrics::to_record(metrics::make_gains_and_lift(gains))));
}

void regression_curves(DiagnosticWork& w) {
  logging::loggerinfo(w.logger, std::string(diag_msg::kActVsPredLog));
  w.report(diag_msg::kActVsPredProgress, 0.1);
  const fk::Frame& df = w.preds_dt;
  w.preds = fk::column_to_ndarray(df.column(0)).astype(fk::DType::float64);
  w.actuals = fk::column_to_ndarray(df.column(df.ncols() - 1)).astype(fk::DType::float64);
  w.diagnostic->set("act_vs_pred", Value(metrics::to_record(metrics::make_act_vs_pred(
                                       metrics::get_act_vs_pred_curve(w.actuals, w.preds, kActVsPredSeed)))));
}

}  // namespace vennelcore::experiment::diagnostics
