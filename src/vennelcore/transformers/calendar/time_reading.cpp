#include "vennelcore/transformers/calendar/time_reading.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/calendar/messages.h"
#include "vennelcore/transformers/dates/date_reading.h"
#include "vennelcore/transformers/dates/dates.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

// Integer columns of every width hold period labels: a frame keeps small
// integers in narrow columns, so labels read back from a file need not be
// int64.
TimeKind time_kind(const framekit::Column& c) {
  switch (c.stype()) {
    case framekit::SType::int8:
    case framekit::SType::int16:
    case framekit::SType::int32:
    case framekit::SType::int64: return TimeKind::labels;
    case framekit::SType::str32:
    case framekit::SType::str64: return TimeKind::text;
    case framekit::SType::time64: return TimeKind::stamps;
    default: return TimeKind::other;
  }
}

Stamps decode_label_times(const core::Value& encoder, const framekit::Frame& X, const std::string& col) {
  const auto dec = encoder.is_null() ? nullptr : encoder.as_object<DatetimeLabelDecoder>();
  if (dec == nullptr) throw AttributeError("'NoneType' object has no attribute 'inverse_transform'");
  const framekit::Frame decoded = dec->inverse_transform(X.select_one(col));
  return read_date_column(col, decoded.column(0), std::nullopt);
}

Stamps read_calendar_times(const framekit::Frame& X, const std::string& col, const core::Value& encoder,
                           const std::optional<std::string>& format) {
  const framekit::Column& c = X.column(col);
  switch (time_kind(c)) {
    case TimeKind::labels: return decode_label_times(encoder, X, col);
    case TimeKind::stamps: return read_date_column(col, c, std::nullopt);
    case TimeKind::text: return read_date_column(col, c, format);
    case TimeKind::other: break;
  }
  throw AttributeError(std::string(calendar_msg::kNotDatetimeLike));
}

}  // namespace vennelcore::transformers
