#pragma once
// Identifiers for columns in the generated scoring-package code: a column
// name (free text) becomes ASCII letters and digits, not starting with a
// digit, in one letter case, clear of the reserved words and unique within
// one structure.
//
//   Namespace ns(package_reserved_words(), to_camel_case);
//   ns.get("2nd value", "column 1");   // "c2NdValue"
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::scoring {

// Blanks (spaces only) become "_"; nothing else changes.
std::string to_snake_case(std::string_view identifier);
// Title case (a letter after a cased letter is lowered, every other letter
// raised), then every blank removed: "Q4 2019 sales" -> "Q42019Sales".
std::string to_title_case(std::string_view identifier);
// The title-case form with its first character lowered; "" stays "".
std::string to_camel_case(std::string_view identifier);

// The 37 reserved words of the Thrift interface language.
const std::vector<std::string>& thrift_reserved_words();
// The keywords of the Python language the generated package runs under (3.11).
const std::vector<std::string>& python_keywords();
// Both lists, repeats dropped: what no generated member may be named.
std::vector<std::string> package_reserved_words();

class Namespace {
 public:
  using CaseFn = std::function<std::string(std::string_view)>;
  Namespace(const std::vector<std::string>& reserved_words, CaseFn modify_case);

  // Runs of characters other than ASCII letters and digits become one blank,
  // ends are trimmed; nothing left gives `default_name` (not cleaned); a
  // leading digit gets "c"; then the case function. A taken identifier gets
  // the next free count of its base appended. Every identifier handed out is
  // recorded, the counted ones too, so no two calls return the same text.
  std::string get(std::string_view name, std::string_view default_name);

  const std::map<std::string, std::int64_t>& used() const { return used_; }

 private:
  std::map<std::string, std::int64_t> used_;
  CaseFn modify_case_;
};

}  // namespace vennelcore::scoring
