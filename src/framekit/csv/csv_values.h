#pragma once
// Reading one field's text as a typed value, and the per-column type that
// the CSV reader bumps as values demand (internal to the CSV reader).
#include <fast_float/fast_float.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace framekit::csv {

// Column types in the order of bumping. void_: nothing but missing values so
// far. A column that has held true/false words and then meets a number
// becomes text, so that no word is silently turned into 0/1.
enum class CType : uint8_t { void_ = 0, bool_ = 1, int_ = 2, real = 3, str = 4 };

inline CType combine(CType a, CType b) {
    if (a == CType::void_) return b;
    if (b == CType::void_) return a;
    if (a == b) return a;
    if (a == CType::bool_ || b == CType::bool_) return CType::str;
    return a > b ? a : b;
}

// "True"/"False", "true"/"false", "TRUE"/"FALSE": 1 / 0; -1 otherwise.
inline int parse_bool(std::string_view s) {
    switch (s.size()) {
        case 4:
            if (s == "True" || s == "true" || s == "TRUE") return 1;
            return -1;
        case 5:
            if (s == "False" || s == "false" || s == "FALSE") return 0;
            return -1;
        default:
            return -1;
    }
}

// An optional sign and decimal digits, within int64 and not its minimum
// (which is the NA sentinel); anything else fails.
inline bool parse_int64(std::string_view s, int64_t& out) {
    const char* p = s.data();
    const char* e = p + s.size();
    if (p == e) return false;
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        ++p;
        if (p == e) return false;
    }
    // 18 digits can never overflow; check the rest carefully.
    uint64_t v = 0;
    const char* fast_end = (e - p > 18) ? p + 18 : e;
    for (; p < fast_end; ++p) {
        unsigned d = static_cast<unsigned>(*p) - '0';
        if (d > 9) return false;
        v = v * 10 + d;
    }
    for (; p < e; ++p) {
        unsigned d = static_cast<unsigned>(*p) - '0';
        if (d > 9) return false;
        if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return false;
        v = v * 10 + d;
    }
    out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// The value of eight decimal digits, one per byte (0 to 9, the first in the
// lowest byte).
inline uint64_t eight_digits(uint64_t d) {
    d = ((d & 0x0F0F0F0F0F0F0F0FULL) * 2561) >> 8;
    d = ((d & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    return ((d & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
}

// Reads the decimal digits at p, at most 18 of them (so that the value
// cannot overflow), into v; returns the end of the digits read. Eight bytes
// at a time where the input has them, so that the length of a number costs
// no branch per digit.
inline const char* scan_digits(const char* p, const char* e, uint64_t& v) {
    static constexpr uint64_t kPow10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    v = 0;
    const char* const start = p;
    while (e - p >= 8 && p - start < 16) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t d = w - 0x3030303030303030ULL;
        // The high bit of each byte that is not a digit (borrows and carries
        // only reach the bytes after the first such byte).
        const uint64_t other = (d | (w + 0x4646464646464646ULL)) & 0x8080808080808080ULL;
        if (other == 0) {
            v = v * 100000000 + eight_digits(d);
            p += 8;
            continue;
        }
        const unsigned n = static_cast<unsigned>(std::countr_zero(other)) / 8;
        if (n > 0) {
            v = v * kPow10[n] + eight_digits(d << (8 * (8 - n)));
            p += n;
        }
        return p;
    }
    for (; p < e && p - start < 18; ++p) {
        const unsigned d = static_cast<unsigned>(*p) - '0';
        if (d > 9) break;
        v = v * 10 + d;
    }
    return p;
}

// A decimal or exponent number, "inf"/"infinity"/"nan" in any case, with an
// optional sign; the whole text must be used.
inline bool parse_double(std::string_view s, double& out) {
    const char* p = s.data();
    const char* e = p + s.size();
    if (p == e) return false;
    if (*p == '+') {
        ++p;
        if (p == e || *p == '-' || *p == '+') return false;
    }
    auto r = fast_float::from_chars(p, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

// Whether s is valid UTF-8 (no overlong forms, no surrogates, at most
// U+10FFFF).
inline bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* e = p + s.size();
    while (p < e) {
        // ASCII runs, eight bytes at a time.
        while (e - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= e) break;
        unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t len;
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<size_t>(e - p) < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += len;
    }
    return true;
}

inline bool is_ascii(std::string_view s) {
    const char* p = s.data();
    const char* e = p + s.size();
    uint64_t high = 0;
    for (; e - p >= 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        high |= w;
    }
    for (; p < e; ++p) high |= static_cast<uint8_t>(*p);
    return (high & 0x8080808080808080ULL) == 0;
}

// s with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view s);

// Whole-field missing-value markers. Most fields are not one: a table of
// the markers' lengths per first byte, built once per read, rules them out
// with one lookup, and only the rest are compared.
class NaSet {
  public:
    explicit NaSet(const std::vector<std::string>& markers) : markers_(markers) {
        first_.fill(0);
        for (const auto& m : markers_) {
            if (m.empty())
                empty_ = true;
            else if (m.size() < 64)
                first_[static_cast<uint8_t>(m[0])] |= uint64_t(1) << m.size();
            else
                long_ = true;
        }
    }
    // Whether s might be a marker (no false "no").
    bool may_contain(std::string_view s) const {
        if (s.empty()) return empty_;
        if (s.size() >= 64) return long_;
        return (first_[static_cast<uint8_t>(s[0])] >> s.size()) & 1;
    }
    bool contains(std::string_view s) const {
        if (!may_contain(s)) return false;
        for (const auto& m : markers_)
            if (m == s) return true;
        return false;
    }
    bool has_empty() const { return empty_; }

  private:
    std::vector<std::string> markers_;
    // Per first byte, bit n set when a marker of n bytes starts with it.
    std::array<uint64_t, 256> first_;
    bool long_ = false;
    bool empty_ = false;
};

}  // namespace framekit::csv
