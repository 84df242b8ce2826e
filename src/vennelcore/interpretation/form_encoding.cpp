/*
 * Turns request fields into percent-encoded text and back. encode_form encodes names and values
 * apart, so the "&" and "=" it writes itself are the only bare ones in its result. decode_form
 * depends on that: it splits on these signs first and decodes each half afterwards.
 */
#include "vennelcore/interpretation/form_encoding.h"

#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::interpretation {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> form_value_text(const Value& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_bool()) return std::string(v.as_bool() ? "true" : "false");
  if (v.is_string()) return v.as_string();
  if (v.is_sequence() || v.is_dict()) return core::py_json_dumps(v);
  return core::py_str(v);
}

std::string percent_encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // The cast keeps bytes from 0x80 up positive where char is signed; kHex would otherwise be
  // indexed below its start. 0xC3 gives 12 and 3, written "%C3".
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string percent_encode_segment(std::string_view s) {
  // ".." becomes "%2E%2E", while "a.b" keeps its dot.
  if (!s.empty() && s.find_first_not_of('.') == std::string_view::npos) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) out += "%2E";
    return out;
  }
  return percent_encode(s);
}

std::string percent_decode(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plus_is_blank) {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter "A". In "a%4" the bound on i fails, so the "%" is
      // copied as it stands.
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string encode_form(const Form& form) {
  std::string out;
  for (const auto& [name, value] : form) {
    const auto text = form_value_text(value);
    if (!text) continue;
    // Tests the output, not the position, so a null first field leaves no leading "&".
    if (!out.empty()) out.push_back('&');
    out += percent_encode(name);
    out.push_back('=');
    out += percent_encode(*text);
  }
  return out;
}

DecodedForm decode_form(std::string_view body) {
  DecodedForm out;
  while (!body.empty()) {
    const auto amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      // Only the first "=" splits: "a=b=c" is the name "a" with the value "b=c".
      if (eq == std::string_view::npos) {
        out.emplace_back(percent_decode(pair), std::string());
      } else {
        out.emplace_back(percent_decode(pair.substr(0, eq)), percent_decode(pair.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> form_field(const DecodedForm& form, std::string_view name) {
  for (const auto& [k, v] : form) {
    if (k == name) return v;
  }
  return std::nullopt;
}

}  // namespace vennelcore::interpretation
