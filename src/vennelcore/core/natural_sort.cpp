#include "vennelcore/core/natural_sort.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <variant>

namespace vennelcore::core {
namespace {

// A number as its decimal digits without leading zeros, so that values of
// any length compare by length first, then digit by digit.
struct Number {
  std::string digits;
};
using Run = std::variant<std::u32string, Number>;

std::u32string decomposed(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  if (U_SUCCESS(status)) {
    icu::UnicodeString n = nfd->normalize(u, status);
    if (U_SUCCESS(status)) u = n;
  }
  std::u32string out;
  out.reserve(static_cast<std::size_t>(u.length()));
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

int numeric_type(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
}

void push_digit(std::string& digits, char32_t c) {
  const auto v = static_cast<int>(u_getNumericValue(static_cast<UChar32>(c)));
  if (digits.empty() && v == 0) return;
  digits.push_back(static_cast<char>('0' + v));
}

std::vector<Run> key_of(std::string_view name) {
  const std::u32string s = decomposed(name);
  std::vector<Run> runs;
  std::u32string text;
  std::size_t i = 0;
  while (i < s.size()) {
    const int type = numeric_type(s[i]);
    if (type != U_NT_DECIMAL && type != U_NT_DIGIT) {
      text.push_back(s[i++]);
      continue;
    }
    runs.emplace_back(std::move(text));
    text.clear();
    Number n;
    if (type == U_NT_DIGIT) {
      push_digit(n.digits, s[i++]);
    } else {
      while (i < s.size() && numeric_type(s[i]) == U_NT_DECIMAL) push_digit(n.digits, s[i++]);
    }
    runs.emplace_back(std::move(n));
  }
  if (!text.empty()) runs.emplace_back(std::move(text));
  return runs;
}

// <0, 0, >0 as a is before, level with or after b.
int compare_runs(const Run& a, const Run& b) {
  // Runs alternate from the same start, so both are of one kind.
  if (const auto* ta = std::get_if<std::u32string>(&a)) {
    const auto& tb = std::get<std::u32string>(b);
    return ta->compare(tb) < 0 ? -1 : (ta->compare(tb) > 0 ? 1 : 0);
  }
  const auto& da = std::get<Number>(a).digits;
  const auto& db = std::get<Number>(b).digits;
  if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
  const int c = da.compare(db);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool key_less(const std::vector<Run>& a, const std::vector<Run>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const int c = compare_runs(a[k], b[k]);
    if (c != 0) return c < 0;
  }
  return a.size() < b.size();
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
  return key_less(key_of(a), key_of(b));
}

void natural_sort(std::vector<std::string>& names) {
  std::vector<std::pair<std::vector<Run>, std::size_t>> keyed;
  keyed.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) keyed.emplace_back(key_of(names[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return key_less(x.first, y.first); });
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& [key, i] : keyed) out.push_back(std::move(names[i]));
  names = std::move(out);
}

std::vector<std::string> natural_unique(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& n : names)
    if (seen.insert(n).second) out.push_back(n);
  natural_sort(out);
  return out;
}

}  // namespace vennelcore::core
