/*
 * Turns the lists of detected columns into one ordered map of group name to column names, and
 * derives from it the column counts and whether numeric columns may also serve as categories.
 * Time-group columns are filtered while the map is built, the counts are taken next, and only then
 * are numeric columns pulled out of the categorical groups. The finished map is logged, moved into
 * the result and, if a directory is given, written as JSON.
 */
#include "vennelcore/experiment/prep/column_groups.h"

#include <algorithm>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"

namespace vennelcore::experiment {

namespace {

Value names_list(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

std::vector<std::string> names_of(const Value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.as_list()) out.push_back(v.as_string());
  return out;
}

std::size_t count_names(const ValueMap& groups) {
  std::size_t n = 0;
  for (const auto& [k, v] : groups) n += v.as_list().size();
  return n;
}

}  // namespace

ColumnGroups make_column_groups(const DetectedColumns& in, const logging::LoggerArg& logger,
                                const std::optional<std::string>& tmp_dir) {
  const bool allow_tgc = config::config().get_bool("allow_tgc_memorization");
  // Drops the time-group columns unless the setting allows them. The categorical, one-hot and
  // numeric lists pass through it; datetime, date and text lists are taken whole.
  const auto keep = [&](const std::vector<std::string>& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols)
      if (!in.tgc || allow_tgc || std::find(in.tgc->begin(), in.tgc->end(), c) == in.tgc->end())
        out.push_back(c);
    return out;
  };
  ValueMap groups;
  if (!in.datetime_cols.empty()) groups.set(Value("datetime"), names_list(in.datetime_cols));
  if (!in.date_cols.empty()) groups.set(Value("date"), names_list(in.date_cols));
  // Emptiness is tested before the filter, so a group whose columns are all time-group columns is
  // still present, with an empty list.
  if (!in.categorical_cols.empty()) groups.set(Value("categorical"), names_list(keep(in.categorical_cols)));
  if (!in.ohe_categorical_cols.empty())
    groups.set(Value("ohe_categorical"), names_list(keep(in.ohe_categorical_cols)));
  // Set even when empty, because the lookup of "numeric" below relies on the key.
  groups.set(Value("numeric"), names_list(keep(in.numeric_cols)));
  if (!in.text_cols.empty()) groups.set(Value("text"), names_list(in.text_cols));
  // The time column gets its own group only when it is a real column, not the internal row order,
  // and the experiment has time-group columns.
  if (in.time_column && *in.time_column != kInternalRowOrderTimeColumn && in.tgc)
    groups.set(Value("time_column"), names_list({*in.time_column}));
  // Names are counted rather than groups, since the numeric entry exists even with no columns in
  // it.
  if (count_names(groups) == 0) raise<InvalidDataError>(std::string(kNoRemainingFeatures));

  ColumnGroups out;
  ValueMap non_numeric;
  for (const auto& [k, v] : groups)
    if (k.as_string() != "numeric") non_numeric.set(k, v);
  // Taken before the categorical groups are trimmed, so a column that is both numeric and
  // categorical counts in both numbers.
  out.ncol_nonnum_effective = static_cast<std::int64_t>(count_names(non_numeric));
  const std::vector<std::string> numeric = names_of(groups.at(Value("numeric")));
  out.ncol_num_effective = static_cast<std::int64_t>(numeric.size());

  const std::int64_t limit = config::config().get_int("max_orig_nonnumeric_cols_selected");
  // The limit is inclusive: with a limit of 300, 300 numeric columns are allowed and 301 are not.
  out.num_as_cat_allowed = out.ncol_num_effective <= limit;
  if (out.num_as_cat_allowed) {
    logging::loggerinfo(logger, std::string(kNumAsCatAllowed));
    // A column that is numeric stays out of the categorical groups.
    const std::set<std::string> numeric_set(numeric.begin(), numeric.end());
    for (const char* key : {"categorical", "ohe_categorical"}) {
      // A categorical group is absent when nothing of its kind was detected, and `at` must not be
      // called for it.
      if (!groups.contains(Value(key))) continue;
      std::vector<std::string> kept;
      for (const auto& c : names_of(groups.at(Value(key))))
        if (!numeric_set.count(c)) kept.push_back(c);
      groups.set(Value(key), names_list(kept));
    }
  } else {
    logging::loggerinfo(logger, core::pyformat(kNumAsCatNotAllowed, {Value(out.ncol_num_effective), Value(limit)}));
  }

  logging::loggerdata(logger, std::string(kFinalColumnTypes));
  for (const auto& [k, v] : groups)
    logging::loggerdata(logger, core::pyformat(kColumnTypeLine, {k, Value(core::py_str(v))}));
  // The map is moved from here, so the logging loop has to come before it and the file is written
  // from `out.col_dict`.
  out.col_dict = Value(std::move(groups));
  if (tmp_dir)
    write_text_atomically(files::in_dir(*tmp_dir, files::kColumnTypes), core::py_json_dumps(out.col_dict));
  return out;
}

}  // namespace vennelcore::experiment
