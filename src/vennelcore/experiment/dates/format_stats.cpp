#include "vennelcore/experiment/dates/format_stats.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "framekit/ops/groupby.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/dates/detect.h"
#include "vennelcore/experiment/dates/parse.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/process/wrappers.h"

namespace vennelcore::experiment {

namespace {

// Rows of the quick format detection.
constexpr std::int64_t kQuickRows = 8192;

// The distinct values of the rows, without the values that never count as dates.
std::vector<std::string> distinct_values(const framekit::Frame& frame, const std::string& col,
                                         const std::optional<std::vector<std::int64_t>>& rows) {
  const framekit::Frame one = rows ? frame.select_one(col).rows(*rows) : frame.select_one(col);
  const framekit::Frame keys = framekit::unique(one);
  std::vector<std::string> out;
  const framekit::Column& c = keys.column(0);
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    const framekit::Scalar v = c.get(i);
    if (v.is_na()) continue;
    std::string text = v.to_string();
    if (text.empty() || text == "None") continue;
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::optional<std::string>> as_input(const std::vector<std::string>& values) {
  return {values.begin(), values.end()};
}

std::vector<std::int64_t> present(const std::vector<std::optional<std::int64_t>>& parsed) {
  std::vector<std::int64_t> out;
  for (const auto& p : parsed)
    if (p) out.push_back(*p);
  return out;
}

// The detector's format, or nullopt when it finds none.
std::optional<std::string> detected_format(const std::vector<std::string>& values) {
  const std::string f = detect_format(values).get_format_string();
  if (f.empty()) return std::nullopt;
  return f;
}

std::string default_text(std::int64_t ns) {
  return format_datetime(ns, ns % 1000000000 == 0 ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M:%S.%f");
}

// Parses the values with `format` and fills the range; raises when one does not fit.
void range_in_format(const logging::LoggerArg& logger, const std::string& dtcol, const std::string& name,
                     const std::string& format, DateFormatStats& r) {
  const auto times = present(to_datetime_fast(as_input(r.unique_values), format));
  if (times.empty()) raise<ValueError>("no date values");
  const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
  r.timespan = static_cast<double>(*hi - *lo) / 1e9;
  r.min_date = format_datetime(*lo, format);
  r.max_date = format_datetime(*hi, format);
  logging::loggerdata(logger, fmt::format(fmt::runtime(kDateRange), dtcol, format, name, r.min_date, r.max_date,
                                          core::py_str(Value(r.timespan))));
}

}  // namespace

std::string format_datetime(std::int64_t ns, const std::string& format) {
  using namespace std::chrono;
  const sys_time<nanoseconds> tp{nanoseconds{ns}};
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss<nanoseconds> tod{tp - day};
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_hour = static_cast<int>(tod.hours().count());
  tm.tm_min = static_cast<int>(tod.minutes().count());
  tm.tm_sec = static_cast<int>(tod.seconds().count());
  tm.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  tm.tm_yday = static_cast<int>((day - sys_days{ymd.year() / January / 1}).count());
  // strftime knows no "%f": the microseconds go in first ("%%" stays as it is).
  std::string fmt;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 'f') {
        char micro[8];
        std::snprintf(micro, sizeof micro, "%06lld",
                      static_cast<long long>(duration_cast<microseconds>(tod.subseconds()).count()));
        fmt += micro;
      } else {
        fmt += format.substr(i, 2);
      }
      ++i;
    } else {
      fmt += format[i];
    }
  }
  std::string out(fmt.size() * 4 + 64, '\0');
  const std::size_t n = fmt.empty() ? 0 : std::strftime(out.data(), out.size(), fmt.c_str(), &tm);
  out.resize(n);
  return out;
}

namespace {

DateFormatStats get_date_format_and_stats_body(const logging::LoggerArg& logger,
                                               const framekit::Frame& train_dt, const std::string& dtcol,
                                               const std::string& name) {
  DateFormatStats r;
  auto& rng = core::ProcessRng::instance().numpy();
  const auto n = static_cast<std::int64_t>(train_dt.nrows());
  // Quick sample and format.
  r.unique_values = distinct_values(train_dt, dtcol, rng.choice(n, std::min(n, kQuickRows), false));
  const std::vector<std::string> quick_values = r.unique_values;
  try {
    to_datetime_fast(as_input(r.unique_values));
    const auto f = detected_format(r.unique_values);
    if (!f) raise<ValueError>("no date format");
    to_datetime_fast(as_input(r.unique_values), *f);
    r.train_date_format = *f;
  } catch (const std::exception&) {
    r.train_date_format.clear();
  }
  if (!r.train_date_format.empty()) {
    // Statistics on a larger sample, kept in row order.
    const std::int64_t stats_rows = config::config().get_int("max_rows_col_stats");
    std::optional<std::vector<std::int64_t>> rows;
    if (n > 2 * stats_rows) {
      rows = rng.choice(n, stats_rows, false);
      std::stable_sort(rows->begin(), rows->end());
    }
    r.unique_values = distinct_values(train_dt, dtcol, rows);
    try {
      range_in_format(logger, dtcol, name, r.train_date_format, r);
      return r;
    } catch (const std::exception&) {
      r.train_date_format.clear();
    }
    // A value of the larger sample does not fit: detect again on rows drawn with replacement.
    try {
      const std::int64_t detect_rows = config::config().get_int("max_rows_datetime_format_detection");
      r.unique_values = distinct_values(train_dt, dtcol, rng.choice(n, std::min(n, detect_rows), true));
      const auto f = detected_format(r.unique_values);
      if (!f) raise<ValueError>("no date format");
      r.train_date_format = *f;
      range_in_format(logger, dtcol, name, r.train_date_format, r);
    } catch (const std::exception&) {
      r.train_date_format.clear();
    }
    return r;
  }
  logging::loggerdata(logger, core::pyformat(kNoColumnDateFormat, Value(dtcol)));
  try {
    const auto times = present(to_datetime_fast(as_input(quick_values)));
    r.parsed_values = times;
    logging::loggerdata(logger, core::pyformat(kDateParsedWithoutFormat, Value(dtcol)));
    if (times.empty()) raise<ValueError>("no date values");
    const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
    logging::loggerdata(logger,
                        fmt::format(fmt::runtime(kDateRangeUnknownFormat), dtcol, "format unknown", name,
                                    default_text(*lo), default_text(*hi)));
    r.train_date_format = "N/A";
    r.timespan = static_cast<double>(*hi - *lo) / 1e9;
    r.min_date = default_text(*lo);
    r.max_date = default_text(*hi);
  } catch (const std::exception&) {
  }
  return r;
}

}  // namespace

DateFormatStats get_date_format_and_stats(const logging::LoggerArg& logger, const framekit::Frame& train_dt,
                                          const std::string& dtcol, const std::string& name) {
  return process::trace_call("get_date_format_and_stats", {},
                             [&] { return get_date_format_and_stats_body(logger, train_dt, dtcol, name); });
}

}  // namespace vennelcore::experiment
