/*
 * Covers how a date text is cut into typed tokens and how scoring rules then weigh the directives
 * that could stand at each position. A CHoptions holds one list of candidate tokens per position,
 * with a parallel list of number ranges. Rules change the candidates' scores in place through
 * apply, so the cases build options, apply one rule and read back the scores, flattened in
 * position order. Tokens are shared pointers, which lets the query tests compare identity rather
 * than content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/utils/date_rules.h"
#include "vennelcore/utils/date_tokens.h"

namespace vennelcore::utils {
namespace {

// Builds the shared read-only record behind a directive; a token created from it starts with
// `common` as its own score.
OptionPtr opt(std::string directive, Score common) {
  return std::make_shared<const DirectiveOption>(
      DirectiveOption{.directive = std::move(directive), .common = common});
}

TEST(CHtoken, FactoriesAndTextForm) {
  // The text form is the kind, the text in quotes without escaping, and the score, where an
  // integer prints as 5 and a real as 2.0.
  auto num = CHtoken::create_number(opt("%d", Score::integer(5)));
  EXPECT_EQ(num->str(), "num:'%d'(5)");
  EXPECT_TRUE(num->is_number());
  EXPECT_FALSE(num->is_word() || num->is_decorator() || num->is_timezone());
  EXPECT_EQ(CHtoken::create_decorator(":")->str(), "dec:':'(0)");
  EXPECT_EQ(CHtoken::create_decorator("'")->str(), "dec:'''(0)");
  EXPECT_EQ(CHtoken::create_decorator("")->str(), "dec:''(0)");
  EXPECT_EQ(CHtoken::create_timezone("%z")->str(), "tz:'%z'(0)");
  EXPECT_EQ(CHtoken::create_word(opt("%b", Score::real(2.0)))->str(), "word:'%b'(2.0)");
  EXPECT_EQ(CHtoken(CHtoken::KIND_NUMBER, "12").str(), "num:'12'(0)");

  // The score is the token's own: raising it leaves the option record alone.
  auto rec = opt("%d", Score::integer(5));
  auto tok = CHtoken::create_number(rec);
  tok->score += Score::integer(2);
  EXPECT_EQ(tok->str(), "num:'%d'(7)");
  EXPECT_EQ(rec->common.value, 5);

  // A kind outside the four known ones can be constructed and fails every predicate; only asking
  // for its text form throws, as there is no name for it.
  CHtoken bad(7, "x");
  EXPECT_FALSE(bad.is_decorator() || bad.is_number() || bad.is_word() || bad.is_timezone());
  EXPECT_THROW(bad.str(), IndexError);
}

// Each token becomes its kind digit followed by its text, so "112" is the number 12 and "3+1000" a
// timezone: 0 is a decorator, 1 a number, 2 a word, 3 a timezone. Fresh tokens must have no option
// and a zero score, since candidates are attached later.
std::vector<std::string> texts_and_kinds(const std::string& s) {
  std::vector<std::string> out;
  for (const TokenPtr& t : CHtoken::tokenize_date(s)) {
    EXPECT_EQ(t->option, nullptr);
    EXPECT_EQ(t->score.value, 0);
    out.push_back(std::to_string(t->kind) + t->text);
  }
  return out;
}

TEST(CHtoken, TokenizeDate) {
  using V = std::vector<std::string>;
  // A sign with four digits is one timezone token in "UTC+0530" or after a space, but splits into
  // decorator and number right after a digit, as in "12:00:00-0500". "+0000", "+1300", "+0545" and
  // the five-digit "+05300" split as well. Neighbouring decorator characters merge, as in ", ",
  // and the non-ASCII bytes in the last case count as decorators, which cuts the word in two.
  const struct {
    std::string in;
    V out;
  } cases[] = {
      {"", {}},
      {"12 34Abc?+1000", {"112", "0 ", "134", "2Abc", "0?", "3+1000"}},
      {"2017-01-01", {"12017", "0-", "101", "0-", "101"}},
      {"2017-01-01 -0500", {"12017", "0-", "101", "0-", "101", "0 ", "3-0500"}},
      {"12:00:00-0500", {"112", "0:", "100", "0:", "100", "0-", "10500"}},
      {"UTC+0530", {"2UTC", "3+0530"}},
      {"+05:30", {"0+", "105", "0:", "130"}},
      {"+0000", {"0+", "10000"}},
      {"+1300", {"0+", "11300"}},
      {"+0545", {"0+", "10545"}},
      {"+05300", {"0+", "105300"}},
      {"-1200", {"3-1200"}},
      {"--0530", {"0-", "3-0530"}},
      {"+0530-0100", {"3+0530", "0-", "10100"}},
      {"2017-", {"12017", "0-"}},
      {"Mon, 05 Jan", {"2Mon", "0, ", "105", "0 ", "2Jan"}},
      {"12th", {"112", "2th"}},
      {"2017-01-01T12:00", {"12017", "0-", "101", "0-", "101", "2T", "112", "0:", "100"}},
      {"M\xC3\xA4rz", {"2M", "0\xC3\xA4", "2rz"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts_and_kinds(c.in), c.out) << c.in;
}

// The tokens differ only in score and share the text "x", so the expectations below can tell them
// apart only by pointer.
TokenList tokens_with_scores(std::vector<double> scores, bool real = false) {
  TokenList out;
  for (double s : scores) {
    auto t = CHtoken::create_decorator("x");
    t->score = real ? Score::real(s) : Score::integer(static_cast<std::int64_t>(s));
    out.push_back(t);
  }
  return out;
}

TEST(CHtoken, Queries) {
  EXPECT_EQ(CHtoken::get_max_score({}), nullptr);
  EXPECT_TRUE(CHtoken::get_all_max_score({}).empty());
  EXPECT_EQ(CHtoken::get_token_with_text({}, ":"), nullptr);

  TokenList l = {CHtoken::create_decorator("%H"), CHtoken::create_decorator(":"),
                 CHtoken::create_decorator("/")};
  // The token's text must occur within the searched text, not the reverse: ":" is found in "::",
  // while a "::" token is not found for ":". An empty token text therefore matches anything, as
  // the case with "abc" shows.
  EXPECT_EQ(CHtoken::get_token_with_text(l, ":"), l[1]);
  EXPECT_EQ(CHtoken::get_token_with_text(l, "::"), l[1]);
  EXPECT_EQ(CHtoken::get_token_with_text({CHtoken::create_decorator("::")}, ":"), nullptr);
  TokenList e = {CHtoken::create_decorator(""), l[1]};
  EXPECT_EQ(CHtoken::get_token_with_text(e, "abc"), e[0]);

  // On equal scores the single query returns the earliest token, and the plural one returns all of
  // them in list order.
  auto a = tokens_with_scores({1, 3, 3, 2});
  EXPECT_EQ(CHtoken::get_max_score(a), a[1]);
  EXPECT_EQ(CHtoken::get_all_max_score(a), (TokenList{a[1], a[2]}));
  auto b = tokens_with_scores({3, 1, 3});
  EXPECT_EQ(CHtoken::get_all_max_score(b), (TokenList{b[0], b[2]}));
  // With only negative scores the maximum is still a real token, so the search cannot start from
  // zero.
  auto c = tokens_with_scores({-2, -1, -1});
  EXPECT_EQ(CHtoken::get_max_score(c), c[1]);
  // Integer 2 and real 2.0 rank as equal, so both are returned and the first one wins the single
  // query.
  auto mixed = tokens_with_scores({2});
  mixed.push_back(tokens_with_scores({2.0}, true)[0]);
  EXPECT_EQ(CHtoken::get_all_max_score(mixed).size(), 2u);
  EXPECT_EQ(CHtoken::get_max_score(mixed), mixed[0]);
}

// One position per list of candidate texts; texts that are not directives are decorators.
CHoptions options_of(const std::vector<std::vector<std::string>>& positions, int score = 5) {
  CHoptions o;
  for (const auto& p : positions) {
    TokenList l;
    for (const std::string& t : p) {
      if (t.starts_with("%"))
        l.push_back(CHtoken::create_number(opt(t, Score::integer(score))));
      else
        l.push_back(CHtoken::create_decorator(t));
    }
    o.allowed.push_back(l);
    // Rules read numranges by the same position index as allowed, so both lists must grow
    // together.
    o.numranges.emplace_back();
  }
  return o;
}

// Values come out position by position and, within a position, in candidate order; integer and
// real scores both end up as double.
std::vector<double> scores(const CHoptions& o) {
  std::vector<double> out;
  for (const auto& l : o.allowed)
    for (const auto& t : l) out.push_back(t->score.value);
  return out;
}

TEST(DateRules, Delimiter) {
  const TextSet dirs = TextSet::any_of({"%H", "%M"});
  // Delimiter at position 1 marks 0 and 2; position 3 is not marked.
  auto o = options_of({{"%H"}, {":"}, {"%M"}, {"%M"}});
  // Positions 0 and 2 touch the ":" and go from 5 to 7. Position 3 has no delimiter beside it and
  // drops to 4, and the ":" itself is not in the directive set, so it stays 0.
  CHDelimiterRule(dirs, ":", Score::integer(2), Score::integer(-1)).apply(o);
  EXPECT_EQ(scores(o), (std::vector<double>{7, 0, 7, 4}));
  // No delimiters: every matching candidate takes negscore.
  auto n = options_of({{"%H"}, {":"}});
  CHDelimiterRule(dirs, TextSet::any_of({}), Score::integer(2), Score::integer(-1)).apply(n);
  EXPECT_EQ(scores(n), (std::vector<double>{4, 0}));
  // A position between two delimiters is scored once; a text stands for one delimiter per character.
  auto m = options_of({{":"}, {"%H"}, {"/"}});
  CHDelimiterRule(dirs, ":/", Score::integer(2)).apply(m);
  EXPECT_EQ(scores(m), (std::vector<double>{0, 7, 0}));
  // With no positions there is no neighbour to look at, and the rule must still return normally.
  CHoptions empty;
  CHDelimiterRule(dirs, ":", Score::integer(2), Score::integer(-1)).apply(empty);
}

TEST(DateRules, LikelyRange) {
  auto o = options_of({{"%S"}, {"%S"}, {"%S"}, {"%M"}});
  // Both ends of a position's range must lie within 0 to 59: the first gains 1, while the upper
  // end 60 and the lower end -1 each cost 1. The word token added below stays at 5 although its
  // text is %S, because only number tokens are judged, and %M is outside the rule's set.
  o.numranges = {std::pair{0.0, 59.0}, std::pair{0.0, 60.0}, std::pair{-1.0, 59.0}, std::pair{0.0, 99.0}};
  auto word = CHtoken::create_word(opt("%S", Score::integer(5)));
  o.allowed[0].push_back(word);
  CHLikelyRangeRule(TextSet::any_of({"%S"}), {0, 59}, Score::integer(1), Score::integer(-1)).apply(o);
  EXPECT_EQ(scores(o), (std::vector<double>{6, 5, 4, 4, 5}));
}

TEST(DateRules, Pattern) {
  const std::vector<TextSet> hms = {"%H", ":", "%M"};
  auto o = options_of({{"%H"}, {":"}, {"%M"}});
  // Arguments after the elements are the largest step between matched positions, an optional
  // minimum score, the reward and the penalty. The whole chain matches, so the ":" is rewarded
  // too, from 0 to 2.
  CHPatternRule(hms, 1, {}, Score::integer(2), Score::integer(-1)).apply(o);
  EXPECT_EQ(scores(o), (std::vector<double>{7, 2, 7}));
  auto dot = options_of({{"%H"}, {"."}, {"%M"}});
  CHPatternRule(hms, 1, {}, Score::integer(2), Score::integer(-1)).apply(dot);
  // The "." breaks the chain, so the pattern's directives fall from 5 to 4 while the "." itself is
  // left alone.
  EXPECT_EQ(scores(dot), (std::vector<double>{4, 0, 4}));
  // Distance 2 lets one position stand between the two elements.
  for (const char* mid : {":", "."}) {
    auto d = options_of({{"%H"}, {mid}, {"%M"}});
    CHPatternRule({"%H", "%M"}, 2, {}, Score::integer(2)).apply(d);
    EXPECT_EQ(scores(d), (std::vector<double>{7, 0, 7}));
    auto d1 = options_of({{"%H"}, {mid}, {"%M"}});
    CHPatternRule({"%H", "%M"}, 1, {}, Score::integer(2)).apply(d1);
    EXPECT_EQ(scores(d1), (std::vector<double>{5, 0, 5}));
  }
  // Alternatives at one position are all gathered; a low score keeps a directive out.
  auto alt = options_of({{"%m"}, {"/"}, {"%y", "%Y"}});
  CHPatternRule({"%m", "/", TextSet::any_of({"%y", "%Y"})}, 1, {}, Score::integer(1)).apply(alt);
  EXPECT_EQ(scores(alt), (std::vector<double>{6, 1, 6, 6}));
  auto low = options_of({{"%H"}, {":"}, {"%M"}});
  // The minimum of 6 shuts out both directives at 5, so nothing matches, and without a penalty the
  // scores stay as they were.
  CHPatternRule(hms, 1, Score::integer(6), Score::integer(2)).apply(low);
  EXPECT_EQ(scores(low), (std::vector<double>{5, 0, 5}));
  auto nothing = options_of({{"%H"}, {":"}, {"%M"}});
  // With the defaults, even a full match changes no score.
  CHPatternRule(hms).apply(nothing);
  EXPECT_EQ(scores(nothing), (std::vector<double>{5, 0, 5}));
  auto one = options_of({{"%H"}});
  // A pattern needs at least one element to start from.
  EXPECT_THROW(CHPatternRule({}, 1, {}, Score::integer(1)).apply(one), IndexError);
}

TEST(DateRules, MutualExclusion) {
  auto o = options_of({{"%H", "%I"}, {"%I"}});
  o.allowed[0][1]->score = Score::integer(3);
  o.allowed[1][0]->score = Score::integer(3);
  o.allowed[0][0]->score = Score::integer(5);
  CHMutExclusionRule({"%H", "%I"}, Score::integer(1), Score::integer(-1)).apply(o);
  EXPECT_EQ(scores(o), (std::vector<double>{6, 2, 2}));
  // Equal best scores: the element listed first wins.
  auto t = options_of({{"%H"}, {"%I"}});
  CHMutExclusionRule({"%I", "%H"}, Score::integer(1), Score::integer(-1)).apply(t);
  EXPECT_EQ(scores(t), (std::vector<double>{4, 6}));
  auto none = options_of({{"%d"}});
  // When none of the exclusive directives is present there is no winner, and unrelated candidates
  // keep their scores.
  CHMutExclusionRule({"%H", "%I"}, Score::integer(1), Score::integer(-1)).apply(none);
  EXPECT_EQ(scores(none), (std::vector<double>{5}));
}

}  // namespace
}  // namespace vennelcore::utils
