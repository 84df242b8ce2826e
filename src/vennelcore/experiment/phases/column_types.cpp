// Column types of the cleaned training data: which columns may be read as
// numbers, categories, dates, text or identifiers; the column groups the
// search and the experiment report use; then whether the experiment is a
// time series (phases/time_series.h).
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/phases/date_checks.h"
#include "vennelcore/experiment/phases/time_series.h"
#include "vennelcore/experiment/prep/column_describe.h"
#include "vennelcore/experiment/prep/type_detect.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

namespace {

bool listed(const std::vector<std::string>& names, const std::string& n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

Value types_names_value(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

// Without date columns, a run that may detect a time series by itself and
// has no other validation scheme takes its first integer ID column as the
// time column.
void id_time_column(const RundriverArgs& args, RundriverState& st) {
  const auto& d = st.data;
  if (!d.column_group("date").empty() || !d.column_group("datetime").empty()) return;
  if (!args.detect_time_series || d.ids_cols.empty()) return;
  if (args.time_groups_columns || d.valid_dt_shape || args.fold_column) return;
  for (const auto& c : d.ids_cols)
    if (listed(d.int_cols, c)) {
      st.data.time_column = c;
      return;
    }
}

// The time column orders the rows (a given one, or an ID column taken for
// it): it is no numeric feature, whichever recipe splits the rows by it.
void drop_time_column_from_numeric(RundriverState& st) {
  auto& d = st.data;
  if (!d.time_column) return;
  std::vector<std::string> numeric = d.column_group("numeric");
  if (std::erase(numeric, *d.time_column) == 0) return;
  ValueMap groups = d.col_dict.as_dict();
  groups.set(Value("numeric"), types_names_value(numeric));
  d.col_dict = Value(std::move(groups));
}

// ID columns leave the features (a text column that reads as an ID stays
// a text column), with a warning: a numeric ID column is no numeric feature.
void drop_id_columns(RundriverState& st) {
  auto& d = st.data;
  const auto text = d.column_group("text");
  std::erase_if(d.ids_cols, [&](const std::string& c) { return listed(text, c); });
  std::vector<std::string> numeric = d.column_group("numeric");
  if (std::erase_if(numeric, [&](const std::string& c) { return listed(d.ids_cols, c); }) > 0) {
    ValueMap groups = d.col_dict.as_dict();
    groups.set(Value("numeric"), types_names_value(numeric));
    d.col_dict = Value(std::move(groups));
  }
  std::vector<std::string> dropped;
  for (const auto& c : d.ids_cols)
    if (!d.time_column || c != *d.time_column) dropped.push_back(c);
  if (dropped.empty()) return;
  std::sort(dropped.begin(), dropped.end());
  const std::string w = fmt::format(fmt::runtime(kDroppingIdColumns), core::py_repr(types_names_value(dropped)));
  logging::loggerdata(st.logger, w);
  send_warning(*st.task, st.setup.experiment_id, w);
}

// A time column the caller gave that is no date column: its values are
// described, and it must be complete.
void describe_time_column(RundriverState& st) {
  const auto& d = st.data;
  if (!d.time_column || listed(d.column_group("date"), *d.time_column) ||
      listed(d.column_group("datetime"), *d.time_column) || !st.train_dt->has_column(*d.time_column))
    return;
  const std::string& tc = *d.time_column;
  logging::loggerdata(st.logger, core::pyformat(kParsingTimeColumn, Value(tc)));
  const auto& col = st.train_dt->column(tc);
  logging::loggerdata(st.logger, core::pyformat(kTimeColumnStats, {Value(tc), Value(describe_column(col))}));
  if (col.count_na() > 0) raise<InvalidDataError>(core::pyformat(kTimeColumnMissingValues, Value(tc)));
}

void log_column_roles(const RundriverArgs& args, const RundriverState& st) {
  const auto& d = st.data;
  const auto opt = [](const std::optional<std::string>& s) { return s ? Value(*s) : Value(); };
  const std::pair<const char*, std::vector<std::string>> lists[] = {
      {"Date cols: ", d.column_group("date")},
      {"DateTime cols: ", d.column_group("datetime")},
      {"ID cols: ", d.ids_cols},
      {"Categorical cols: ", d.column_group("categorical")},
      {"OHE Categorical cols: ", d.column_group("ohe_categorical")},
      {"Numerical cols: ", d.column_group("numeric")},
      {"Text cols: ", d.column_group("text")}};
  for (const auto& [label, names] : lists)
    logging::loggerdata(st.logger, label + core::py_str(types_names_value(names)));
  logging::loggerdata(st.logger, core::pyformat("Time column: %r", opt(d.time_column)));
  logging::loggerdata(st.logger, core::pyformat("Fold column: %r", opt(args.fold_column)));
  logging::loggerdata(st.logger, core::pyformat("Weight column: %r", opt(d.weight_column)));
  logging::loggerdata(st.logger, core::pyformat("Target column: %r", Value(args.target)));
}

}  // namespace

void phase_column_types(const RundriverArgs& args, RundriverState& st) {
  logging::loggerdebug(st.logger, "Done writing training data to file.");
  std::vector<std::string> columns;
  for (const auto& c : st.data.original_features)
    if (!args.fold_column || c != *args.fold_column) columns.push_back(c);
  if (columns.empty()) raise<InvalidDataError>(std::string(kNoColumnsLeft));
  status_message(st, "Detecting column types...");
  static const std::map<std::string, std::string, std::less<>> kGroup = {
      {"num", "numeric"},       {"cat", "categorical"}, {"date", "date"},
      {"datetime", "datetime"}, {"text", "text"},       {"id", "ids"}};
  ValueMap groups;
  for (const auto& [type, group] : kGroup) groups.set(Value(group), Value::list());
  DetectTypesArgs d;
  d.logger = st.logger;
  d.df_path = st.data.train_dt_path;
  d.columns = columns;
  // Integer columns as they were before the working precision turned them into floats.
  d.int_cols = std::set<std::string>(st.data.int_cols.begin(), st.data.int_cols.end());
  d.tmp_dir = st.setup.tmp_dir;
  d.kwargs = ValueMap{{Value("benford"), Value(true)},
                      {Value("experiment_id"), Value(st.setup.experiment_id)},
                      {Value("task"), st.task ? Value(st.task) : Value()}};
  std::vector<std::pair<std::string, std::string>> out_of_range;
  d.out_of_range_dates = &out_of_range;
  const auto found = columns.empty() ? std::nullopt : detect_types_and_cardinality(d);
  logging::loggerdebug(st.logger, "Done detecting data types.");
  // A date column the engine cannot hold loses its dates: say so, since the
  // column then counts as whatever else it reads as, or is left out.
  for (const auto& [column, value] : out_of_range) {
    const std::string w = core::pyformat(kDatesOutOfRange, Value(column), Value(value));
    logging::loggerwarning(st.logger, w);
    send_warning(*st.task, st.setup.experiment_id, w);
  }
  if (found) {
    // Date, datetime and ID columns are no categories, one-hot or otherwise.
    std::set<std::string> not_categorical;
    for (const auto& [type, list] : *found)
      if (type == "date" || type == "datetime" || type == "id")
        for (const auto& entry : list) not_categorical.insert(entry.first);
    const std::int64_t ohe_thr = config::config().get_int("one_hot_encoding_cardinality_thr");
    Value::List ohe;
    for (const auto& [type, list] : *found) {
      const auto it = kGroup.find(type);
      if (it == kGroup.end()) continue;
      Value::List items;
      std::vector<std::string> names;
      for (const auto& [n, nunique] : list) {
        names.push_back(n);
        if (type == "cat" && not_categorical.contains(n)) continue;
        items.emplace_back(n);
        if (type == "cat" && nunique >= 0 && nunique < ohe_thr) ohe.emplace_back(n);
      }
      groups.set(Value(it->second), Value::list(std::move(items)));
      if (type == "id") st.data.ids_cols = names;
    }
    if (!ohe.empty()) groups.set(Value("ohe_categorical"), Value::list(std::move(ohe)));
  } else {
    logging::loggerwarning(st.logger, "Column type detection failed: every column is taken as it is stored.");
    Value::List numeric, categorical;
    for (const auto& n : columns)
      (st.train_dt->column(n).ltype() == framekit::LType::str ? categorical : numeric).emplace_back(n);
    groups.set(Value("numeric"), Value::list(std::move(numeric)));
    groups.set(Value("categorical"), Value::list(std::move(categorical)));
  }
  st.data.col_dict = Value(std::move(groups));
  st.data.time_column = args.time_column;
  id_time_column(args, st);
  drop_time_column_from_numeric(st);
  drop_id_columns(st);
  describe_time_column(st);
  check_date_columns(args, st);
  detect_time_series(args, st);
  log_column_roles(args, st);
  check_time_series(args, st);
}

}  // namespace vennelcore::experiment
