#include "vennelcore/experiment/prep/other_data_check.h"

#include <algorithm>

#include "framekit/text/text_format.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/dates/parse.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

namespace {

bool holds_numbers(framekit::LType t) {
  return t == framekit::LType::int_ || t == framekit::LType::real;
}

// Leading and trailing blanks, which the reader's number parse also allows.
std::string_view other_trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

[[noreturn]] void refuse_other_value(std::string_view message, const OtherData& other,
                                     const std::string& value, const std::string& column,
                                     std::vector<Value> more = {}) {
  std::vector<Value> args{Value(other.name), Value(other.origin), Value(value), Value(column)};
  for (auto& v : more) args.push_back(std::move(v));
  raise<InvalidDataError>(core::pyformat(message, args));
}

}  // namespace

void check_other_numbers(const framekit::Frame& train, const OtherData& other,
                         const std::vector<std::string>& skip) {
  for (const auto& c : train.names()) {
    if (std::find(skip.begin(), skip.end(), c) != skip.end() || !other.frame.has_column(c)) continue;
    if (!holds_numbers(train.column(c).ltype())) continue;
    const framekit::Column& col = other.frame.column(c);
    if (col.ltype() != framekit::LType::str) continue;
    for (std::size_t i = 0; i < col.nrows(); ++i) {
      if (col.is_na(i)) continue;
      const std::string_view text = col.str(i);
      const std::string_view t = other_trimmed(text);
      if (t.empty() || framekit::parse_double(t)) continue;
      refuse_other_value(kOtherDataNotNumber, other, std::string(text), c);
    }
  }
}

void check_other_dates(const OtherData& other,
                       const std::vector<std::pair<std::string, std::string>>& formats) {
  for (const auto& [c, format] : formats) {
    if (format.empty() || format == "N/A" || !other.frame.has_column(c)) continue;
    const framekit::Column& col = other.frame.column(c);
    if (col.ltype() != framekit::LType::str) continue;
    for (std::size_t i = 0; i < col.nrows(); ++i) {
      if (col.is_na(i)) continue;
      const std::string text(col.str(i));
      if (text.empty() || text == "None") continue;
      const auto parsed = parse_datetime(text, format);
      if (!parsed) refuse_other_value(kOtherDataNotDate, other, text, c, {Value(format)});
      if (parsed->out_of_bounds) refuse_other_value(kOtherDataDateOutOfRange, other, text, c);
    }
  }
}

}  // namespace vennelcore::experiment
