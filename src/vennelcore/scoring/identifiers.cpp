/*
 * Makes unique identifiers out of free text. Namespace::get cleans a name, applies the case
 * function given to the constructor and then looks the result up among the identifiers already
 * used, which start out as the reserved words. The case functions rely on the single blanks that
 * cleaning leaves as word borders.
 */
#include "vennelcore/scoring/identifiers.h"

#include <algorithm>
#include <utility>

namespace vennelcore::scoring {

namespace {

// Explicit ranges keep the test independent of the locale, and the bytes of non-ASCII characters
// fall outside them.
bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
char lower(char c) {
  return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char upper(char c) {
  return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// A gap is remembered and written only when another letter or digit follows, which drops blanks at
// both ends and merges runs: " a--b! " becomes "a b".
std::string clean(std::string_view name) {
  std::string out;
  bool gap = false;
  for (char c : name) {
    if (is_ascii_alnum(c)) {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += c;
    } else {
      gap = true;
    }
  }
  return out;
}

}  // namespace

std::string to_snake_case(std::string_view identifier) {
  std::string out(identifier);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

std::string to_title_case(std::string_view identifier) {
  std::string out;
  // A digit or blank resets this flag, so the letter after it is raised: "c2nd value" becomes
  // "C2NdValue".
  bool after_cased = false;
  for (char c : identifier) {
    const bool cased = is_lower(c) || is_upper(c);
    if (cased) c = after_cased ? lower(c) : upper(c);
    after_cased = cased;
    if (c != ' ') out += c;
  }
  return out;
}

std::string to_camel_case(std::string_view identifier) {
  std::string out = to_title_case(identifier);
  if (!out.empty()) out[0] = lower(out[0]);
  return out;
}

const std::vector<std::string>& thrift_reserved_words() {
  static const std::vector<std::string> words = {
      "binary",       "bool",        "byte",    "const",     "cpp_include", "cpp_type",  "double",
      "enum",         "exception",   "extends", "i16",       "i32",         "i64",       "i8",
      "include",      "list",        "map",     "namespace", "oneway",      "optional",  "php_namespace",
      "required",     "senum",       "service", "set",       "slist",       "string",    "struct",
      "throws",       "typedef",     "union",   "void",      "xsd_all",     "xsd_attrs", "xsd_namespace",
      "xsd_nillable", "xsd_optional"};
  return words;
}

const std::vector<std::string>& python_keywords() {
  static const std::vector<std::string> words = {
      "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
      "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
      "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
      "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};
  return words;
}

std::vector<std::string> package_reserved_words() {
  std::vector<std::string> out = thrift_reserved_words();
  for (const auto& w : python_keywords())
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

Namespace::Namespace(const std::vector<std::string>& reserved_words, CaseFn modify_case)
    : modify_case_(std::move(modify_case)) {
  // Reserved words are entered as if already handed out, so a column that comes out as "class"
  // gets "class1".
  for (const auto& w : reserved_words) used_.emplace(w, 0);
}

std::string Namespace::get(std::string_view name, std::string_view default_name) {
  std::string id = clean(name);
  // The digit prefix goes on before the case function, which may change its case. The default name
  // skips this test and must itself be a usable start.
  if (id.empty())
    id = std::string(default_name);
  else if (id[0] >= '0' && id[0] <= '9')
    id = "c" + id;
  // The lookup uses the form after the case change, so names that differ only in what cleaning or
  // casing removes still count as the same.
  id = modify_case_(id);
  auto it = used_.find(id);
  if (it == used_.end()) {
    used_.emplace(id, 0);
    return id;
  }
  // The base keeps its own count; a counted form someone already holds is
  // passed over, and the one handed out is recorded in its turn.
  std::string counted;
  // After "a" and "a1" are taken, another "a" counts to 1, finds "a1" held and returns "a2"; the
  // next "a" goes on from 3.
  do {
    ++it->second;
    counted = id + std::to_string(it->second);
  } while (used_.contains(counted));
  used_.emplace(counted, 0);
  return counted;
}

}  // namespace vennelcore::scoring
