// Column types of the cleaned training data: which columns may be read as
// numbers, categories, dates, text or identifiers; the column groups the
// search and the experiment report use; then whether the experiment is a
// time series (phases/time_series.h).
#include <map>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/phases/time_series.h"
#include "vennelcore/experiment/prep/type_detect.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

void phase_column_types(const RundriverArgs& args, RundriverState& st) {
  status_message(st, "Detecting column types...");
  std::vector<std::string> columns;
  for (const auto& c : st.data.original_features)
    if (!args.fold_column || c != *args.fold_column) columns.push_back(c);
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
  const auto found = columns.empty() ? std::nullopt : detect_types_and_cardinality(d);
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
  detect_time_series(args, st);
}

}  // namespace vennelcore::experiment
