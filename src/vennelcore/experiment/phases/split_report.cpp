/*
 * Reports how the validation split treats time: whether it is time-based, to the log and to the
 * task, and the first and last time on each side, to the log alone. The two reports are
 * independent, and both take the time column from the state.
 */
#include "vennelcore/experiment/phases/split_report.h"

#include <algorithm>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/dates/format_stats.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

namespace {

// The fraction is shown only where there is one: 2000000000 ns prints whole seconds, 1500000000 ns
// adds ".500000".
std::string split_time_text(std::int64_t ns) {
  return format_datetime(ns, ns % 1000000000 == 0 ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M:%S.%f");
}

// Finds both ends in one pass, so the rows need no order. An empty format counts as none, missing
// times are skipped, and a column without a single time logs nothing.
void log_side_range(const RundriverState& st, const char* line, const framekit::Column& c) {
  const auto& f = st.data.datetime_format;
  std::optional<std::int64_t> lo, hi;
  for (const auto& t : column_timestamps(c, f && !f->empty() ? f : std::nullopt)) {
    if (!t) continue;
    lo = lo ? std::min(*lo, *t) : *t;
    hi = hi ? std::max(*hi, *t) : *t;
  }
  if (!lo) return;
  logging::loggerinfo(st.logger, core::pyformat(line, {Value(split_time_text(*lo)), Value(split_time_text(*hi))}));
}

}  // namespace

void report_time_column(RundriverState& st) {
  const auto& tc = st.data.time_column;
  std::string shown;
  if (!tc) {
    shown = "[OFF]";
    logging::loggerinfo(st.logger, "Not doing time-based splits.");
  } else {
    // The internal name of the row-order column is replaced, so the user does not see it.
    shown = *tc == kInternalRowOrderTimeColumn ? "[ROW ORDER]" : *tc;
    logging::loggerinfo(st.logger, "Created time-based splits of the following shape:");
  }
  ValueMap progress;
  progress.set(Value("type"), Value("time_column"));
  progress.set(Value("data"), Value(shown));
  send_progress(*st.task, st.setup.experiment_id, std::move(progress));
}

void log_split_times(const RundriverState& st, const framekit::Frame& train_X, const framekit::Frame& valid_X) {
  const auto& tc = st.data.time_column;
  if (!tc || *tc == kInternalRowOrderTimeColumn || st.data.tsgi) return;
  if (!train_X.has_column(*tc) || !valid_X.has_column(*tc)) return;
  log_side_range(st, "Training:   %s ... %s", train_X.column(*tc));
  log_side_range(st, "Validation: %s ... %s", valid_X.column(*tc));
}

}  // namespace vennelcore::experiment
