/*
 * Checks that the marks used in feature names cannot be mistaken for one another or for a
 * forbidden character, and gives each TuneLevel its text forms. The forms build on each other,
 * from tune_level_name through to_string to tune_level_file_tag, so a change to the first also
 * changes the file tag.
 */
#include "vennelcore/utils/separators.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "vennelcore/core/errors.h"

namespace vennelcore::utils {

namespace {

bool all_distinct(std::vector<char> chars) {
  // Sorting brings equal characters together, so one look at neighbours finds a repeat. The vector
  // is a copy, and the caller's order is kept.
  std::sort(chars.begin(), chars.end());
  return std::adjacent_find(chars.begin(), chars.end()) == chars.end();
}

// The enumeration's members must keep distinct values: fold-data files of the
// two levels would otherwise overwrite each other.
constexpr bool tune_levels_unique() {
  for (std::size_t i = 0; i < tune_levels.size(); ++i)
    for (std::size_t j = i + 1; j < tune_levels.size(); ++j)
      if (tune_levels[i] == tune_levels[j]) return false;
  return true;
}
static_assert(tune_levels_unique());
static_assert(static_cast<int>(TuneLevel::SMALL) == 1 && static_cast<int>(TuneLevel::LARGE) == 2);

}  // namespace

void check_marks_distinct(std::span<const char> marks, std::span<const char> forbidden) {
  VZ_ASSERT(all_distinct({marks.begin(), marks.end()}), kMustBeDifferent);
  std::vector<char> both(marks.begin(), marks.end());
  both.insert(both.end(), forbidden.begin(), forbidden.end());
  VZ_ASSERT(all_distinct(std::move(both)), kMustBeDifferent);
}

void check_separators() {
  check_marks_distinct(ours, can_t_haves);
}

std::string_view tune_level_name(TuneLevel level) {
  switch (level) {
    case TuneLevel::SMALL:
      return "SMALL";
    case TuneLevel::LARGE:
      return "LARGE";
  }
  // Reached only by a value cast from a number that matches no member.
  raise<ValueError>("{} is not a valid TuneLevel", static_cast<int>(level));
}

std::string to_string(TuneLevel level) {
  return "TuneLevel." + std::string(tune_level_name(level));
}

std::string tune_level_file_tag(TuneLevel level) {
  std::string s = to_string(level);
  // The unsigned char parameter matters because std::tolower is undefined for negative values
  // other than EOF.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace vennelcore::utils
