/*
 * Turns reals and millisecond timestamps into text and parses text fields back into integers,
 * reals, booleans and timestamps. Both real formatters share py_repr_float(), which takes
 * to_chars' digits and lays them out again by Python's rules. The parsers first trim blanks and
 * report a field they reject as nullopt rather than by throwing. Timestamps count milliseconds
 * from 1970-01-01 with no time zone, and civil_from_days() and days_from_civil() are inverse
 * conversions that carry the calendar part each way. No state is kept between calls.
 */
#include "framekit/text/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace framekit {

namespace {

// Python's repr of a float, from the shortest round-trip digits that
// to_chars gives in scientific form ("d.ddde±XX").
template <class F>
std::string py_repr_float(F v) {
    // NaN and the infinities leave first because their text has no exponent for the split at 'e'
    // below.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    bool neg = false;
    if (!sci.empty() && sci[0] == '-') {
        neg = true;
        sci.remove_prefix(1);
    }
    size_t epos = sci.find('e');
    std::string mant(sci.substr(0, epos));
    int exp10 = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    std::string digits;
    // Leaves bare digits whose point belongs after the first one: 1500.0 arrives as "1.5e+03" and
    // becomes digits "15" with exp10 3. Zero keeps its single "0".
    for (char c : mant)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = neg ? "-" : "";
    // Exponents -4 to 15 are written out in full; 1e16 falls through and prints as "1e+16".
    if (exp10 >= -5 + 1 && exp10 < 16) {
        // Fixed notation.
        if (exp10 < 0) {
            // For 0.00012 the digits are "12" and exp10 is -4, so three zeros go between the point
            // and the digits.
            out += "0.";
            out.append(static_cast<size_t>(-exp10 - 1), '0');
            out += digits;
        } else {
            size_t intlen = static_cast<size_t>(exp10) + 1;
            // Too few digits to reach the point: "15" with intlen 4 gains two zeros, then ".0" so
            // that the text still reads as a real, "1500.0".
            if (digits.size() <= intlen) {
                out += digits;
                out.append(intlen - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, intlen);
                out += '.';
                out += digits.substr(intlen);
            }
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    char ebuf[16];
    // At least two exponent digits, as Python writes them: 1e-05, but 1e+100.
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    out += ebuf;
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only and ignores the locale; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of its year and January and
    // February belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
    // and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Subtracting 146096 first makes the division round down for negative z, so doe stays within 0
    // to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0, so January is 10 and February 11; the lines below turn it
    // back into 1 to 12 and move those two months into the next year.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Needs exactly n digits with no sign. `pos` and `out` change only on success.
bool read_digits(std::string_view s, size_t& pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += n;
    out = v;
    return true;
}

}  // namespace

std::string py_float_str(double v) { return py_repr_float(v); }
// Must stay a float on the way in: 0.1f prints as "0.1", while widened to double it would print as
// 0.10000000149011612.
std::string py_float32_str(float v) { return py_repr_float(v); }

std::string format_time_ms(int64_t ms) {
    // Floor division that cannot overflow at the ends of the int64 range.
    int64_t days = ms / 86400000;
    int64_t rem = ms % 86400000;
    // C++ division rounds toward zero, so times before 1970 need a borrow: -1 ms gives rem
    // 86399999 on day -1, printed as 1969-12-31T23:59:59.999.
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    int hh = static_cast<int>(rem / 3600000), mm = static_cast<int>(rem / 60000 % 60),
        ss = static_cast<int>(rem / 1000 % 60), fff = static_cast<int>(rem % 1000);
    char buf[64];
    if (fff)
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<long long>(y), m, d, hh,
                      mm, ss, fff);
    else
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y), m, d, hh, mm,
                      ss);
    return buf;
}

std::optional<int64_t> parse_int64(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value outside int64 sets ec, and a leftover tail such as the "a" of "12a" leaves ptr short
    // of the end; both give nullopt.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_double(std::string_view s) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    std::string_view body = s;
    bool neg = false;
    if (body[0] == '+' || body[0] == '-') {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    if (iequals(body, "inf") || iequals(body, "infinity"))
        return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // The sign is already taken off, and from_chars would accept a further '-', so "+-1" has to be
    // refused here.
    if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    double v = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow to 0 or overflow to inf: take strtod's rounding.
        v = std::strtod(std::string(body).c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return neg ? -v : v;
}

std::optional<bool> parse_bool(std::string_view s) {
    s = trim(s);
    if (s == "True" || s == "true" || s == "TRUE" || s == "1") return true;
    if (s == "False" || s == "false" || s == "FALSE" || s == "0") return false;
    return std::nullopt;
}

std::optional<int64_t> parse_time_ms(std::string_view s) {
    s = trim(s);
    size_t pos = 0;
    int y = 0, mo = 0, d = 0;
    // Each `pos >= s.size()` test must come before its s[pos++], as the short-circuit is what
    // keeps the read inside the text.
    if (!read_digits(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-' || !read_digits(s, pos, 2, mo) ||
        pos >= s.size() || s[pos++] != '-' || !read_digits(s, pos, 2, d))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    // Four digits limit the year to 0 to 9999, so the product stays far inside int64.
    int64_t ms = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400000;
    if (pos == s.size()) return ms;
    if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
    ++pos;
    int hh, mm, ss = 0, fff = 0;
    if (!read_digits(s, pos, 2, hh) || pos >= s.size() || s[pos++] != ':' || !read_digits(s, pos, 2, mm))
        return std::nullopt;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!read_digits(s, pos, 2, ss)) return std::nullopt;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            size_t start = pos;
            int frac = 0, n = 0;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // Digits past the third are read but dropped, without rounding: ".123987" gives
                // 123.
                if (n < 3) {
                    frac = frac * 10 + (s[pos] - '0');
                    ++n;
                }
                ++pos;
            }
            if (pos == start) return std::nullopt;
            // Scales short fractions to milliseconds: ".5" becomes 500.
            while (n < 3) {
                frac *= 10;
                ++n;
            }
            fff = frac;
        }
    }
    // Text left over, such as a trailing "Z", is refused. A seconds value of 60 passes and lands
    // on the start of the next minute.
    if (pos != s.size() || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
    return ms + hh * 3600000LL + mm * 60000LL + ss * 1000LL + fff;
}

}  // namespace framekit
