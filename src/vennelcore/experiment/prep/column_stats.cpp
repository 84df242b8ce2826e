/*
 * Reduces values to a few numbers and limits. The Benford measure turns each value into its
 * digits, tallies them in five tables and averages how far each table's shares lie from the
 * expected ones; the text score rests on spaces, word length and total length. The functions keep
 * no state between calls, and the Benford measure also prints its parts as debug output.
 */
#include "vennelcore/experiment/prep/column_stats.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::experiment {
namespace {

// The significant digits of |v| read to 8 decimal places, or "" when none.
std::string significant_digits(double v) {
  if (!std::isfinite(v)) return "";
  char buf[64];
  // Room for 64 characters: a longer number is cut at its end, and its leading digits remain.
  std::snprintf(buf, sizeof(buf), "%.8f", std::fabs(v));
  std::string digits;
  for (const char* p = buf; *p; ++p) {
    if (*p < '0' || *p > '9') continue;
    // Leading zeros are skipped, so 0.00451 gives "451000". The first digit is then 1 to 9, which
    // the table indexes in `get_benford` depend on.
    if (digits.empty() && *p == '0') continue;
    digits += *p;
  }
  return digits;
}

double mad_of(const std::vector<double>& counts, const std::vector<double>& expected) {
  double total = 0;
  for (double c : counts) total += c;
  // With no counted value there are no shares to form, and the division below would be by zero.
  if (total == 0) return 0;
  double sum = 0;
  // Counts of 3 and 1 against expected shares of 0.5 each differ by 0.25 twice, a mean of 0.25.
  for (size_t i = 0; i < counts.size(); ++i) sum += std::fabs(counts[i] / total - expected[i]);
  return sum / static_cast<double>(counts.size());
}

}  // namespace

double get_benford(const std::vector<double>& data, std::string_view col) {
  std::vector<double> c1(9, 0), c2(90, 0), c3(900, 0), c22(10, 0), cl2(100, 0);
  std::vector<double> e1(9), e2(90), e3(900), e22(10, 0), el2(100, 0.01);
  for (int n = 1; n <= 9; ++n) e1[static_cast<size_t>(n - 1)] = std::log10(1.0 + 1.0 / n);
  for (int n = 10; n <= 99; ++n) e2[static_cast<size_t>(n - 10)] = std::log10(1.0 + 1.0 / n);
  for (int n = 100; n <= 999; ++n) e3[static_cast<size_t>(n - 100)] = std::log10(1.0 + 1.0 / n);
  for (int d = 0; d <= 9; ++d)
    for (int k = 1; k <= 9; ++k) e22[static_cast<size_t>(d)] += std::log10(1.0 + 1.0 / (10 * k + d));
  for (double v : data) {
    const std::string s = significant_digits(v);
    if (s.empty()) continue;
    c1[static_cast<size_t>(s[0] - '1')] += 1;
    if (s.size() >= 2) {
      // The pair "45" goes to index 35, as the table starts at 10.
      c2[static_cast<size_t>((s[0] - '0') * 10 + (s[1] - '0') - 10)] += 1;
      c22[static_cast<size_t>(s[1] - '0')] += 1;
    }
    if (s.size() >= 3)
      c3[static_cast<size_t>((s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0') - 100)] += 1;
    const double whole = std::floor(std::fabs(v));
    // Below 10 the integer part has no two digits to look at. 1234.5 is counted under 34, and each
    // of the 100 endings is expected with a share of 0.01.
    if (whole >= 10) cl2[static_cast<size_t>(std::fmod(whole, 100.0))] += 1;
  }
  const double mad1 = mad_of(c1, e1), mad2 = mad_of(c2, e2), mad3 = mad_of(c3, e3), mad22 = mad_of(c22, e22),
               madl2 = mad_of(cl2, el2);
  const double mad = (mad1 + mad2 + mad3 + mad22 + madl2) / 5;
  const std::string name(col);
  logging::print_debug(core::pyformat("mad 1 for %s = %g", name, mad1));
  logging::print_debug(core::pyformat("mad 2 for %s = %g", name, mad2));
  logging::print_debug(core::pyformat("mad 3 for %s = %g", name, mad3));
  logging::print_debug(core::pyformat("mad22 for %s = %g", name, mad22));
  logging::print_debug(core::pyformat("madl2 for %s = %g", name, madl2));
  logging::print_debug(core::pyformat("mean mad for %s = %g", name, mad));
  return mad;
}

double str_stats(std::string_view txt) {
  auto code_points = [](std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) ++n;
    return n;
  };
  const size_t str_len = code_points(txt);
  std::vector<size_t> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= txt.size(); ++i) {
    // The end of the text closes the last piece, so even an empty text has one piece and the
    // subtraction below cannot wrap. Two spaces in a row give an empty piece, which lowers the
    // average word length.
    if (i == txt.size() || txt[i] == ' ') {
      pieces.push_back(code_points(txt.substr(start, i - start)));
      start = i + 1;
    }
  }
  const size_t spaces_cnt = pieces.size() - 1;
  double word_len = static_cast<double>(str_len);
  if (spaces_cnt >= 1) {
    double sum = 0;
    for (size_t p : pieces) sum += static_cast<double>(p);
    word_len = sum / static_cast<double>(pieces.size());
  }
  // Each condition adds 1, so the high score needs all three.
  const int score = (spaces_cnt > 1) + (word_len > 4.0) + (str_len > 25);
  if (score >= 3) return 0.999999;
  return spaces_cnt >= 1 ? 0.3 : 0.0;
}

Value level_check(const Value& val) {
  return val.is_null() ? Value("NaN") : val;
}

std::pair<std::int64_t, std::int64_t> get_cat_unique_limits(std::int64_t nrows) {
  const std::int64_t lim_min = 2;
  // 50 rows give 5, and 200000 rows give 20000, capped to 10000. 15 rows give 1, which the next
  // line raises to 2.
  const auto cap = std::min<std::int64_t>(static_cast<std::int64_t>(0.1 * static_cast<double>(nrows)), 10000);
  return {lim_min, std::max(lim_min, cap)};
}

}  // namespace vennelcore::experiment
