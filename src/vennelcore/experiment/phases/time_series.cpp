/*
 * Settles which column, if any, orders the rows in time, and leaves the answer in the shared state
 * for the later phases. Detection runs first: it keeps a time column already set or looks for one,
 * then verifies a real column and records its date format. The check runs second, since it relies
 * on the column having been found in the training frame, and under the recipe it also fills the
 * time-group columns. The internal row-order name passes through both steps without column checks,
 * because it is only a marker at this point.
 */
#include "vennelcore/experiment/phases/time_series.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/prep/column_describe.h"
#include "vennelcore/experiment/timeseries/iid.h"
#include "vennelcore/experiment/timeseries/time_groups.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

namespace {

Value ts_names_value(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

// The date-time column of the longest training span the date checks
// measured (the earlier on a tie).
std::optional<std::string> longest_span(const RundriverState& st, const std::vector<std::string>& time_cols) {
  // Empty only when there are no date columns: the first one is taken even with a span of 0, which
  // is also what an unmeasured column counts as. Spans of 5, 9 and 9 give the second column, since
  // a later one must be strictly longer.
  std::optional<std::string> best;
  double best_span = 0;
  for (const auto& c : time_cols) {
    const auto it = st.data.timespans.find(c);
    const double span = it == st.data.timespans.end() ? 0 : it->second;
    if (!best || span > best_span) {
      best = c;
      best_span = span;
    }
  }
  return best;
}

// Applies to the caller's column and a detected one alike, and needs the training frame loaded.
// The column must exist and be a listed date column, of time type, or an integer.
void check_time_column(const RundriverState& st, const std::string& tc, const std::vector<std::string>& time_cols) {
  const auto& train = *st.train_dt;
  if (!train.has_column(tc)) raise<InvalidDataError>(core::pyformat(kTimeColumnNotFound, Value(tc)));
  const auto& c = train.column(tc);
  // A column counts as integer by its stored type or by being listed among the integer columns, so
  // one stored as another type can still qualify.
  const bool integer = c.ltype() == framekit::LType::int_ ||
                       std::find(st.data.int_cols.begin(), st.data.int_cols.end(), tc) != st.data.int_cols.end();
  // Texts count as times only as a date column that passed the date checks:
  // one training format that the other data sets share. Texts that parse
  // otherwise (a column whose test data write another format) would have no
  // format to read later data by.
  const bool parses = std::find(time_cols.begin(), time_cols.end(), tc) != time_cols.end() ||
                      c.ltype() == framekit::LType::time;
  if (!parses && !integer)
    raise<InvalidDataError>(core::pyformat(
        kTimeColumnNotParsable, {Value(tc), Value(c.nrows() ? c.get(0).to_string() : std::string())}));
}

// Takes the caller's group columns or detects them, puts the time column in front, and validates
// the whole list. The state receives the list only once every column has passed.
void time_groups(const RundriverArgs& args, RundriverState& st) {
  const std::string tc = *st.data.time_column;
  std::vector<std::string> tgc;
  if (!args.time_groups_columns) {
    status_message(st, std::string(kDetectingTimeGroups));
    // The target and the weight would be refused by the checks below, so the detector must not
    // propose them.
    std::vector<std::string> ignore{args.target};
    if (st.data.weight_column) ignore.push_back(*st.data.weight_column);
    if (args.fold_column) ignore.push_back(*args.fold_column);
    const auto t0 = std::chrono::steady_clock::now();
    TimeGroupsDetector d({.time_column = tc, .ignore_columns = ignore, .n_jobs = std::max(1, host::max_threads())});
    const auto& keys = d.fit_transform(*st.train_dt);
    // Only the first candidate key is used. With none, the list ends up holding just the time
    // column.
    if (!keys.empty()) tgc = keys.front();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    logging::loggerdata(st.logger, core::pyformat(kDetectedTimeGroups,
                                                  {Value(core::py_str(ts_names_value(tgc))), Value(took)}));
  } else {
    tgc = st.data.frame_names(args.time_groups_columns);
  }
  // The set removes duplicates and sorts the names, and erasing the time column keeps it from
  // appearing twice. With time column "date", {store, date, item, store} becomes {date, item,
  // store}.
  std::set<std::string> rest(tgc.begin(), tgc.end());
  rest.erase(tc);
  std::vector<std::string> out{tc};
  out.insert(out.end(), rest.begin(), rest.end());
  status_message(st, std::string(kCheckingTimeGroups));
  for (const auto& c : out) {
    if (c == args.target) raise<InvalidDataError>(std::string(kTargetInTimeGroups));
    if (st.data.weight_column && c == *st.data.weight_column) raise<InvalidDataError>(std::string(kWeightInTimeGroups));
    // A group column must stay in the data, even if an earlier step marked it for dropping.
    std::erase(st.data.cols_to_drop, c);
    if (!st.train_dt->has_column(c)) raise<InvalidDataError>(core::pyformat(kTimeGroupNotFound, Value(c)));
    const auto& col = st.train_dt->column(c);
    if (col.count_na() > 0) raise<InvalidDataError>(core::pyformat(kTimeGroupMissing, Value(c)));
    logging::loggerdata(st.logger, core::pyformat("Stats for time groups column %r:\n%s",
                                                  {Value(c), Value(describe_column(col))}));
    // Values of mixed kinds have no order to number them by.
    if (col.ltype() == framekit::LType::obj)
      raise<InvalidDataError>(core::pyformat(kTimeGroupNotCategorical, Value(c)));
    // This counts the rows of the whole training frame, not those of one group, and so the message
    // names the full list.
    if (static_cast<std::int64_t>(st.train_dt->nrows()) < st.data.min_rows)
      raise<InvalidDataError>(
          core::pyformat(kTimeGroupNotEnoughRows, Value(core::py_str(ts_names_value(out)))));
  }
  st.data.tgc = out;
}

}  // namespace

void detect_time_series(const RundriverArgs& args, RundriverState& st) {
  auto& d = st.data;
  // Cleared first so that values from an earlier pass cannot survive the early return below or a
  // run without the recipe.
  d.datetime_format.reset();
  d.tgc.reset();
  const bool recipe = config::config().get_bool("time_series_recipe");
  // Date-time columns come before plain date columns, and this order decides ties in longest_span.
  std::vector<std::string> time_cols = st.data.column_group("datetime");
  for (auto& c : st.data.column_group("date")) time_cols.push_back(c);
  const bool detect = args.detect_time_series && !st.valid_dt && !args.fold_column;
  // A time column known before the detection (the user's, or an ID column)
  // is its own validation scheme.
  if (d.time_column) {
    if (args.fold_column) raise<AssertionError>(std::string(kTimeWithFoldColumn));
    if (st.valid_dt || d.valid_dt_shape) raise<AssertionError>(std::string(kTimeWithValidation));
  }
  if (!d.time_column) {
    if (!detect) {
      logging::loggerinfo(st.logger, std::string(kTimeSeriesCheckDisabled));
    } else {
      status_message(st, std::string(kCheckingTimeSeries));
      if (recipe) {
        // Under the recipe no independence test is made: having a date column is enough to make
        // the experiment a time series.
        if (const auto best = longest_span(st, time_cols)) {
          d.time_column = best;
          logging::loggerdata(st.logger, core::pyformat(kAutoTimeColumn, Value(*best)));
        } else {
          logging::loggerdata(st.logger, std::string(kNoTimeColumn));
        }
      } else {
        std::vector<std::string> cols = time_cols;
        cols.push_back(args.target);
        IIDDetector det;
        const auto r = det.is_iid(st.train_dt->select(cols), args.target, st.logger, time_cols, args.classification);
        if (!r.iid) {
          std::string warning(kLooksLikeTimeSeries);
          logging::loggerdata(st.logger, core::pyformat(kTemporalCorrelations, Value(r.table_text())));
          std::optional<std::string> from_table;
          // The table can also hold an entry for the plain row order, which names no column. The
          // first entry that does name one is taken, so the table's order matters.
          for (const auto& row : r.table)
            if (row.order != "row_order") {
              from_table = row.order;
              break;
            }
          // Caller-supplied folds force the row order here, because check_time_series raises when
          // they meet a real time column but returns early for the internal one.
          if (!time_cols.empty() && !args.folds_indx && from_table) {
            d.time_column = from_table;
            warning += core::pyformat(kAutoTimeColumnMarked, Value(*from_table));
          } else {
            warning += std::string(kRowIndexAsTime);
            d.time_column = std::string(kInternalRowOrderTimeColumn);
          }
          // The warning log gets the anonymized text, while the data log and the message sent for
          // the task carry the real column name.
          logging::loggerwarning(st.logger, logging::anonymize_message(warning));
          logging::loggerdata(st.logger, warning);
          send_warning(*st.task, st.setup.experiment_id, warning);
          logging::loggerinfo(st.logger, std::string(kTimeSeriesDetected));
        } else {
          logging::loggerinfo(st.logger, std::string(kNoTimeSeries));
        }
      }
    }
  }
  // The row-order column does not exist in the frame yet, so there is nothing to look up. Its date
  // format stays unset, unlike the empty string an integer column gets.
  if (!d.time_column || *d.time_column == kInternalRowOrderTimeColumn) return;
  check_time_column(st, *d.time_column, time_cols);
  // A date column's training format; "" for an integer time column.
  if (const auto it = d.date_format_strings.find(*d.time_column); it != d.date_format_strings.end())
    d.datetime_format = it->second;
  else
    d.datetime_format = std::string();
  // The time column may have been listed as an ID column; from here on it must not be handled as
  // one.
  std::erase(d.ids_cols, *d.time_column);
}

// Call after detect_time_series, which has made sure that a real time column exists in the
// training frame; the missing-value count below looks it up without testing.
void check_time_series(const RundriverArgs& args, RundriverState& st) {
  const auto& tc = st.data.time_column;
  if (!tc || *tc == kInternalRowOrderTimeColumn) return;
  if (args.folds_indx) raise<IllegalArgumentError>(std::string(kFoldsAndTimeColumn));
  if (st.train_dt->column(*tc).count_na() > 0)
    raise<InvalidDataError>(core::pyformat(kTimeColumnMissingValues, Value(*tc)));
  if (config::config().get_bool("time_series_recipe")) time_groups(args, st);
}

}  // namespace vennelcore::experiment
