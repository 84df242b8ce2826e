#include "vennelcore/config/masking.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "vennelcore/config/convert.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/tomlrepr.h"

namespace vennelcore::config {

namespace {

char fold(char c) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == '-' ? '_' : lower;
}

bool alnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool name_char(char c) {
  return alnum(c) || c == '_' || c == '-';
}

bool blank(char c) {
  return c == ' ' || c == '\t';
}

bool key_at(std::string_view text, std::size_t at, std::string_view key) {
  if (at + key.size() > text.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (fold(text[at + i]) != fold(key[i])) return false;
  return true;
}

// The part of the value starting at `v` that is masked: inside its quotes
// when it is quoted (to the end of the text when the closing one is
// missing), else up to the next blank, comma or semicolon.
std::pair<std::size_t, std::size_t> value_span(std::string_view text, std::size_t v) {
  const std::string_view rest = text.substr(v);
  const auto up_to = [&](std::size_t from, std::string_view close) {
    const std::size_t e = text.find(close, from);
    return std::pair{from, e == std::string_view::npos ? text.size() : e};
  };
  // Longest opening first: """ before ", \" before a bare backslash.
  for (const std::string_view q : {std::string_view("\"\"\""), std::string_view("'''"),
                                   std::string_view("\\\""), std::string_view("'")}) {
    if (rest.starts_with(q)) return up_to(v + q.size(), q);
  }
  if (rest.starts_with('"')) {
    // A TOML basic string: a backslash escapes the next character.
    std::size_t e = v + 1;
    while (e < text.size() && text[e] != '"') e += (text[e] == '\\' && e + 1 < text.size()) ? 2 : 1;
    return {v + 1, std::min(e, text.size())};
  }
  if (rest.starts_with('[') || rest.starts_with('{')) {
    // An array or inline table: to its matching bracket, quoted texts
    // inside skipped (to the end of the text when it never closes).
    int depth = 0;
    std::size_t e = v;
    for (; e < text.size(); ++e) {
      const char ch = text[e];
      if (ch == '"' || ch == '\'') {
        const bool triple = text.substr(e).starts_with(std::string(3, ch));
        const std::size_t close = value_span(text, e).second;
        if (close >= text.size()) break;
        e = close + (triple ? 2 : 0);
      } else if (ch == '[' || ch == '{') {
        ++depth;
      } else if ((ch == ']' || ch == '}') && --depth == 0) {
        return {v, e + 1};
      }
    }
    return {v, text.size()};
  }
  std::size_t e = v;
  while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])) && text[e] != ',' &&
         text[e] != ';' && text[e] != '"' && text[e] != '\'')
    ++e;
  return {v, e};
}

// Where the value of `key` found at `at` starts: after the key (and a quote
// closing it), blanks, "=" or ":", blanks. None when no separator follows.
std::optional<std::size_t> value_start(std::string_view text, std::size_t at, std::size_t key_size) {
  std::size_t i = at + key_size;
  if (i < text.size() && name_char(text[i])) return std::nullopt;
  if (text.substr(i).starts_with("\\\"")) {
    i += 2;
  } else if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
    ++i;
  }
  while (i < text.size() && blank(text[i])) ++i;
  if (i >= text.size() || (text[i] != '=' && text[i] != ':')) return std::nullopt;
  ++i;
  while (i < text.size() && blank(text[i])) ++i;
  return i;
}

void mask_key_values(std::string& text, std::string_view key) {
  if (key.empty()) return;
  std::size_t at = 0;
  while (at + key.size() <= text.size()) {
    if (!key_at(text, at, key) || (at > 0 && alnum(text[at - 1]))) {
      ++at;
      continue;
    }
    const auto v = value_start(text, at, key.size());
    if (!v) {
      at += key.size();
      continue;
    }
    const auto [b, e] = value_span(text, *v);
    if (e > b) text.replace(b, e - b, kMaskedValue);
    at = b + (e > b ? kMaskedValue.size() : 0);
  }
}

// The text of a TOML basic string's inside with its escapes read (a code
// point beyond ASCII as "?": no key of ours has one).
std::string unescaped(std::string_view inside) {
  std::string out;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] != '\\' || i + 1 >= inside.size()) {
      out.push_back(inside[i]);
      continue;
    }
    const char e = inside[++i];
    if (e == 'u' || e == 'U') {
      const std::size_t n = e == 'u' ? 4 : 8;
      unsigned long code = 0;
      std::size_t k = 0;
      for (;
           k < n && i + 1 + k < inside.size() && std::isxdigit(static_cast<unsigned char>(inside[i + 1 + k]));
           ++k) {
        const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(inside[i + 1 + k])));
        code = code * 16 + static_cast<unsigned long>(h <= '9' ? h - '0' : h - 'a' + 10);
      }
      i += k;
      out.push_back(code < 128 ? static_cast<char>(code) : '?');
    } else {
      out.push_back(e);
    }
  }
  return out;
}

// The values of protected keys written with escapes in a quoted key
// ("redis\u005Fpwd" = ...), which the plain search cannot see.
void mask_escaped_keys(std::string& text, const std::vector<std::string>& keys) {
  for (std::size_t q = text.find('"'); q != std::string::npos; q = text.find('"', q + 1)) {
    std::size_t close = q + 1;
    bool escaped = false;
    while (close < text.size() && text[close] != '"') {
      escaped = escaped || text[close] == '\\';
      close += text[close] == '\\' ? 2 : 1;
    }
    if (close >= text.size()) return;
    if (!escaped) {
      q = close;
      continue;
    }
    const std::string key = unescaped(std::string_view(text).substr(q + 1, close - q - 1));
    const bool known = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
      return k.size() == key.size() && key_at(key, 0, k);
    });
    const auto v = known ? value_start(text, q + 1, close - q - 1) : std::nullopt;
    if (!v) {
      q = close;
      continue;
    }
    const auto [b, e] = value_span(text, *v);
    if (e > b) text.replace(b, e - b, kMaskedValue);
    q = b + (e > b ? kMaskedValue.size() : 0) - 1;
  }
}

bool scheme_char(char c) {
  return alnum(c) || c == '+' || c == '-' || c == '.';
}

// The user and password of every URL ("scheme://user:password@host") in
// `text`.
void mask_url_credentials(std::string& text) {
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    std::size_t s = at;
    while (s > 0 && scheme_char(text[s - 1])) --s;
    if (s == at || !std::isalpha(static_cast<unsigned char>(text[s]))) continue;
    const std::size_t from = at + 3;
    std::size_t end = from;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
           std::string_view("/?#\"'`<>").find(text[end]) == std::string_view::npos)
      ++end;
    const std::size_t a = text.rfind('@', end == 0 ? 0 : end - 1);
    if (a == std::string::npos || a < from || a >= end || a == from) continue;
    if (text.compare(from, a - from, kMaskedValue) == 0) continue;
    text.replace(from, a - from, kMaskedValue);
  }
}

// The part of a JVM property's value starting at `v` that is masked: inside
// its quotes when it is quoted, else up to the next blank or quote. A comma
// or semicolon is part of it (a password may hold one), as the JVM reads it.
std::pair<std::size_t, std::size_t> property_value_span(std::string_view text, std::size_t v) {
  if (v < text.size() && (text[v] == '"' || text[v] == '\'' || text.substr(v).starts_with("\\\"")))
    return value_span(text, v);
  std::size_t e = v;
  while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])) && text[e] != '"' &&
         text[e] != '\'')
    ++e;
  return {v, e};
}

// The value of every JVM system property "-D<name>=<value>" in `text` whose
// name names a secret (jvm_property_is_secret): the JVM-argument settings
// and the command lines of the programs they start. The argument starts the
// text or follows a blank, a quote, "[", "," or "=" ("--jvm-args=-D...").
void mask_jvm_secrets(std::string& text) {
  for (std::size_t at = text.find("-D"); at != std::string::npos; at = text.find("-D", at + 2)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(text[at - 1])) &&
        std::string_view("\"'[,=").find(text[at - 1]) == std::string_view::npos)
      continue;
    std::size_t eq = at + 2;
    while (eq < text.size() && text[eq] != '=' && !std::isspace(static_cast<unsigned char>(text[eq]))) ++eq;
    if (eq >= text.size() || text[eq] != '=' || !jvm_property_is_secret(text.substr(at + 2, eq - at - 2)))
      continue;
    const auto [b, e] = property_value_span(text, eq + 1);
    if (e > b && text.compare(b, e - b, kMaskedValue) != 0) text.replace(b, e - b, kMaskedValue);
  }
}

void mask_occurrences(std::string& text, std::string_view value) {
  if (value.empty()) return;
  for (std::size_t at = text.find(value); at != std::string::npos;
       at = text.find(value, at + kMaskedValue.size())) {
    text.replace(at, value.size(), kMaskedValue);
  }
}

}  // namespace

bool names_a_secret(std::string_view name) {
  // Lowered in a buffer on the stack when short (a traced call asks for
  // every attribute name of its transformer).
  char small[64];
  std::string large;
  char* lowered = small;
  if (name.size() > sizeof small) {
    large.resize(name.size());
    lowered = large.data();
  }
  std::transform(name.begin(), name.end(), lowered, [](unsigned char c) { return std::tolower(c); });
  const std::string_view n(lowered, name.size());
  for (std::string_view word : {"password", "passwd", "secret", "token", "credential", "api_key", "apikey",
                                "access_key", "private_key", "auth"})
    if (n.find(word) != std::string_view::npos) return true;
  // "redis_pwd" and the like.
  return n.size() >= 4 && n.compare(n.size() - 4, 4, "_pwd") == 0;
}

bool jvm_property_is_secret(std::string_view name) {
  std::string n(name);
  for (char& c : n) c = c == '.' || c == '-' ? '_' : c;
  if (names_a_secret(n)) return true;
  // A part of the name ("." "-" "_" between them) that is a key, a password
  // or a shared access signature ("fs.s3a.secret.key", "pwd",
  // "fs.azure.account.key.<account>.blob.core.windows.net",
  // "fs.azure.sas.<container>.<account>...", "kdb.pass"), or a compound
  // ending in "Key" ("accountKey").
  for (std::size_t from = 0; from <= n.size();) {
    std::size_t end = n.find('_', from);
    if (end == std::string::npos) end = n.size();
    const std::string_view part = std::string_view(n).substr(from, end - from);
    if (part.size() > 3 && part.ends_with("Key")) return true;
    std::string lowered(part);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lowered == "key" || lowered == "pwd" || lowered == "pass" || lowered == "sas" || lowered.ends_with("apikey"))
      return true;
    from = end + 1;
  }
  return false;
}

std::string without_url_credentials(std::string_view text) {
  std::string out(text);
  mask_url_credentials(out);
  return out;
}

std::string mask_protected_settings(std::string_view text, const Config& c) {
  std::string out(text);
  for (const std::string& k : c.masked_keys()) {
    if (!c.contains(k)) continue;
    if (const Value& v = c.get(k); v.is_string()) mask_occurrences(out, v.as_string());
  }
  const std::vector<std::string> keys = protected_keys_of(c);
  for (const std::string& k : keys) mask_key_values(out, k);
  mask_escaped_keys(out, keys);
  mask_url_credentials(out);
  mask_jvm_secrets(out);
  return out;
}

std::string mask_protected_settings(std::string_view text) {
  return mask_protected_settings(text, *config().snapshot());
}

Value shown_texts(const Value& v) {
  if (v.is_string()) {
    std::string text = v.as_string();
    mask_url_credentials(text);
    mask_jvm_secrets(text);
    return text == v.as_string() ? v : Value(std::move(text));
  }
  if (v.is_sequence()) {
    Value::List items;
    for (const Value& item : v.as_sequence()) items.push_back(shown_texts(item));
    return v.is_tuple() ? Value::tuple(std::move(items)) : Value::list(std::move(items));
  }
  if (v.is_dict()) {
    ValueMap out;
    for (const auto& [k, item] : v.as_dict()) out.set(k, shown_texts(item));
    return Value::dict(std::move(out));
  }
  return v;
}

namespace {

bool in_keys(const std::vector<std::string>& keys, std::string_view k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// Whether the value a protected key is given may be shown as it is: only
// the empty text, which holds nothing.
bool shows_nothing(const Value& v) {
  return v.is_string() && (v.as_string().empty() || v.as_string() == kMaskedValue);
}

// Whether `shown`, the override text masked where its keys and values are
// written, holds no protected value of `table` (the text as parsed): it
// parses to the same keys, every protected one holding nothing or the mask,
// and no URL in it keeps a credential.
bool masks_every_protected_value(std::string_view shown, const ValueMap& table, const Config& c) {
  ValueMap parsed;
  try {
    parsed = parse_toml_ordered(shown, "config_overrides");
  } catch (const Error&) {
    return false;
  }
  if (parsed.size() != table.size()) return false;
  const auto refused = protected_keys_of(c);
  for (const auto& [k, v] : table) {
    const Value* now = parsed.find(k);
    if (!now) return false;
    if (in_keys(refused, k.as_string()) && !shows_nothing(*now)) return false;
    if (!py_equal(shown_texts(*now), *now)) return false;
  }
  return true;
}

bool bare_toml_key(std::string_view k) {
  return !k.empty() && std::all_of(k.begin(), k.end(), name_char);
}

// The parsed override text written out again, one "key = value" line per
// setting, each protected value (whatever its kind) the mask as a whole.
// The whole text masked when a value cannot be written.
std::string rewritten_masked(const ValueMap& table, const Config& c) {
  const auto refused = protected_keys_of(c);
  std::string out;
  try {
    for (const auto& [k, v] : table) {
      const std::string& key = k.as_string();
      const Value shown = in_keys(refused, key) && !shows_nothing(v) ? Value(std::string(kMaskedValue))
                                                                     : shown_texts(v);
      if (!out.empty()) out += '\n';
      out += bare_toml_key(key) ? key : core::toml_basic_string(key);
      out += " = ";
      out += tomlrepr(shown);
    }
  } catch (const Error&) {
    return std::string(kMaskedValue);
  }
  return out;
}

// Whether a text that does not parse might set a protected key: it names
// one (in any case, "-" for "_"), or holds an escape that could spell one.
bool may_name_protected_key(std::string_view text, const Config& c) {
  if (text.find('\\') != std::string_view::npos) return true;
  for (const auto& k : protected_keys_of(c)) {
    for (std::size_t at = 0; at + k.size() <= text.size(); ++at)
      if (key_at(text, at, k)) return true;
  }
  return false;
}

}  // namespace

std::string mask_override_text(std::string_view text, const Config& c) {
  ValueMap table;
  try {
    table = parse_toml_ordered(text, "config_overrides");
  } catch (const Error&) {
    // Its keys and values cannot be told apart.
    if (may_name_protected_key(text, c)) return std::string(kMaskedValue);
    return mask_protected_settings(text, c);
  }
  // The text as written when masking it there leaves no protected value
  // (as parsed, whatever its kind or the key's spelling); else the parsed
  // table written out again.
  std::string shown = mask_protected_settings(text, c);
  if (masks_every_protected_value(shown, table, c)) return shown;
  return rewritten_masked(table, c);
}

std::string mask_override_text(std::string_view text) {
  return mask_override_text(text, *config().snapshot());
}

namespace {

// The value of a setting that is not masked itself. The site-wide override
// text is TOML that may set a credential: refused as an override, its value
// must not show either.
Value shown_setting(const Config& c, std::string_view key, const Value& value) {
  if (key == "config_overrides" && value.is_string()) return Value(mask_override_text(value.as_string(), c));
  return shown_texts(value);
}

}  // namespace

Value Config::printable(std::string_view key, const Value& value) const {
  if (is_masked(key)) return Value(std::string(kMaskedValue));
  return shown_setting(*this, key, value);
}

ValueMap Config::printable_settings() const {
  const auto masked = masked_keys();
  ValueMap out;
  for (const auto& [k, v] : get_dict()) {
    if (!k.is_string()) {
      out.set(k, v);
    } else if (std::find(masked.begin(), masked.end(), k.as_string()) == masked.end()) {
      out.set(k, shown_setting(*this, k.as_string(), v));
    }
  }
  return out;
}

}  // namespace vennelcore::config
