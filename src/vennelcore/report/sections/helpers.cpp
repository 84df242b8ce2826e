/*
 * Turns durations into text, names time periods, reads nested records and prepares the statistics
 * of one dataset column for the report sections. Both duration functions cut their input through
 * the same whole-second conversion, so they refuse the same values with the same errors. The
 * column lookup is built on the two record readers, which take a null field as absent and not as
 * an error.
 */
#include "vennelcore/report/sections/helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/floor_div.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::report {

namespace {

// int(x): truncation toward zero; TypeError for what is not a number.
std::int64_t whole_seconds(const Value& seconds) {
  if (seconds.is_integral()) return seconds.as_int();
  if (seconds.is_double()) {
    const double d = seconds.as_double();
    // NaN and infinity have no integer value, so they must be refused before the cast below.
    // Finite fractions lose their decimals: 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(d)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(d)) throw OverflowError("cannot convert float infinity to integer");
    return static_cast<std::int64_t>(std::trunc(d));
  }
  throw TypeError("int() argument must be a string, a bytes-like object or a number, not '" +
                  seconds.type_name() + "'");
}

struct Unit {
  std::int64_t seconds;
  std::string_view word;
};
// Rows are matched by equality, so their order is free as long as no two share the same seconds.
constexpr Unit kUnits[] = {
    {.seconds = 1, .word = "second"},        {.seconds = 60, .word = "min"},
    {.seconds = 3600, .word = "hour"},       {.seconds = 86400, .word = "day"},
    {.seconds = 604800, .word = "week"},     {.seconds = 2628000, .word = "month"},
    {.seconds = 7884000, .word = "quarter"}, {.seconds = 31540000, .word = "year"},
};

}  // namespace

Value format_time(const Value& seconds) {
  const std::int64_t s = whole_seconds(seconds);
  // Floor division keeps the rest between 0 and 86399 for negative input too. 93784 gives 1 day, 2
  // hours, 3 minutes and 4 seconds; -1 gives -1 day and a rest of 86399, so its clock reads "-1
  // day, 23:59:59".
  const std::int64_t days = core::floor_div(s, 86400);
  std::int64_t r = s - 86400 * days;
  const std::int64_t hours = core::floor_div(r, 3600);
  r -= 3600 * hours;
  const std::int64_t mins = core::floor_div(r, 60);
  r -= 60 * mins;
  std::string sentence;
  // The sentence names the largest unit above zero and the one below it and drops the rest. The
  // words stay plural, as in "1 days and 2 hours".
  if (days > 0) {
    sentence = pyformat("%d days and %d hours", days, hours);
  } else if (hours > 0) {
    sentence = pyformat("%d hours and %d minutes", hours, mins);
  } else if (mins > 0) {
    sentence = pyformat("%d minutes and %d seconds", mins, r);
  } else {
    sentence = pyformat("%d seconds", r);
  }
  // The clock text is str() of a time delta: the days, then h:mm:ss.
  std::string clock = pyformat("%d:%02d:%02d", hours, mins, r);
  // With zero days the clock has no prefix: 7384 gives "2:03:04".
  if (days != 0) clock = pyformat("%d %s, ", days, (days == 1 || days == -1) ? "day" : "days") + clock;
  return Value::dict({{Value("formatted_time"), Value(sentence)}, {Value("string_time"), Value(clock)}});
}

std::string get_time_unit(const Value& seconds) {
  if (seconds.is_number()) {
    // The periods below one second are compared before the cut to whole seconds, which would turn
    // 0.001 into 0.
    const double d = seconds.as_double();
    if (d == 1e-9) return "row";
    if (d == 1e-6) return "microsecond";
    if (d == 1e-3) return "millisecond";
  }
  const std::int64_t n = whole_seconds(seconds);
  // The cut value is compared, so 60.9 still gives "min", while 90 matches no row and gives "90
  // seconds".
  for (const auto& u : kUnits)
    if (u.seconds == n) return std::string(u.word);
  return std::to_string(n) + " seconds";
}

records::RecordPtr field_record(const records::Record& r, std::string_view field, std::string_view kind) {
  const Value& v = r.get(field);
  if (v.is_null()) return nullptr;
  return records::read_record(v, kind);
}

std::vector<records::RecordPtr> field_records(const records::Record& r, std::string_view field,
                                              std::string_view kind) {
  std::vector<records::RecordPtr> out;
  const Value& v = r.get(field);
  if (v.is_null()) return out;
  for (const auto& item : v.as_sequence()) out.push_back(records::read_record(item, kind));
  return out;
}

records::RecordPtr get_stats_data(const records::Record& data, std::string_view col) {
  for (const auto& column : field_records(data, "columns", "DatasetColumn")) {
    // A column whose name is not text is passed over, since it cannot equal `col`.
    if (!column->get("name").is_string() || column->get("name").as_string() != col) continue;
    const auto stats = field_record(*column, "stats", "DatasetColumnStats");
    if (!stats) throw AttributeError("'NoneType' object has no attribute 'is_numeric'");
    const bool numeric = stats->get("is_numeric").truthy();
    auto rec = numeric ? field_record(*stats, "numeric", "DatasetNumericColumnStats")
                       : field_record(*stats, "non_numeric", "DatasetNonNumericColumnStats");
    if (!rec) throw AttributeError("'NoneType' object has no attribute 'hist_ticks'");
    const Value& type = column->get("data_type");
    if (type.is_string() && (type.as_string() == "int" || type.as_string() == "real")) {
      Value::List ticks;
      const Value& old = rec->get("hist_ticks");
      if (!old.is_null()) {
        for (const auto& t : old.as_sequence()) {
          if (t.is_number()) {
            ticks.emplace_back(t.as_double());
            continue;
          }
          const std::string& s = t.as_string();
          char* end = nullptr;
          const double d = std::strtod(s.c_str(), &end);
          // strtod stops at the first character it cannot read, so "1.5x" leaves `end` at "x" and
          // is refused. Empty text needs its own test, because `end` then already stands on the
          // closing zero.
          if (s.empty() || *end != '\0') throw ValueError("could not convert string to float: " + py_repr(t));
          ticks.emplace_back(d);
        }
        // The ticks are set only once all are converted, so a bad one leaves the record as it was.
        rec->set("hist_ticks", Value::list(std::move(ticks)));
      }
    }
    return rec;
  }
  throw Exception("");
}

std::string custom_strip(std::string_view x) {
  std::string out(x);
  std::replace(out.begin(), out.end(), ' ', '_');
  std::replace(out.begin(), out.end(), '/', 'X');
  return out;
}

void handle_exception(const Value& err_msg, const logging::LoggerArg& logger) {
  std::fputs((py_str(err_msg) + "\n").c_str(), stdout);
  // Flushed at once, so the message is out before the traceback is logged.
  std::fflush(stdout);
  std::string tb = logging::current_exception_text();
  if (!tb.ends_with('\n')) tb += '\n';
  logging::loggererror(logger, tb);
}

}  // namespace vennelcore::report
