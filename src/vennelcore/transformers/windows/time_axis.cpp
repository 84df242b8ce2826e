#include "vennelcore/transformers/windows/time_axis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/floor_div.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/dates/date_parts.h"
#include "vennelcore/transformers/windows/messages.h"
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::transformers {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// 1900-01-01 00:00:00 in seconds since the epoch.
const std::int64_t kReferenceSeconds = utils::days_from_civil(1900, 1, 1) * 86'400;

}  // namespace

std::vector<std::optional<std::int64_t>> read_times(const std::string& name, const framekit::Column& col,
                                                    const std::optional<std::string>& format) {
  const std::size_t n = col.nrows();
  std::vector<std::optional<std::int64_t>> out(n);
  if (n == 0) return out;  // no values to infer a format from
  switch (col.ltype()) {
    case framekit::LType::time: {
      const auto ms = col.span<std::int64_t>();
      for (std::size_t i = 0; i < n; ++i)
        if (!col.is_na(i)) out[i] = ms[i] * 1'000'000;
      return out;
    }
    case framekit::LType::str: {
      std::vector<std::optional<std::string>> text(n);
      for (std::size_t i = 0; i < n; ++i)
        if (!col.is_na(i)) text[i] = std::string(col.str(i));
      return utils::to_datetime_fast(text, format);
    }
    case framekit::LType::int_:
    case framekit::LType::real:
    case framekit::LType::bool_: {
      if (format) {
        std::vector<std::optional<std::string>> text(n);
        for (std::size_t i = 0; i < n; ++i)
          if (!col.is_na(i)) text[i] = col.get(i).to_string();
        return utils::to_datetime_fast(text, format);
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (col.is_na(i)) continue;
        const auto v = col.get(i);
        out[i] = v.is_real() ? static_cast<std::int64_t>(v.as_double()) : v.as_int();
      }
      return out;
    }
    default:
      throw TypeError(pyformat(windows_msg::kTimeKind, name, std::string(framekit::ltype_name(col.ltype()))));
  }
}

std::vector<double> seconds_since_reference(const std::vector<std::optional<std::int64_t>>& ns) {
  std::vector<double> out(ns.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < ns.size(); ++i)
    if (ns[i]) out[i] = static_cast<double>(core::floor_div(*ns[i], kNsPerSecond) - kReferenceSeconds);
  return out;
}

double lag_unit_seconds(std::string_view u) {
  if (u == "minute") return 60.0;
  if (u == "hour") return 60.0 * 60;
  if (u == "day") return 60.0 * 60 * 24;
  if (u == "week") return 60.0 * 60 * 24 * 7;
  if (u == "month") return 60.0 * 60 * 24 * 30.5;
  if (u == "quarter") return 60.0 * 60 * 24 * 91.25;
  if (u == "year") return 60.0 * 60 * 24 * 365;
  return 1.0;
}

double step_unit_seconds(std::string_view u) {
  if (u == "minute") return 60;
  if (u == "hour") return 3600;
  if (u == "day") return 86400;
  if (u == "week") return 604800;
  if (u == "month") return 2592000;
  if (u == "quarter") return 7862400;
  if (u == "year") return 31536000;
  return 1;
}

TimeSteps time_steps(const std::string& name, const std::vector<double>& seconds, double unit, bool clip) {
  if (seconds.empty()) throw InvalidDataError(std::string(windows_msg::kNoRows));
  TimeSteps t;
  t.steps.resize(seconds.size());
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    if (std::isnan(seconds[i]))
      throw InvalidDataError(pyformat(windows_msg::kMissingTime, name, static_cast<std::int64_t>(i)));
    const double q = seconds[i] / unit;
    t.steps[i] = q;
    lo = std::min(lo, q);
    hi = std::max(hi, q);
  }
  t.min = static_cast<std::int64_t>(std::ceil(lo));
  t.max = static_cast<std::int64_t>(std::trunc(hi));
  if (clip) {
    const auto mn = static_cast<double>(t.min), mx = static_cast<double>(t.max);
    for (double& q : t.steps) {
      const double m = mn > q ? mn : q;
      q = std::trunc(mx < m ? mx : m);
    }
  }
  return t;
}

std::string time_text(std::int64_t ns) {
  const std::int64_t s = core::floor_div(ns, kNsPerSecond);
  const CalendarParts p = calendar_parts(s * kNsPerSecond);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", p.year, p.month, p.day, p.hour, p.minute,
                     p.second);
}

}  // namespace vennelcore::transformers
