#include "vennelcore/usage/text.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"
#include "vennelcore/usage/messages.h"

namespace vennelcore::usage {

namespace {

constexpr std::size_t kMaxMessage = 3000;

bool plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

void escape_into(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string form_part(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (plain(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      escape_into(out, c);
    }
  }
  return out;
}

// Byte offsets of each character's start, plus the end.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0u) != 0x80u) at.push_back(i);
  at.push_back(s.size());
  return at;
}

}  // namespace

std::string urlencode(std::string_view x) {
  std::string out;
  for (const char ch : x) {
    const auto c = static_cast<unsigned char>(ch);
    if (plain(c) || c == '/') {
      out += ch;
    } else {
      escape_into(out, c);
    }
  }
  return out;
}

std::string form_encode(const Hit& hit) {
  std::string out;
  for (const auto& [name, value] : hit) {
    if (!out.empty()) out += '&';
    out += form_part(name) + "=" + form_part(value);
  }
  return out;
}

std::int64_t current_time_millis() {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(ns) / 1e6));
}

std::int64_t calc_delta_seconds(std::int64_t start_time_millis) {
  return (current_time_millis() - start_time_millis) / 1000;  // integer division truncates toward zero
}

std::string limited_size_front(std::string_view msg) {
  const auto at = char_starts(msg);
  if (at.size() - 1 <= kMaxMessage) return std::string(msg);
  return std::string(msg.substr(0, at[kMaxMessage]));
}

std::string limited_size_front_back(std::string_view msg) {
  const auto at = char_starts(msg);
  const std::size_t n = at.size() - 1;
  if (n <= kMaxMessage) return std::string(msg);
  const std::size_t half = kMaxMessage / 2;
  return std::string(msg.substr(0, at[half])) + std::string(msg::kCutMarker) + std::string(msg.substr(at[n - half]));
}

std::string one_line(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += msg::kOneLine;
    } else {
      out += c;
    }
  }
  return out;
}

std::string number_text(double value) {
  return core::py_str(core::Value(value));
}

std::string number_text(std::int64_t value) {
  return std::to_string(value);
}

std::string number_text(const Number& value) {
  return std::visit([](auto v) { return number_text(v); }, value);
}

std::string score_text(double value) {
  if (std::isnan(value)) return "nan";
  return fmt::format("{:.3f}", value);
}

}  // namespace vennelcore::usage
