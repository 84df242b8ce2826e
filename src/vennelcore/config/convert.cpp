#include "vennelcore/config/convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <toml++/toml.h>

#include "vennelcore/config/masking.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/shown_text.h"

namespace vennelcore::config {

namespace {

// ---- TOML -> Value -------------------------------------------------------

Value from_toml_node(const toml::node& node);

ValueMap from_toml_table(const toml::table& table) {
  // toml++ keeps keys sorted; the system's order is the file's, so order the
  // entries by where each key was written.
  struct Entry {
    toml::source_position pos;
    const toml::key* key;
    const toml::node* node;
  };
  std::vector<Entry> entries;
  entries.reserve(table.size());
  for (const auto& [k, v] : table) entries.push_back({k.source().begin, &k, &v});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.pos.line != b.pos.line) return a.pos.line < b.pos.line;
    return a.pos.column < b.pos.column;
  });
  ValueMap out;
  for (const auto& e : entries) out.set(Value(std::string(e.key->str())), from_toml_node(*e.node));
  return out;
}

Value from_toml_node(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return Value::dict(from_toml_table(*node.as_table()));
    case toml::node_type::array: {
      Value::List items;
      for (const auto& item : *node.as_array()) items.push_back(from_toml_node(item));
      return Value::list(std::move(items));
    }
    case toml::node_type::string:
      return Value(node.as_string()->get());
    case toml::node_type::integer:
      return Value(node.as_integer()->get());
    case toml::node_type::floating_point:
      return Value(node.as_floating_point()->get());
    case toml::node_type::boolean:
      return Value(node.as_boolean()->get());
    default: {
      // Dates and times: kept as their TOML text.
      std::ostringstream os;
      if (auto d = node.as_date())
        os << *d;
      else if (auto t = node.as_time())
        os << *t;
      else if (auto dt = node.as_date_time())
        os << *dt;
      return Value(os.str());
    }
  }
}

// ---- Value -> TOML -------------------------------------------------------

void to_toml_into_array(toml::array& arr, const Value& v);

std::unique_ptr<toml::table> to_toml_table(const ValueMap& map) {
  auto table = std::make_unique<toml::table>();
  for (const auto& [k, v] : map) {
    if (!k.is_string()) throw TypeError("TOML keys must be text, got " + py_repr(k));
    const std::string& key = k.as_string();
    switch (v.kind()) {
      case ValueKind::Null:
        break;  // TOML cannot hold None: such keys are left out.
      case ValueKind::Bool:
        table->insert(key, v.as_bool());
        break;
      case ValueKind::Int:
        table->insert(key, v.as_int());
        break;
      case ValueKind::Double:
        table->insert(key, v.as_double());
        break;
      case ValueKind::String:
        table->insert(key, v.as_string());
        break;
      case ValueKind::List:
      case ValueKind::Tuple: {
        toml::array arr;
        for (const auto& item : v.as_sequence()) to_toml_into_array(arr, item);
        table->insert(key, std::move(arr));
        break;
      }
      case ValueKind::Dict:
        table->insert(key, std::move(*to_toml_table(v.as_dict())));
        break;
      default:
        throw TypeError("Object of type " + v.type_name() + " cannot be written as TOML (setting " + key +
                        ")");
    }
  }
  return table;
}

void to_toml_into_array(toml::array& arr, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool:
      arr.push_back(v.as_bool());
      break;
    case ValueKind::Int:
      arr.push_back(v.as_int());
      break;
    case ValueKind::Double:
      arr.push_back(v.as_double());
      break;
    case ValueKind::String:
      arr.push_back(v.as_string());
      break;
    case ValueKind::List:
    case ValueKind::Tuple: {
      toml::array inner;
      for (const auto& item : v.as_sequence()) to_toml_into_array(inner, item);
      arr.push_back(std::move(inner));
      break;
    }
    case ValueKind::Dict:
      arr.push_back(std::move(*to_toml_table(v.as_dict())));
      break;
    default:
      throw TypeError("Object of type " + v.type_name() + " cannot be written as a TOML array item");
  }
}

// ---- text helpers --------------------------------------------------------

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// A whole decimal number with an optional sign and blanks around it.
std::optional<std::int64_t> parse_decimal_int(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i == t.size()) return std::nullopt;
  for (std::size_t j = i; j < t.size(); ++j) {
    if (!std::isdigit(static_cast<unsigned char>(t[j]))) return std::nullopt;
  }
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data() + i, t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return negative ? -v : v;
}

// Python's float() of a text: decimal and exponent forms, inf and nan.
std::optional<double> parse_float_text(std::string_view text) {
  std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  const std::string u = upper(t);
  const std::string body = (u[0] == '+' || u[0] == '-') ? u.substr(1) : u;
  if (body == "INF" || body == "INFINITY") return u[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  if (body == "NAN") return std::nan("");
  for (char c : body) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'E' || c == '+' || c == '-')) {
      return std::nullopt;
    }
  }
  errno = 0;
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return std::nullopt;
  return d;
}

std::optional<bool> switch_word(std::string_view text) {
  const std::string u = upper(trim(text));
  if (u == "NO" || u == "OFF" || u == "FALSE" || u == "0") return false;
  if (u == "YES" || u == "ON" || u == "TRUE" || u == "1") return true;
  return std::nullopt;
}

bool is_tri_state(const Value& v) {
  if (!v.is_string()) return false;
  const auto& s = v.as_string();
  return s == "on" || s == "off" || s == "auto";
}

}  // namespace

bool is_list_setting(std::string_view key) {
  return std::find(kListSettings.begin(), kListSettings.end(), key) != kListSettings.end();
}

std::optional<Value> coerce_setting(std::string_view key, const Value& value, const Value& current,
                                    std::string* why) {
  if (is_list_setting(key) && (value.is_list() || value.is_dict() || value.is_string())) return value;
  return coerce_to_kind(value, current, why);
}

ValueMap parse_toml_ordered(std::string_view text, std::string_view source_name) {
  try {
    toml::table table = toml::parse(text, source_name);
    return from_toml_table(table);
  } catch (const toml::parse_error& e) {
    std::string description(e.description());
    // Name a repeated key the way the loader tells it apart from other faults.
    if (description.find("cannot redefine existing") != std::string::npos) {
      description = "Duplicate keys: " + description;
    }
    const auto& where = e.source().begin;
    throw ValueError(description + " (" + std::string(source_name) + " line " + std::to_string(where.line) +
                     ", column " + std::to_string(where.column) + ")");
  }
}

std::string write_toml(const ValueMap& settings) {
  auto table = to_toml_table(settings);
  std::ostringstream os;
  os << toml::toml_formatter(*table);
  return os.str();
}

Value env_text_value(std::string_view text) {
  const auto as_int = parse_decimal_int(text);
  return as_int ? Value(*as_int) : Value(std::string(text));
}

EnvConversion convert_env_text(std::string_view var, std::string_view text, const Value& current, bool full,
                               std::string_view key) {
  const auto as_int = parse_decimal_int(text);
  const Value v = as_int ? Value(*as_int) : Value(std::string(text));
  const auto fail = [&](std::string_view why) -> EnvConversion {
    throw ValueError(std::string(var) + "=" + py_repr(Value(core::shown_value(text))) +
                     " is invalid for a setting of kind " + current.type_name() + ": " + std::string(why));
  };
  // The kinds take the text by the rules every source shares
  // (coerce_setting); only what the report line shows, and texts kept as
  // given, are the environment's own.
  const auto coerced = [&]() -> Value {
    std::string why;
    auto stored = coerce_setting(key, Value(std::string(text)), current, &why);
    if (!stored) fail(why);
    return std::move(*stored);
  };
  switch (current.kind()) {
    case ValueKind::Bool: {
      // The six words count in any case but only as given (" off " is none
      // of them); 0 and 1 count as switches in the main pass only. What is
      // left on: a number other than 0, a text that is not empty.
      Value recorded = v;
      if (!as_int) {
        const std::string u = upper(text);
        if (u == "NO" || u == "OFF" || u == "FALSE") recorded = Value(false);
        if (u == "YES" || u == "ON" || u == "TRUE") recorded = Value(true);
      } else if (full && (*as_int == 0 || *as_int == 1)) {
        recorded = Value(*as_int == 1);
      }
      if (recorded.is_bool()) return {recorded, recorded};
      const bool on = as_int ? *as_int != 0 : !text.empty();
      return {recorded, Value(on)};
    }
    case ValueKind::Int:
    case ValueKind::Double:
      return {v, coerced()};
    case ValueKind::String: {
      if (full && as_int && is_tri_state(current) && (*as_int == 0 || *as_int == 1)) {
        const Value word(*as_int == 0 ? "off" : "on");
        return {word, word};
      }
      // A text setting keeps the text as given: "007" stays "007" (a password
      // or path must never lose its leading zeros).
      return {v, Value(std::string(text))};
    }
    case ValueKind::List:
    case ValueKind::Tuple:
    case ValueKind::Dict: {
      const Value stored = coerced();
      return {stored, stored};
    }
    default:
      return {v, v};
  }
}

std::optional<Value> coerce_to_kind(const Value& value, const Value& current, std::string* why) {
  const auto refuse = [&](std::string_view expected) -> std::optional<Value> {
    // A refused value is named with its secrets masked: a JVM setting given
    // a list or table still holds passwords.
    if (why) *why = "value " + core::shown_value(py_repr(shown_texts(value))) + " is not " + std::string(expected);
    return std::nullopt;
  };
  if (value.is_null()) return refuse("a value");
  switch (current.kind()) {
    case ValueKind::Bool:
      if (value.is_bool()) return value;
      if (value.is_int() && (value.as_int() == 0 || value.as_int() == 1)) return Value(value.as_int() == 1);
      if (value.is_string()) {
        // The empty text is off, as an empty environment variable is.
        if (trim(value.as_string()).empty()) return Value(false);
        if (auto b = switch_word(value.as_string())) return Value(*b);
      }
      return refuse("a switch: one of NO, OFF, FALSE, 0, YES, ON, TRUE, 1");
    case ValueKind::Int:
      if (value.is_int()) return value;
      // Only whole numbers an int64 holds: converting any other double is
      // undefined.
      if (value.is_double() && value.as_double() == std::floor(value.as_double()) &&
          value.as_double() >= -0x1p63 && value.as_double() < 0x1p63) {
        return Value(static_cast<std::int64_t>(value.as_double()));
      }
      if (value.is_string()) {
        if (auto i = parse_decimal_int(value.as_string())) return Value(*i);
      }
      return refuse("a whole number");
    case ValueKind::Double:
      if (value.is_int() || value.is_double()) return Value(value.as_double());
      if (value.is_string()) {
        if (auto d = parse_float_text(value.as_string())) return Value(*d);
      }
      return refuse("a number");
    case ValueKind::String:
      // Texts are taken as given: a current "auto" does not make a setting
      // three-way (recipes and styles use "auto" too).
      if (value.is_string()) return value;
      if (is_tri_state(current)) {
        if (value.is_bool()) return Value(value.as_bool() ? "on" : "off");
        if (value.is_int() && (value.as_int() == 0 || value.as_int() == 1))
          return Value(value.as_int() ? "on" : "off");
        return refuse("one of \"on\", \"off\", \"auto\"");
      }
      if (value.is_int() || value.is_double()) return Value(py_str(value));
      return refuse("text");
    case ValueKind::List:
    case ValueKind::Tuple:
    case ValueKind::Dict: {
      if (current.is_dict() ? value.is_dict() : value.is_sequence()) return value;
      if (!value.is_string()) return refuse(current.is_dict() ? "a table" : "a list");
      // Text in literal form takes the kind it writes; other text is kept for
      // post-processing, which splits names at commas.
      const std::string t = trim(value.as_string());
      if (t.empty() || (t[0] != '[' && t[0] != '{')) return value;
      Value parsed;
      try {
        parsed = parse_py_literal(t);
      } catch (const Error& e) {
        if (why) *why = e.message();
        return std::nullopt;
      }
      if (current.is_dict() ? parsed.is_dict() : parsed.is_sequence()) return parsed;
      return refuse(current.is_dict() ? "a dict literal" : "a list literal");
    }
    default:
      return value;
  }
}

}  // namespace vennelcore::config
