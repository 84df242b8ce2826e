#pragma once
// Number and time text forms shared by casts, debug output and writers.
// Numbers follow Python's str(): 1.0 for whole reals, shortest round-trip
// digits, exponent form outside [1e-4, 1e16), "inf", "-inf", "nan".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace framekit {

std::string py_float_str(double v);
// Shortest digits that round-trip through float32.
std::string py_float32_str(float v);
// "YYYY-MM-DDTHH:MM:SS", with ".mmm" when the milliseconds are not 0.
std::string format_time_ms(int64_t ms);

// Parsers over whole fields (surrounding blanks allowed); nullopt when the
// text is not a value of that kind.
std::optional<int64_t> parse_int64(std::string_view s);
// Decimal and exponent forms, "inf", "-inf", "infinity", "nan" (any case).
std::optional<double> parse_double(std::string_view s);
// "True"/"true"/"TRUE"/"1" and "False"/"false"/"FALSE"/"0".
std::optional<bool> parse_bool(std::string_view s);
// "YYYY-MM-DD", optionally followed by "T" or " " and "HH:MM[:SS[.fff]]".
std::optional<int64_t> parse_time_ms(std::string_view s);

}  // namespace framekit
