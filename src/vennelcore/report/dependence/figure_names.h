#pragma once
// Feature names as parts of figure and cache file names. A name keeps the
// form `custom_strip` gives it (blanks become "_", "/" becomes "X") unless
// another name of the same set would then share its file: "a b" beside
// "a_b", or "oor_age" beside "age" (the out-of-range figure of "age" is
// "pdp_vaz_oor_age.png"). Such a name, and any name that is empty or too
// long for a file name, carries a short hash of the name itself; the names
// that need no change keep theirs. The result depends only on the set, so
// every report of an experiment finds the files an earlier one wrote.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vennelcore::report {

// Eight hex digits of the 32-bit FNV-1a hash of `s`.
std::string short_hash(std::string_view s);

class FigureNames {
 public:
  FigureNames() = default;
  // `names`: every feature whose files share one folder (the training
  // columns, in any order).
  explicit FigureNames(const std::vector<std::string>& names);
  // The file-name part of `name`; a name outside the set is treated as one
  // that clashes with nothing.
  std::string operator()(const std::string& name) const;

 private:
  std::unordered_map<std::string, std::string> parts_;
};

}  // namespace vennelcore::report
