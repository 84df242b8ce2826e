#include "vennelcore/utils/date_detect.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "vennelcore/core/errors.h"
#include "vennelcore/utils/date_names.h"
#include "vennelcore/utils/date_parse.h"
#include "vennelcore/utils/messages.h"

namespace vennelcore::utils {
namespace {

// Fields a directive fills; a format fills each at most once.
enum Field : unsigned {
  kYear = 1u << 0,
  kMonth = 1u << 1,
  kDay = 1u << 2,
  kHour = 1u << 3,
  kHour12 = 1u << 4,
  kMinute = 1u << 5,
  kSecond = 1u << 6,
  kFraction = 1u << 7,
  kAmPm = 1u << 8,
  kWeekday = 1u << 9,
  kZone = 1u << 10,
};

struct NumDirective {
  const char* directive;
  int min_len;
  int max_len;
  double lo;
  double hi;
  int common;
  unsigned fields;
};

// Candidate numeric directives; a digit run keeps those whose lengths and
// range fit every value met at its position.
constexpr NumDirective kNumDirectives[] = {
    {.directive = "%Y", .min_len = 4, .max_len = 4, .lo = 1, .hi = 9999, .common = 5, .fields = kYear},
    {.directive = "%m", .min_len = 1, .max_len = 2, .lo = 1, .hi = 12, .common = 4, .fields = kMonth},
    {.directive = "%d", .min_len = 1, .max_len = 2, .lo = 1, .hi = 31, .common = 4, .fields = kDay},
    {.directive = "%H", .min_len = 1, .max_len = 2, .lo = 0, .hi = 23, .common = 3, .fields = kHour},
    {.directive = "%M", .min_len = 2, .max_len = 2, .lo = 0, .hi = 59, .common = 3, .fields = kMinute},
    {.directive = "%S", .min_len = 2, .max_len = 2, .lo = 0, .hi = 59, .common = 3, .fields = kSecond},
    {.directive = "%y", .min_len = 2, .max_len = 2, .lo = 0, .hi = 99, .common = 1, .fields = kYear},
    {.directive = "%I", .min_len = 1, .max_len = 2, .lo = 1, .hi = 12, .common = 1, .fields = kHour12},
    {.directive = "%f", .min_len = 1, .max_len = 6, .lo = 0, .hi = 999999, .common = 1, .fields = kFraction},
    {.directive = "%j", .min_len = 3, .max_len = 3, .lo = 1, .hi = 366, .common = 0, .fields = kMonth | kDay},
};

// Digit runs that hold several fields at once; each value must parse.
struct CompoundDirective {
  const char* directive;
  int len;
  unsigned fields;
};
constexpr CompoundDirective kCompoundDirectives[] = {
    {.directive = "%Y%m%d", .len = 8, .fields = kYear | kMonth | kDay},
    {.directive = "%Y%m%d%H%M", .len = 12, .fields = kYear | kMonth | kDay | kHour | kMinute},
    {.directive = "%Y%m%d%H%M%S", .len = 14, .fields = kYear | kMonth | kDay | kHour | kMinute | kSecond},
};

struct WordDirective {
  const char* directive;
  const std::vector<std::string_view>& (*names)();
  unsigned fields;
};
const WordDirective kWordDirectives[] = {
    {.directive = "%b", .names = month_abbrevs, .fields = kMonth},
    {.directive = "%B", .names = month_names, .fields = kMonth},
    {.directive = "%a", .names = weekday_abbrevs, .fields = kWeekday},
    {.directive = "%A", .names = weekday_names, .fields = kWeekday},
    {.directive = "%p", .names = ampm_names, .fields = kAmPm},
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool is_name_of(std::string_view word, const std::vector<std::string_view>& names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return iequals(word, n); });
}

unsigned fields_of(const std::string& directive) {
  unsigned f = 0;
  for (const auto& d : kNumDirectives)
    if (directive == d.directive) f = d.fields;
  for (const auto& d : kCompoundDirectives)
    if (directive == d.directive) f = d.fields;
  for (const auto& d : kWordDirectives)
    if (directive == d.directive) f = d.fields;
  if (directive == "%z") f = kZone;
  return f;
}

// A zone offset at the end of a value that holds a time ("...12:00:00Z",
// "...12:00:00+05:30", "... 12:00 -0500"): the length of the suffix, or 0.
size_t zone_suffix(std::string_view v) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto has_time_before = [&](size_t end) { return v.substr(0, end).find(':') != std::string_view::npos; };
  const size_t n = v.size();
  if (n >= 2 && (v[n - 1] == 'Z') && digit(v[n - 2]) && has_time_before(n - 1)) return 1;
  for (size_t len : {size_t(6), size_t(5)}) {
    if (n <= len) continue;
    const std::string_view s = v.substr(n - len);
    if (s[0] != '+' && s[0] != '-') continue;
    const bool colon = len == 6;
    if (colon && s[3] != ':') continue;
    const std::string_view hh = s.substr(1, 2);
    const std::string_view mm = s.substr(colon ? 4 : 3, 2);
    if (!digit(hh[0]) || !digit(hh[1]) || !digit(mm[0]) || !digit(mm[1])) continue;
    const char before = v[n - len - 1];
    if (!digit(before) && before != ' ') continue;
    if (!has_time_before(n - len)) continue;
    return len;
  }
  return 0;
}

std::string escape_literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

[[noreturn]] void no_format() {
  throw ValueError(std::string(messages::kNoDateFormat));
}
[[noreturn]] void mixed_formats() {
  throw ValueError(std::string(messages::kMixedDateFormats));
}

// Candidates of one number position, given the digit texts met there.
TokenList number_candidates(const std::vector<const std::string*>& texts, std::pair<double, double>& range) {
  size_t min_len = SIZE_MAX, max_len = 0;
  double lo = 0, hi = 0;
  bool first = true;
  for (const std::string* t : texts) {
    min_len = std::min(min_len, t->size());
    max_len = std::max(max_len, t->size());
    const double v = t->size() <= 15 ? std::stod(*t) : 1e300;
    lo = first ? v : std::min(lo, v);
    hi = first ? v : std::max(hi, v);
    first = false;
  }
  range = {lo, hi};
  TokenList out;
  for (const NumDirective& d : kNumDirectives) {
    if (static_cast<int>(min_len) < d.min_len || static_cast<int>(max_len) > d.max_len) continue;
    if (lo < d.lo || hi > d.hi) continue;
    out.push_back(CHtoken::create_number(std::make_shared<const NumOption>(
        NumOption{.directive = d.directive, .common = Score::integer(d.common)})));
  }
  for (const CompoundDirective& d : kCompoundDirectives) {
    if (min_len != max_len || static_cast<int>(min_len) != d.len) continue;
    const bool all = std::all_of(texts.begin(), texts.end(), [&](const std::string* t) {
      return parse_datetime(*t, d.directive).has_value();
    });
    if (!all) continue;
    out.push_back(CHtoken::create_number(
        std::make_shared<const NumOption>(NumOption{.directive = d.directive, .common = Score::integer(5)})));
  }
  return out;
}

TokenList word_candidates(const std::vector<const std::string*>& texts) {
  TokenList out;
  for (const WordDirective& d : kWordDirectives) {
    const bool all = std::all_of(texts.begin(), texts.end(),
                                 [&](const std::string* t) { return is_name_of(*t, d.names()); });
    if (all)
      out.push_back(CHtoken::create_word(std::make_shared<const WordOption>(
          WordOption{.directive = d.directive, .common = Score::integer(3)})));
  }
  const bool same =
      std::all_of(texts.begin(), texts.end(), [&](const std::string* t) { return *t == *texts[0]; });
  if (same) out.push_back(CHtoken::create_decorator(*texts[0]));
  return out;
}

bool complete(unsigned f) {
  if (((f & kHour12) != 0) != ((f & kAmPm) != 0)) return false;
  if ((f & kMinute) && !(f & (kHour | kHour12))) return false;
  if ((f & kSecond) && !(f & kMinute)) return false;
  if ((f & kFraction) && !(f & kSecond)) return false;
  if ((f & kDay) && !(f & kMonth)) return false;
  const bool has_date = (f & kYear) && (f & kMonth);
  const bool has_time = (f & (kHour | kHour12)) && (f & kMinute);
  return has_date || has_time;
}

// The highest-scoring choice of one candidate per position that fills no
// field twice and makes a complete date or time; the first found wins ties.
std::optional<std::vector<TokenPtr>> best_choice(const std::vector<TokenList>& allowed) {
  const size_t n = allowed.size();
  std::vector<TokenList> sorted = allowed;
  for (TokenList& l : sorted)
    std::stable_sort(l.begin(), l.end(),
                     [](const TokenPtr& a, const TokenPtr& b) { return a->score > b->score; });
  std::vector<double> best_rest(n + 1, 0);
  for (size_t i = n; i-- > 0;) best_rest[i] = best_rest[i + 1] + sorted[i].front()->score.value;
  std::optional<std::vector<TokenPtr>> best;
  double best_score = 0;
  std::vector<TokenPtr> current(n);
  std::function<void(size_t, unsigned, double)> walk = [&](size_t i, unsigned used, double score) {
    if (best && score + best_rest[i] <= best_score) return;
    if (i == n) {
      if (!complete(used)) return;
      best = current;
      best_score = score;
      return;
    }
    for (const TokenPtr& tok : sorted[i]) {
      const unsigned f = tok->is_decorator() ? 0 : fields_of(tok->text);
      if (f & used) continue;
      current[i] = tok;
      walk(i + 1, used | f, score + tok->score.value);
    }
  };
  walk(0, 0, 0);
  return best;
}

std::string detect_without_zone(const std::vector<std::string>& values) {
  std::vector<TokenList> tokenized;
  tokenized.reserve(values.size());
  for (const std::string& v : values) tokenized.push_back(CHtoken::tokenize_date(v));
  const TokenList& first = tokenized.front();
  for (const TokenList& t : tokenized) {
    if (t.size() != first.size()) mixed_formats();
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i]->kind != first[i]->kind) mixed_formats();
      if ((t[i]->is_decorator() || t[i]->is_timezone()) && t[i]->is_decorator() &&
          t[i]->text != first[i]->text)
        mixed_formats();
    }
  }
  CHoptions options;
  options.allowed.resize(first.size());
  options.numranges.resize(first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    std::vector<const std::string*> texts;
    texts.reserve(tokenized.size());
    for (const TokenList& t : tokenized) texts.push_back(&t[i]->text);
    if (first[i]->is_decorator()) {
      options.allowed[i] = {CHtoken::create_decorator(first[i]->text)};
    } else if (first[i]->is_timezone()) {
      options.allowed[i] = {CHtoken::create_timezone("%z")};
    } else if (first[i]->is_number()) {
      std::pair<double, double> range;
      options.allowed[i] = number_candidates(texts, range);
      options.numranges[i] = range;
    } else {
      options.allowed[i] = word_candidates(texts);
    }
    if (options.allowed[i].empty()) no_format();
  }
  options.format_rules = default_format_rules();
  options.apply_rules();
  const auto choice = best_choice(options.allowed);
  if (!choice) no_format();
  std::string format;
  for (const TokenPtr& tok : *choice) format += tok->is_decorator() ? escape_literal(tok->text) : tok->text;
  return format;
}

}  // namespace

std::vector<FormatRule> default_format_rules() {
  const TextSet time_fields = TextSet::any_of({"%H", "%I", "%M", "%S"});
  const TextSet date_fields = TextSet::any_of({"%Y", "%y", "%m", "%d"});
  const TextSet any_year = TextSet::any_of({"%Y", "%y"});
  const Score none;
  return {
      CHDelimiterRule(time_fields, ":", Score::integer(3), Score::integer(-2)),
      CHDelimiterRule(date_fields, "/-.", Score::integer(1)),
      CHLikelyRangeRule(TextSet::any_of({"%Y"}), {1900, 2100}, Score::integer(2), Score::integer(-1)),
      CHPatternRule({"%Y", "-", "%m", "-", "%d"}, 1, none, Score::integer(8)),
      CHPatternRule({"%Y", "/", "%m", "/", "%d"}, 1, none, Score::integer(8)),
      CHPatternRule({"%m", "/", "%d", "/", any_year}, 1, none, Score::integer(6)),
      CHPatternRule({"%d", "/", "%m", "/", any_year}, 1, none, Score::integer(3)),
      CHPatternRule({"%d", ".", "%m", ".", any_year}, 1, none, Score::integer(6)),
      CHPatternRule({"%m", "-", "%d", "-", any_year}, 1, none, Score::integer(4)),
      CHPatternRule({"%d", "-", "%m", "-", any_year}, 1, none, Score::integer(3)),
      CHPatternRule({TextSet::any_of({"%H", "%I"}), ":", "%M"}, 1, none, Score::integer(4)),
      CHPatternRule({"%M", ":", "%S"}, 1, none, Score::integer(4)),
      CHPatternRule({"%S", ".", "%f"}, 1, none, Score::integer(4)),
      CHMutExclusionRule({"%H", "%I"}, none, Score::integer(-1)),
  };
}

DetectedFormat detect_format(const std::vector<std::string>& values) {
  if (values.empty()) no_format();
  std::vector<std::string> rest;
  rest.reserve(values.size());
  const size_t zone0 = zone_suffix(values.front());
  for (const std::string& v : values) {
    const size_t z = zone_suffix(v);
    if ((z > 0) != (zone0 > 0)) mixed_formats();
    rest.push_back(v.substr(0, v.size() - z));
  }
  DetectedFormat out{detect_without_zone(rest)};
  if (zone0 > 0) out.format += "%z";
  for (const std::string& v : values) {
    if (!parse_datetime(v, out.format)) no_format();
  }
  return out;
}

}  // namespace vennelcore::utils
