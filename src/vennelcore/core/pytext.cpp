#include "vennelcore/core/pytext.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vennelcore::core {

namespace {

const char kHex[] = "0123456789abcdef";

void append_hex(std::string& out, std::uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the bytes
// are not valid UTF-8 (the caller escapes that byte).
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  std::uint32_t min = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Python's str.isprintable(): controls, separators other than the space,
// every assigned format character, private use and non-characters are
// escaped; everything else is kept (unassigned code points included, which
// differ between Unicode versions).
bool is_printable(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD) return false;
  if ((cp >= 0x0600 && cp <= 0x0605) || cp == 0x061C || cp == 0x06DD || cp == 0x070F) return false;
  if (cp == 0x0890 || cp == 0x0891 || cp == 0x08E2 || cp == 0x1680 || cp == 0x180E) return false;
  if (cp >= 0x2000 && cp <= 0x200F) return false;
  if (cp >= 0x2028 && cp <= 0x202F) return false;
  if (cp >= 0x205F && cp <= 0x206F) return false;
  if (cp == 0x3000 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  if (cp == 0x110BD || cp == 0x110CD || (cp >= 0x13430 && cp <= 0x1343F)) return false;
  if ((cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A)) return false;
  if (cp >= 0xE0000 && cp <= 0xE007F) return false;  // language tags
  if (cp >= 0xF0000) return false;
  return true;
}

char choose_quote(std::string_view s) {
  bool has_single = s.find('\'') != std::string_view::npos;
  bool has_double = s.find('"') != std::string_view::npos;
  return (has_single && !has_double) ? '"' : '\'';
}

// Containers on the current repr path, so a list holding itself prints [...]
// as Python does instead of recursing forever.
thread_local std::vector<const void*> repr_stack;

struct ReprGuard {
  explicit ReprGuard(const void* id) { repr_stack.push_back(id); }
  ~ReprGuard() { repr_stack.pop_back(); }
  ReprGuard(const ReprGuard&) = delete;
  ReprGuard& operator=(const ReprGuard&) = delete;
};

bool on_repr_path(const void* id) {
  for (const void* p : repr_stack)
    if (p == id) return true;
  return false;
}

void repr_into(std::string& out, const Value& v);

void repr_items(std::string& out, const Value::List& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    repr_into(out, items[i]);
  }
}

void repr_into(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      out += "None";
      return;
    case ValueKind::Bool:
      out += v.as_bool() ? "True" : "False";
      return;
    case ValueKind::Int:
      out += py_int_repr(v.as_int());
      return;
    case ValueKind::Double:
      out += py_float_repr(v.as_double());
      return;
    case ValueKind::String:
      out += py_repr_string(v.as_string());
      return;
    case ValueKind::Bytes:
      out += py_repr_bytes(v.as_bytes());
      return;
    case ValueKind::List: {
      if (on_repr_path(v.identity())) {
        out += "[...]";
        return;
      }
      ReprGuard guard(v.identity());
      out += '[';
      repr_items(out, v.as_list());
      out += ']';
      return;
    }
    case ValueKind::Tuple: {
      const auto& items = v.as_tuple();
      out += '(';
      repr_items(out, items);
      if (items.size() == 1) out += ',';
      out += ')';
      return;
    }
    case ValueKind::Dict: {
      if (on_repr_path(v.identity())) {
        out += "{...}";
        return;
      }
      ReprGuard guard(v.identity());
      out += '{';
      bool first = true;
      for (const auto& [k, val] : v.as_dict()) {
        if (!first) out += ", ";
        first = false;
        repr_into(out, k);
        out += ": ";
        repr_into(out, val);
      }
      out += '}';
      return;
    }
    case ValueKind::Callable:
      out += v.as_callable();
      return;
    case ValueKind::Object:
      out += v.as_object()->repr();
      return;
  }
}

}  // namespace

std::string py_int_repr(std::int64_t i) {
  std::array<char, 24> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), i);
  return std::string(buf.data(), res.ptr);
}

std::string py_float_repr(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // Shortest round-trip digits from to_chars, then laid out as Python's repr:
  // fixed notation for decimal exponents -4..15, exponent form otherwise.
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out += '-';
    pos = 1;
  }
  std::size_t epos = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < epos; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp = 0;
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  auto n = static_cast<int>(digits.size());
  if (exp >= -4 && exp < 16) {
    if (exp >= 0) {
      if (n <= exp + 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exp + 1 - n), '0');
        out += ".0";
      } else {
        out.append(digits, 0, static_cast<std::size_t>(exp + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exp + 1));
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  int a = exp < 0 ? -exp : exp;
  if (a < 10) out += '0';
  out += std::to_string(a);
  return out;
}

std::string py_repr_string(std::string_view s) {
  char quote = choose_quote(s);
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) {
      // A byte that is not UTF-8: shown as Python shows a surrogate-escaped byte.
      out += "\\udc";
      append_hex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    if (cp == static_cast<std::uint32_t>(quote) || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (is_printable(cp)) {
      out.append(s, i, len);
    } else if (cp <= 0xFF) {
      out += "\\x";
      append_hex(out, cp, 2);
    } else if (cp <= 0xFFFF) {
      out += "\\u";
      append_hex(out, cp, 4);
    } else {
      out += "\\U";
      append_hex(out, cp, 8);
    }
    i += len;
  }
  out += quote;
  return out;
}

std::string py_repr_bytes(std::string_view b) {
  char quote = choose_quote(b);
  std::string out = "b";
  out += quote;
  for (char ch : b) {
    auto c = static_cast<unsigned char>(ch);
    if (c == static_cast<unsigned char>(quote) || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      append_hex(out, c, 2);
    } else {
      out += ch;
    }
  }
  out += quote;
  return out;
}

std::string py_repr(const Value& v) {
  std::string out;
  repr_into(out, v);
  return out;
}

std::string py_str(const Value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_object()) return v.as_object()->str();
  return py_repr(v);
}

}  // namespace vennelcore::core
