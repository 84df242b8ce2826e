#pragma once
// Text forms of values, as the host language writes them, and the parsers
// of input texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexo_runtime/errors.h"

namespace vexo_runtime {

// Python's str() of a float: shortest round trip, "1.0" for whole values,
// exponent form outside [1e-4, 1e16) ("1e-05", "1e+16"), "inf", "-inf",
// "nan". The float overload gives the shortest form of the single-precision
// value, as NumPy writes a float32.
std::string py_str(double v);
std::string py_str(float v);
// The same appended to `out`.
void append_py_str(std::string& out, double v);
void append_py_str(std::string& out, float v);
inline std::string py_str(std::int64_t v) { return std::to_string(v); }
inline std::string py_str_bool(bool v) { return v ? "True" : "False"; }

// Whole-text parsers; nullopt when the text is not such a value.
std::optional<std::int64_t> parse_int(std::string_view s);
std::optional<double> parse_double(std::string_view s);
std::optional<bool> parse_bool(std::string_view s);

// A date-time text: by `format` (strftime directives %Y %y %m %d %H %I %M %S
// %f %p %b %B %j %% and literal characters) when one is given, otherwise
// ISO forms ("2020-01-31", "2020-01-31 10:20:30.5", "2020-01-31T10:20",
// "2020/01/31"). Nanoseconds since 1970-01-01T00:00:00.
// A text that names a valid date-time out of what nanoseconds since 1970 hold
// (before 1677-09-21 00:12:43, after 2262-04-11 23:47:16) throws
// OutOfBoundsStamp, whose message names the stamp.
std::optional<std::int64_t> parse_datetime(std::string_view s, std::string_view format);
class OutOfBoundsStamp : public Error {
 public:
  using Error::Error;
};
// "2020-01-31 10:20:30" (with ".123456" or ".123456789" when the stamp has
// a fraction of a second).
std::string format_datetime(std::int64_t ns);

}  // namespace vexo_runtime
