#include <cmath>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "framekit/csv/csv_writer.h"
#include "framekit/ops/aggregate.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/diagnostics/histogram.h"
#include "vennelcore/experiment/diagnostics/messages.h"
#include "vennelcore/experiment/diagnostics/work.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/diagnostic_records.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::experiment::diagnostics {

namespace fk = framekit;

namespace {

Value list_of(const fk::Column& c) {
  Value::List out;
  out.reserve(c.nrows());
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    const fk::Scalar s = c.get(i);
    if (s.is_na()) {
      out.emplace_back(std::nan(""));
    } else if (s.is_int() || s.is_bool()) {
      out.emplace_back(s.as_int());
    } else {
      out.emplace_back(s.as_double());
    }
  }
  return Value::list(std::move(out));
}

double single(const fk::Frame& one) {
  return one.column(0).get(0).as_double();
}

std::string error_text(const std::exception& e) {
  if (const auto* ve = dynamic_cast<const Error*>(&e)) return ve->message();
  return e.what();
}

// Writes the exemplars where the data server reads them, asks for the fit
// and removes the file once the fit is stored; after a failed request the
// file stays in the experiment directory. Each call has a file of its own,
// so that two diagnostics of one model at once never read each other's
// exemplars.
void loess(DiagnosticWork& w, const fk::Frame& residual_dt, const LoessRegressionFn& vis_client) {
  const std::string agg_path = storage::join_path(w.tmp_dir, "residuals_" + logging::uuid4_text());
  const std::string file = agg_path + ".agg";
  const std::string tmp = file + ".tmp";
  try {
    fk::write_csv(residual_dt, tmp);
    std::filesystem::rename(tmp, file);
    w.diagnostic->set("residual_loess",
                      Value(vis_client(agg_path, residual_dt.names()[0], residual_dt.names()[1])));
    storage::remove(file);
  } catch (const std::exception& e) {
    logging::loggerwarning(w.logger, core::pyformat(diag_msg::kLoessFailed, Value(error_text(e))));
  }
  storage::remove(tmp);
}

}  // namespace

void residual_phase(DiagnosticWork& w, const LoessRegressionFn& vis_client) {
  logging::loggerinfo(w.logger, std::string(diag_msg::kResidualPlot));
  w.report(diag_msg::kResidualPlot, 0.2);
  // The residual is taken against the actual values the curves and the
  // scores use (the last column, "Actual"), so that a predictions file with
  // further columns between the prediction and "Actual" never measures the
  // prediction against one of those.
  const std::size_t n = w.preds.size();
  std::vector<double> residual(n);
  for (std::size_t i = 0; i < n; ++i) residual[i] = w.actuals.get(i) - w.preds.get(i);
  fk::Frame residual_dt{{"prediction", fk::Column::from_vector(w.preds.to_doubles())},
                        {"residual", fk::Column::from_vector(residual)}};
  const fk::Frame residuals_only_dt = residual_dt.select_one("residual");

  fk::aggregate(residual_dt, {.nx_bins = 50, .ny_bins = 50, .nd_max_bins = 500, .seed = 13579});
  w.diagnostic->set("residual_plot", Value(records::make_residual_plot(
                                         list_of(residual_dt.column(0)), list_of(residual_dt.column(1)),
                                         list_of(residual_dt.column("members_count")))));
  if (vis_client) loess(w, residual_dt, vis_client);

  logging::loggerinfo(w.logger, std::string(diag_msg::kResidualHist));
  w.report(diag_msg::kResidualHist, 0.2);
  const fk::Scalar hi = residuals_only_dt.max1(), lo = residuals_only_dt.min1();
  if (hi.is_na() || lo.is_na()) throw ValueError(std::string(diag_msg::kNoResiduals));
  const double x_lim = std::max(std::fabs(hi.as_double()), std::fabs(lo.as_double()));
  if (!std::isfinite(x_lim))
    throw ValueError(fmt::format(fmt::runtime(diag_msg::kInfiniteResiduals), core::py_repr(Value(x_lim))));
  const std::int64_t num_bars = residual_bar_count(residuals_only_dt.nrows());
  const Histogram hist = histogram(residual, num_bars, -x_lim, x_lim);
  // The mean and deviation are those of the exemplars, each taken once
  // whatever number of rows it stands for; only the counts cover every row.
  const fk::Frame exemplar_residuals = residual_dt.select_one("residual");
  const double mean = single(exemplar_residuals.mean()), sd = single(exemplar_residuals.sd());
  Value::List ticks, counts;
  for (const std::string& t : tick_texts(hist.edges)) ticks.emplace_back(t);
  for (const std::int64_t c : hist.counts) counts.emplace_back(c);
  const records::RecordPtr rh = records::as_record(w.diagnostic->get("residual_hist"));
  records::fill_residual_histogram(*rh, Value::list(std::move(ticks)), Value::list(std::move(counts)), mean,
                                   sd);
}

}  // namespace vennelcore::experiment::diagnostics
