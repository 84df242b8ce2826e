#pragma once
// The rules of the date-format detector. Each is a plain record of its
// constructor arguments with one `apply`, which adds `posscore` or
// `negscore` (added, never subtracted) to candidate scores of an options
// object in place. A rule that fails part way leaves the scores it already
// changed as they are.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vennelcore/utils/date_tokens.h"

namespace vennelcore::utils {

// One text, or a collection of alternative texts. A candidate matches one
// text when its text is a contiguous part of it, and a collection when its
// text equals one of the members.
struct TextSet {
  std::vector<std::string> texts;
  bool single = true;

  TextSet(const char* t) : texts{t} {}
  TextSet(std::string t) : texts{std::move(t)} {}
  static TextSet any_of(std::vector<std::string> alternatives) {
    TextSet s{std::string()};
    s.texts = std::move(alternatives);
    s.single = false;
    return s;
  }
  bool matches(const std::string& candidate_text) const;
};

struct CHoptions;

class CHDelimiterRule {
 public:
  // `delimiters` as one text stands for one delimiter per character.
  CHDelimiterRule(TextSet directives, TextSet delimiters, Score posscore = {}, Score negscore = {})
      : directives(std::move(directives)),
        delimiters(std::move(delimiters)),
        posscore(posscore),
        negscore(negscore) {}
  void apply(CHoptions& options) const;

  TextSet directives;
  TextSet delimiters;
  Score posscore;
  Score negscore;
};

class CHLikelyRangeRule {
 public:
  CHLikelyRangeRule(TextSet directives, std::pair<double, double> likelyrange, Score posscore = {},
                    Score negscore = {})
      : directives(std::move(directives)), likelyrange(likelyrange), posscore(posscore), negscore(negscore) {}
  void apply(CHoptions& options) const;

  TextSet directives;
  std::pair<double, double> likelyrange;
  Score posscore;
  Score negscore;
};

class CHPatternRule {
 public:
  CHPatternRule(std::vector<TextSet> sequence, int maxdistance = 1, Score minmatchscore = {},
                Score posscore = {}, Score negscore = {})
      : sequence(std::move(sequence)),
        maxdistance(maxdistance),
        minmatchscore(minmatchscore),
        posscore(posscore),
        negscore(negscore) {}
  // An empty sequence fails (IndexError) once a candidate passes the score test.
  void apply(CHoptions& options) const;

  std::vector<TextSet> sequence;
  int maxdistance;
  Score minmatchscore;
  Score posscore;
  Score negscore;
};

class CHMutExclusionRule {
 public:
  CHMutExclusionRule(std::vector<TextSet> directives, Score posscore = {}, Score negscore = {})
      : directives(std::move(directives)), posscore(posscore), negscore(negscore) {}
  void apply(CHoptions& options) const;

  std::vector<TextSet> directives;
  Score posscore;
  Score negscore;
};

using FormatRule = std::variant<CHDelimiterRule, CHLikelyRangeRule, CHPatternRule, CHMutExclusionRule>;

// The options object of one detection: per token position the candidate
// list, and (for positions with number candidates) the smallest and largest
// value met there over all date strings.
struct CHoptions {
  std::vector<TokenList> allowed;
  std::vector<std::optional<std::pair<double, double>>> numranges;
  std::vector<FormatRule> format_rules;

  void apply_rules();
};

}  // namespace vennelcore::utils
