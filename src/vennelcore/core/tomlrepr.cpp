/*
 * Writes a value tree as TOML by one recursive walk that appends to a single string. Lists and
 * dicts call back into the walk for their elements, while text values and keys that cannot stand
 * bare share one escaping routine. A kind without a TOML form throws from within the walk, and the
 * text built so far is dropped with the local string.
 */
#include "vennelcore/core/tomlrepr.h"

#include <cstdint>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::core {

namespace {

const char kTomlHex[] = "0123456789ABCDEF";

bool is_bare_key(std::string_view s) {
  // TOML does not allow an empty bare key, so it has to be quoted.
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void append_toml(std::string& out, const Value& v);

void append_items(std::string& out, const Value::List& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_toml(out, items[i]);
  }
  out += ']';
}

void append_toml(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      // A missing element of a table (a map to or from NA): TOML has no null,
      // and no element of these tables is a table itself.
      out += "{}";
      return;
    case ValueKind::Bool:
      out += v.as_bool() ? "true" : "false";
      return;
    case ValueKind::Int:
      out += py_int_repr(v.as_int());
      return;
    case ValueKind::Double:
      // Python's repr is already valid TOML: "1.0", "1e-05", "1e+16", "inf", "-inf", "nan".
      out += py_float_repr(v.as_double());
      return;
    case ValueKind::String:
      out += toml_basic_string(v.as_string());
      return;
    case ValueKind::List:
      append_items(out, v.as_list());
      return;
    case ValueKind::Tuple:
      append_items(out, v.as_tuple());
      return;
    case ValueKind::Dict: {
      const auto& map = v.as_dict();
      if (map.empty()) {
        out += "{}";
        return;
      }
      out += "{ ";
      bool first = true;
      for (const auto& [key, value] : map) {
        if (!first) out += ", ";
        first = false;
        // A key that is not text takes its Python str form: 1 gives the bare key 1, while 1.5
        // holds a dot and is quoted, since TOML would read it as a dotted key.
        std::string k = key.is_string() ? key.as_string() : py_str(key);
        out += is_bare_key(k) ? k : toml_basic_string(k);
        out += " = ";
        append_toml(out, value);
      }
      out += " }";
      return;
    }
    default:
      throw TypeError("Object of type " + v.type_name() + " has no TOML form");
  }
}

}  // namespace

std::string toml_basic_string(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    // Unsigned, because a UTF-8 byte above 0x7F could be negative as a plain char and would then
    // pass the c < 0x20 test and be escaped.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kTomlHex[c >> 4];
          out += kTomlHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string tomlrepr(const Value& v) {
  std::string out;
  append_toml(out, v);
  return out;
}

}  // namespace vennelcore::core
