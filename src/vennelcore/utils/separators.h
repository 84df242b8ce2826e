#pragma once
// The characters from which generated feature names are built and taken
// apart, the characters no column or feature name may contain, and the two
// sets of fold data an experiment keeps.
//
// Every mark is one character. The tree-dump parser of the interaction
// statistics reads a feature name between "[" and "<" and splits on "=" and
// ",", which is why those characters are forbidden in names.

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace vennelcore::utils {

// In the order the names are defined.
inline constexpr char varimp_sep =
    '|';                              // handed to the feature-interaction computation of the importance table
inline constexpr char csv_sep = ',';  // comma-separated text
inline constexpr char xgbdump1 = '=';          // part of the text dumps of tree models
inline constexpr char orig_feat_prefix = ':';  // before each original column name inside a feature name
inline constexpr char gene_id_postfix = '_';   // ends the gene id at the head of a feature name
inline constexpr char extra_prefix = '.';      // before a qualifier after the column part (a lag size)
inline constexpr char col_sep = '~';           // joins a column name and a derived part (a date part)
inline constexpr char san_sep = '_';           // replacement character when names are sanitised

// Characters no column or feature name may contain.
inline constexpr std::array<char, 9> can_t_haves = {varimp_sep, csv_sep, xgbdump1, ']', '[',
                                                    '<',        '\t',    '\r',     '\n'};
// The same characters as one text, for find_first_of over a name.
inline constexpr std::string_view can_t_haves_text{can_t_haves.data(), can_t_haves.size()};

// The engine's own marks. gene_id_postfix is deliberately in neither list: it
// equals san_sep, and the gene id is always split off before names are read.
inline constexpr std::array<char, 4> ours = {orig_feat_prefix, extra_prefix, col_sep, san_sep};

inline constexpr std::string_view kMustBeDifferent = "must be different";

// Raises AssertionError "must be different" unless the marks of `marks` differ
// from each other and, together with `forbidden`, form a list of distinct
// characters (no mark is forbidden, and no forbidden character repeats).
void check_marks_distinct(std::span<const char> marks, std::span<const char> forbidden);

// The start-up check of the module's own values; called by the engine's init.
void check_separators();

// The two sets of fold data of an experiment. Values are fixed: they appear in
// stored file names through their text form.
enum class TuneLevel : int { SMALL = 1, LARGE = 2 };

inline constexpr std::array<TuneLevel, 2> tune_levels = {TuneLevel::SMALL, TuneLevel::LARGE};

// "SMALL" / "LARGE".
std::string_view tune_level_name(TuneLevel level);
// The member's text form: "TuneLevel.SMALL".
std::string to_string(TuneLevel level);
// The lower-cased text form that fold-data file names carry: "tunelevel.small".
std::string tune_level_file_tag(TuneLevel level);

}  // namespace vennelcore::utils
