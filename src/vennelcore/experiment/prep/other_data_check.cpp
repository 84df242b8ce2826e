/*
 * Checks the values of a further data set against what the training columns require and throws an
 * error naming the data set, column, value and source row at the first one that does not fit. The
 * checks only read the frame; missing columns are skipped. Text columns get the closest look,
 * since a column that should hold numbers or dates arrives as text when some entry could not be
 * read. Row deletions are tracked separately, so that messages still give the row as the user
 * supplied it.
 */
#include "vennelcore/experiment/prep/other_data_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "framekit/text/text_format.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/dates/parse.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

namespace {

// Boolean columns do not count as numbers here, so `check_other_numbers` leaves them out.
bool holds_numbers(framekit::LType t) {
  return t == framekit::LType::int_ || t == framekit::LType::real;
}

// Leading and trailing blanks, which the reader's number parse also allows.
std::string_view other_trimmed(std::string_view s) {
  // An entry of blanks only becomes an empty view. The result points into the argument and must
  // not outlive it.
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The row as the data were given, counted from 1.
std::int64_t source_row(const OtherData& other, std::size_t i) {
  // Without a map, or past its end, the position itself is used. With rows {0, 2, 5} position 1 is
  // reported as row 3.
  const auto* rows = other.source_rows;
  return (rows && i < rows->size() ? (*rows)[i] : static_cast<std::int64_t>(i)) + 1;
}

// The texts the reader takes as True/False.
bool is_bool_text(std::string_view t) {
  for (const std::string_view b : {"True", "False", "true", "false", "TRUE", "FALSE"})
    if (t == b) return true;
  return false;
}

// Compares the text as it stands, without trimming, so " None " is not taken as missing.
bool no_date_text(std::string_view text) { return text.empty() || text == "None"; }

// The message templates rely on this argument order: name, origin, value, column, row, then the
// extras. `[[noreturn]]` matters to callers that use a parsed value right after the call.
[[noreturn]] void refuse_other_value(std::string_view message, const OtherData& other,
                                     const std::string& value, const std::string& column, std::size_t i,
                                     std::vector<Value> more = {}) {
  std::vector<Value> args{Value(other.name), Value(other.origin), Value(value), Value(column),
                          Value(source_row(other, i))};
  for (auto& v : more) args.push_back(std::move(v));
  raise<InvalidDataError>(core::pyformat(message, args));
}

}  // namespace

void check_other_numbers(const framekit::Frame& train, const OtherData& other,
                         const std::vector<std::string>& skip, const std::vector<std::string>& read_as_bool) {
  std::vector<std::string> columns;
  for (const auto& c : train.names()) {
    if (std::find(skip.begin(), skip.end(), c) != skip.end()) continue;
    // The training column decides which columns must be numeric; the other data's own type is
    // looked at later.
    if (holds_numbers(train.column(c).ltype())) columns.push_back(c);
  }
  check_number_columns(other, columns, read_as_bool);
}

void check_number_columns(const OtherData& other, const std::vector<std::string>& columns,
                          const std::vector<std::string>& read_as_bool) {
  for (const auto& c : columns) {
    if (!other.frame.has_column(c)) continue;
    const framekit::Column& col = other.frame.column(c);
    // A column that is not text was already read as typed values and holds nothing to refuse here.
    if (col.ltype() != framekit::LType::str) continue;
    const bool bools = std::find(read_as_bool.begin(), read_as_bool.end(), c) != read_as_bool.end();
    for (std::size_t i = 0; i < col.nrows(); ++i) {
      if (col.is_na(i)) continue;
      const std::string_view text = col.str(i);
      const std::string_view t = other_trimmed(text);
      // Blank entries pass like missing ones, and " 12 " passes because the blanks are cut first.
      if (t.empty() || framekit::parse_double(t)) continue;
      if (bools && is_bool_text(t)) continue;
      // Reports the untrimmed text, so it can be found in the source as written.
      refuse_other_value(bools ? kOtherDataNotBool : kOtherDataNotNumber, other, std::string(text), c, i);
    }
  }
}

void check_other_float32_range(const framekit::Frame& train, const OtherData& other,
                               const std::vector<std::string>& skip) {
  std::vector<std::string> columns;
  for (const auto& c : train.names()) {
    if (std::find(skip.begin(), skip.end(), c) != skip.end()) continue;
    // Only columns stored as float32 in training are narrowed, so wider ones need no limit.
    if (train.column(c).stype() == framekit::SType::float32) columns.push_back(c);
  }
  check_float32_columns(other, columns);
}

void check_float32_columns(const OtherData& other, const std::vector<std::string>& columns,
                           std::string_view message, bool infinities) {
  // 1e39 exceeds the float32 maximum of about 3.4e38 and is refused. Infinity is refused only on
  // request, and NaN passes because its comparison is false.
  const auto beyond = [infinities](double v) {
    if (std::isinf(v)) return infinities;
    return std::fabs(v) > std::numeric_limits<float>::max();
  };
  for (const auto& c : columns) {
    if (!other.frame.has_column(c)) continue;
    const framekit::Column& col = other.frame.column(c);
    const bool text = col.ltype() == framekit::LType::str;
    // Integer and float32 columns cannot exceed the float32 range, so only float64 and text need a
    // scan.
    if (!text && col.stype() != framekit::SType::float64) continue;
    for (std::size_t i = 0; i < col.nrows(); ++i) {
      if (col.is_na(i)) continue;
      if (!text) {
        const double v = col.get(i).as_double();
        if (beyond(v)) refuse_other_value(message, other, core::py_str(Value(v)), c, i);
        continue;
      }
      const std::string_view t = other_trimmed(col.str(i));
      // Text that does not parse is passed over; refusing it is left to the number checks.
      if (const auto v = framekit::parse_double(t); v && beyond(*v))
        refuse_other_value(message, other, std::string(col.str(i)), c, i);
    }
  }
}

void check_regression_target_range(const OtherData& data, const std::string& target, bool infinities) {
  check_float32_columns(data, {target}, kTargetBeyondFloat32, infinities);
}

void check_weight_range(const OtherData& data, const std::string& weight) {
  check_float32_columns(data, {weight}, kWeightBeyondFloat32);
}

void refuse_other_target_class(const OtherData& other, const std::string& value, const std::string& target,
                               std::size_t i, const std::vector<std::string>& classes) {
  // The allowed classes are shown as a Python list, such as ['a', 'b'].
  Value::List listed;
  for (const auto& c : classes) listed.emplace_back(c);
  refuse_other_value(kOtherDataTargetNotClass, other, value, target, i,
                     {Value(core::py_repr(Value::list(std::move(listed))))});
}

void check_other_regression_target(const OtherData& other, const std::string& target, bool infinities) {
  if (!other.frame.has_column(target)) return;
  const framekit::Column& col = other.frame.column(target);
  // A typed column needs the range check only. For text, all rows are first tested for being
  // numbers, so a non-number is reported even when an earlier row is out of range.
  if (col.ltype() != framekit::LType::str) return check_regression_target_range(other, target, infinities);
  for (std::size_t i = 0; i < col.nrows(); ++i) {
    if (col.is_na(i)) continue;
    const std::string_view text = col.str(i);
    const std::string_view t = other_trimmed(text);
    if (t.empty() || framekit::parse_double(t)) continue;
    refuse_other_value(kOtherDataTargetNotNumber, other, std::string(text), target, i);
  }
  check_regression_target_range(other, target, infinities);
}

void check_other_dates(const OtherData& other,
                       const std::vector<std::pair<std::string, std::string>>& formats,
                       const std::optional<std::string>& time_column) {
  for (const auto& [c, format] : formats) {
    // The time column gets its own messages and is stricter: a missing date is accepted elsewhere,
    // but not here.
    const bool times = time_column == c;
    if (format.empty() || format == "N/A" || !other.frame.has_column(c)) continue;
    const framekit::Column& col = other.frame.column(c);
    if (col.ltype() != framekit::LType::str) continue;
    for (std::size_t i = 0; i < col.nrows(); ++i) {
      const std::string text = col.is_na(i) ? std::string() : std::string(col.str(i));
      // An empty text and "None" count as missing along with real missing entries.
      if (col.is_na(i) || no_date_text(text)) {
        if (times) refuse_other_value(kOtherDataTimeMissing, other, text, c, i);
        continue;
      }
      const auto parsed = parse_datetime(text, format);
      if (!parsed)
        refuse_other_value(times ? kOtherDataNotTime : kOtherDataNotDate, other, text, c, i, {Value(format)});
      // The text matched the format but names a moment outside the supported range, which gets a
      // message of its own.
      if (parsed->out_of_bounds)
        refuse_other_value(times ? kOtherDataTimeOutOfRange : kOtherDataDateOutOfRange, other, text, c, i);
    }
  }
}

void drop_source_rows(std::vector<std::int64_t>& source_rows, std::size_t nrows,
                      const std::vector<std::int64_t>& deleted) {
  if (deleted.empty()) return;
  // An empty map stands for rows still in their original places, so it is filled in at the first
  // deletion; `nrows` is used only then.
  if (source_rows.empty()) {
    source_rows.resize(nrows);
    for (std::size_t i = 0; i < nrows; ++i) source_rows[i] = static_cast<std::int64_t>(i);
  }
  // `deleted` holds positions in the current frame, not source rows: from {0, 1, 2, 3}, deleting 1
  // leaves {0, 2, 3}, and deleting 1 again leaves {0, 3}. Marking first makes order and duplicates
  // irrelevant, and positions out of range are ignored.
  std::vector<bool> gone(source_rows.size(), false);
  for (const std::int64_t d : deleted)
    if (d >= 0 && static_cast<std::size_t>(d) < gone.size()) gone[static_cast<std::size_t>(d)] = true;
  // Compacts in place; `kept` never runs ahead of `i`, so no entry is overwritten before it is
  // read.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < source_rows.size(); ++i)
    if (!gone[i]) source_rows[kept++] = source_rows[i];
  source_rows.resize(kept);
}

bool mostly_in_date_format(const framekit::Column& col, const std::string& format) {
  if (format.empty() || format == "N/A") return false;
  // Nothing in a column of missing values contradicts the format.
  if (col.count_na() == col.nrows()) return true;
  if (col.ltype() != framekit::LType::str) return false;
  std::size_t present = 0, in_format = 0;
  for (std::size_t i = 0; i < col.nrows(); ++i) {
    if (col.is_na(i)) continue;
    const std::string_view text = col.str(i);
    if (no_date_text(text)) continue;
    ++present;
    // A date out of the engine's range is still written in the format.
    if (parse_datetime(text, format)) ++in_format;
  }
  // A strict majority is needed: 2 of 4 is not enough, 3 of 5 is. A column holding nothing but
  // empty or "None" texts passes, as it does not contradict the format.
  return present == 0 || 2 * in_format > present;
}

}  // namespace vennelcore::experiment
