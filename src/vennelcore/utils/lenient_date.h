#pragma once
// The lenient date-time reader: no format is given, the text's own layout
// decides, in the manner of dateutil's `parse` with its default settings.
//
//   parse_lenient("12/31/2017")                 -> 2017-12-31 00:00:00
//   parse_lenient("2018-03-01T10:00:00+02:00")  -> 2018-03-01 10:00:00+02:00
//   parse_lenient("Mar 5, 2018 4:30 PM")        -> 2018-03-05 16:30:00
//
// - An ambiguous numeric date is read month first (01/05/2018 is January 5),
//   a four-digit or a >31 number is the year; two-digit years land within 50
//   years of the current one.
// - Month and weekday names in English (full or three letters), "AM"/"PM",
//   "T" between date and time, "Z", "UTC" and "GMT", and offsets "+HH:MM",
//   "+HHMM" or "+HH" are understood; a zone given in the text is kept.
// - Fields the text lacks come from today's date (the time of day from
//   midnight).
// Unlike the strict parser (date_parse.h), which the engine's columns use,
// this one serves texts whose layout is not known beforehand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/core/civil_date.h"

namespace vennelcore::utils {

struct LenientDatetime {
  // Wall-clock time as microseconds since 1970-01-01T00:00:00 (of its own zone).
  std::int64_t wall_us = 0;
  // Minutes east of UTC, when the text named a zone.
  std::optional<int> offset_minutes;

  // The instant in microseconds since the epoch (a time without a zone is taken as UTC).
  std::int64_t utc_us() const { return wall_us - std::int64_t{offset_minutes.value_or(0)} * 60'000'000; }
};

// nullopt when the text cannot be read as a date-time.
std::optional<LenientDatetime> parse_lenient(std::string_view text,
                                             std::optional<core::CivilDate> today = std::nullopt);
// The same, failing with ValueError "Unknown string format: <text>" (or
// "day is out of range for month: <text>" for a date that does not exist).
LenientDatetime parse_lenient_strict(std::string_view text,
                                     std::optional<core::CivilDate> today = std::nullopt);

// "2018-03-01 10:00:00", then ".ffffff" when the microseconds are not zero,
// then "+HH:MM" when the value carries a zone.
std::string datetime_text(const LenientDatetime& t);

// `t` moved by `seconds` (microsecond precision), keeping its zone.
LenientDatetime add_seconds(const LenientDatetime& t, double seconds);

// Orders by instant; -1, 0 or 1.
int compare(const LenientDatetime& a, const LenientDatetime& b);

}  // namespace vennelcore::utils
