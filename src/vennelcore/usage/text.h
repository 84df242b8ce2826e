#pragma once
// Text helpers of the usage events: URL and form encoding, the clock, texts
// shortened by characters (never bytes) and turned into one line.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vennelcore::usage {

// A hit: protocol field names and text values, in the order they were set.
using Hit = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes the UTF-8 bytes of `x`; letters, digits, "_", ".", "-" and
// "/" stay as they are; other bytes become "%XX" (upper-case hex).
std::string urlencode(std::string_view x);
// A hit as an HTML form body: name=value pairs joined by "&", blanks as "+",
// every byte but letters, digits, "_", "." and "-" as "%XX".
std::string form_encode(const Hit& hit);

// Milliseconds since the Unix epoch on the wall clock.
std::int64_t current_time_millis();
// Whole seconds from `start_time_millis` to now, truncated toward zero.
std::int64_t calc_delta_seconds(std::int64_t start_time_millis);

// The first 3000 characters of `msg`.
std::string limited_size_front(std::string_view msg);
// `msg` when it has at most 3000 characters; else its first 1500, "......"
// and its last 1500.
std::string limited_size_front_back(std::string_view msg);
// Every line feed replaced by " @@@ ".
std::string one_line(std::string_view text);

// A number's plain text: integers in decimal, reals as their shortest
// round-trip form with a point ("2.0", "1e-05").
std::string number_text(double value);
std::string number_text(std::int64_t value);
// A statistic as its caller counts it, whole or fractional: 2 gives "2",
// 2.0 gives "2.0".
using Number = std::variant<std::int64_t, double>;
std::string number_text(const Number& value);
// A score with three decimals ("0.912", "nan", "-0.000").
std::string score_text(double value);

}  // namespace vennelcore::usage
