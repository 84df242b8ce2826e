#pragma once
// Reading the date columns of the calendar transformers as nanoseconds
// since 1970-01-01: integer period labels are decoded by the experiment's
// datetime label encoder, text is parsed with the strict date parser (the
// given format, else inference; "", "None" and missing values are missing),
// and date-time columns are taken as they are. Any other column kind is an
// AttributeError: no calendar part can be taken of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/dates/date_parts.h"

namespace vennelcore::transformers {

enum class TimeKind { labels, text, stamps, other };
// Integer columns of any width hold labels.
TimeKind time_kind(const framekit::Column& c);

// Labels of the column `col` of X turned back into date-times by `encoder`
// (a DatetimeLabelDecoder, which finds its own time column by name: a
// column of another name fails with the frame's KeyError).
Stamps decode_label_times(const core::Value& encoder, const framekit::Frame& X, const std::string& col);

// The column read as date-times by its kind; `format` applies to text.
// Text that neither `format` nor an inferred layout reads: the parser's
// ValueError, naming the column and the value.
// Labels without an encoder: AttributeError.
Stamps read_calendar_times(const framekit::Frame& X, const std::string& col, const core::Value& encoder,
                           const std::optional<std::string>& format);

// Days since 1970-01-01 of a nanosecond stamp (floor).
inline std::int64_t day_of_ns(std::int64_t ns) {
  constexpr std::int64_t kDayNs = 86'400'000'000'000;
  return ns >= 0 ? ns / kDayNs : -((-(ns + 1)) / kDayNs) - 1;
}

}  // namespace vennelcore::transformers
