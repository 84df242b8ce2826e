#include "vennelcore/config/masking.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "vennelcore/config/convert.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/core/errors.h"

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

void mask_occurrences(std::string& text, std::string_view value) {
  if (value.empty()) return;
  for (std::size_t at = text.find(value); at != std::string::npos;
       at = text.find(value, at + kMaskedValue.size())) {
    text.replace(at, value.size(), kMaskedValue);
  }
}

}  // namespace

std::string mask_protected_settings(std::string_view text, const Config& c) {
  std::string out(text);
  for (const std::string& k : c.masked_keys()) {
    if (!c.contains(k)) continue;
    if (const Value& v = c.get(k); v.is_string()) mask_occurrences(out, v.as_string());
  }
  for (const std::string& k : protected_keys_of(c)) mask_key_values(out, k);
  return out;
}

std::string mask_protected_settings(std::string_view text) {
  return mask_protected_settings(text, *config().snapshot());
}

std::string mask_override_text(std::string_view text, const Config& c) {
  try {
    (void)parse_toml_ordered(text, "config_overrides");
  } catch (const Error&) {
    for (const auto& k : c.masked_keys())
      if (text.find(k) != std::string_view::npos) return std::string(kMaskedValue);
  }
  return mask_protected_settings(text, c);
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
  return value;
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
