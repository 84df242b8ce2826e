#include "vennelcore/experiment/phases/date_checks.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/dates/format_stats.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/prep/other_data_check.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/frames.h"

namespace vennelcore::experiment {

namespace {

// The format the training schema recorded for `col`: none when the schema
// holds no record of it or recorded no format.
std::optional<std::string> schema_date_format(const RundriverState& st, const std::string& col, bool& recorded) {
  recorded = false;
  for (const auto& rec : st.data.schema) {
    if (!rec || rec->get("name") != Value(col)) continue;
    recorded = true;
    const Value& f = rec->get("datetime_format");
    if (f.is_string()) return f.as_string();
    return std::nullopt;
  }
  return std::nullopt;
}

// A format the detection found, rather than none ("") or only an inferred one ("N/A").
bool is_strftime_format(const std::string& format) { return !format.empty() && format != "N/A"; }

Value date_names_value(const std::vector<std::string>& names) {
  Value::List items;
  for (const auto& n : names) items.emplace_back(n);
  return Value::list(std::move(items));
}

}  // namespace

void check_other_date_format(const RundriverState& st, const framekit::Frame& other, const std::string& col,
                             const OtherDataName& name, const std::string& train_format, std::string_view differs) {
  if (!other.has_column(col)) return;
  std::string format;
  try {
    format = get_date_format_and_stats(st.logger, other, col, name.name).train_date_format;
  } catch (const std::exception& e) {
    // Its values are checked one by one against the training format later.
    logging::loggerdebug(st.logger, e.what());
    return;
  }
  if (format == train_format) return;
  logging::loggerwarning(st.logger, std::string(differs));
  // A single odd value is not the data's format: the column stays a date,
  // and the value is refused by name once the column types are known.
  if (mostly_in_date_format(other.column(col), train_format)) return;
  // Data that are only scored or validated never decide what is trained:
  // a column written in another format is refused, naming both formats.
  if (is_strftime_format(format) && is_strftime_format(train_format))
    raise<InvalidDataError>(core::pyformat(
        kOtherDataDateFormatDiffers,
        {Value(name.name), Value(name.origin), Value(col), Value(format), Value(train_format)}));
}

void check_date_columns(const RundriverArgs& args, RundriverState& st) {
  auto& d = st.data;
  d.date_format_strings.clear();
  d.timespans.clear();
  std::vector<std::string> date_cols = d.column_group("date"), datetime_cols = d.column_group("datetime");
  if (date_cols.empty() && datetime_cols.empty()) return;
  status_message(st, std::string(kCheckingDateColumns));
  std::vector<std::string> all = date_cols;
  all.insert(all.end(), datetime_cols.begin(), datetime_cols.end());
  // The other data sets, opened once for all their date columns.
  const auto other = [](const std::optional<framekit::Frame>& held, const std::optional<std::string>& path) {
    return held ? held : path ? std::optional(storage::open_dt(*path)) : std::nullopt;
  };
  const std::optional<framekit::Frame> valid = other(st.valid_dt, d.valid_dt_path);
  const std::optional<framekit::Frame> test = other(st.test_dt, d.test_dt_path);
  std::vector<std::string> no_time;
  for (const auto& col : all) {
    std::string error;
    bool ok = false;
    std::string format;
    try {
      const DateFormatStats train = get_date_format_and_stats(st.logger, *st.train_dt, col, "training");
      format = train.train_date_format;
      bool recorded = false;
      const auto schema_format = schema_date_format(st, col, recorded);
      ok = !recorded || schema_format == format;
      if (ok) {
        d.date_format_strings[col] = format;
        d.timespans[col] = train.timespan;
      }
    } catch (const std::exception& e) {
      error = e.what();
      logging::loggerdebug(st.logger, error);
    }
    if (!ok) {
      no_time.push_back(col);
      logging::loggerdata(st.logger, core::pyformat(kNotADateColumn, {Value(col), Value(error)}));
      d.date_format_strings[col] = std::nullopt;
      continue;
    }
    if (valid)
      check_other_date_format(st, *valid, col, {"validation", other_data_origin(args.valid_data)}, format,
                              kValidDateFormatDiffers);
    if (test)
      check_other_date_format(st, *test, col, {"test", other_data_origin(args.test_data)}, format,
                              kTestDateFormatDiffers);
  }
  if (no_time.empty()) return;
  const auto kept = [&](std::vector<std::string> cols) {
    std::erase_if(cols, [&](const std::string& c) { return std::find(no_time.begin(), no_time.end(), c) != no_time.end(); });
    return cols;
  };
  ValueMap groups = d.col_dict.as_dict();
  groups.set(Value("date"), date_names_value(kept(date_cols)));
  groups.set(Value("datetime"), date_names_value(kept(datetime_cols)));
  d.col_dict = Value(std::move(groups));
}

}  // namespace vennelcore::experiment
