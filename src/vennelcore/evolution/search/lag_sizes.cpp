/*
 * Parses the lag setting into a list of integers. Blanks are dropped first, then the characters
 * present choose the form: a bracket means a literal list, otherwise a dash means a range, and
 * anything else is a single limit. Ranges and single limits split off an optional step before
 * reading numbers, and both build their result with make_range, whose stop is exclusive.
 */
#include "vennelcore/evolution/search/lag_sizes.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {
namespace {

void log_malformed(std::string_view original) {
  logging::loggererror(nullptr, core::pyformat(msg::kMalformedLags, std::string(original)));
}

// Decimal integer with an optional sign, as a plain integer conversion reads it.
std::int64_t parse_int(const std::string& s) {
  std::string_view v = s;
  bool negative = false;
  // The sign is taken off first because std::from_chars does not accept a leading plus.
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // Checking the end pointer refuses trailing text, so "12x" fails instead of reading as 12.
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) {
    throw ValueError("invalid literal for int() with base 10: " + core::py_repr_string(s));
  }
  return negative ? -out : out;
}

// A zero step would never reach `stop`, hence the refusal before the loops.
std::vector<std::int64_t> make_range(std::int64_t start, std::int64_t stop, std::int64_t step) {
  if (step == 0) throw ValueError("range() arg 3 must not be zero");
  std::vector<std::int64_t> out;
  if (step > 0) {
    for (std::int64_t v = start; v < stop; v += step) out.push_back(v);
  } else {
    for (std::int64_t v = start; v > stop; v += step) out.push_back(v);
  }
  return out;
}

// Keeps empty parts and returns at least one, so "-5" split at the dash gives an empty text and
// "5".
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (const char ch : s) {
    if (ch == sep) {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

// Splits off ":step" when the text has exactly one ":".
std::pair<std::string, std::int64_t> split_step(const std::string& x) {
  const auto parts = split(x, ':');
  if (parts.size() == 2) return {parts[0], parse_int(parts[1])};
  return {x, 1};
}

std::vector<std::int64_t> parse_list(const std::string& x) {
  const Value v = core::parse_py_literal(x);
  if (!v.is_list()) throw ValueError("malformed node or string: " + x);
  std::vector<std::int64_t> out;
  for (const Value& item : v.as_list()) {
    if (!item.is_int()) throw ValueError("malformed node or string: " + x);
    out.push_back(item.as_int());
  }
  // Must come before the minimum is read, since std::min_element on an empty list returns the end
  // iterator.
  if (out.empty()) throw ValueError("min() arg is an empty sequence");
  if (*std::min_element(out.begin(), out.end()) < 1) throw AssertionError(std::string(msg::kLagsAtLeastOne));
  return out;
}

// "1-10:3" gives 1, 4, 7. The step is removed before the split at the dash, so the bounds are
// counted without it.
std::vector<std::int64_t> parse_range(const std::string& x, std::string_view original) {
  const auto [entry, step] = split_step(x);
  const auto bounds = split(entry, '-');
  if (bounds.size() != 2) throw AssertionError(std::string(msg::kLagsMinMaxInvalid));
  std::int64_t a = 0;
  std::int64_t b = 0;
  try {
    if (bounds[0].empty() || bounds[1].empty()) throw AssertionError(std::string(msg::kLagsNegative));
    a = parse_int(bounds[0]);
    b = parse_int(bounds[1]);
    if (!(a < b)) throw AssertionError(std::string(msg::kLagsMinMaxOrder));
    if (a < 1) throw AssertionError(std::string(msg::kLagsRangeAtLeastOne));
  } catch (const Error&) {
    log_malformed(original);
    throw;
  }
  return make_range(a, b, step);
}

// "10:3" gives 1, 4, 7, and "5" gives 1 to 4.
std::vector<std::int64_t> parse_single(const std::string& x, std::string_view original) {
  const auto [entry, step] = split_step(x);
  std::int64_t d = 0;
  try {
    d = parse_int(entry);
    if (d < 1) throw AssertionError(std::string(msg::kLagsAtLeastOne));
  } catch (const Error&) {
    log_malformed(original);
    throw;
  }
  return make_range(1, d, step);
}

}  // namespace

std::vector<std::int64_t> get_lags_from_string(std::string_view original) {
  std::string x;
  for (const char ch : original) {
    if (ch != ' ') x += ch;
  }
  try {
    // The bracket is tested before the dash so that a list holding a negative number reaches the
    // list parser and its own range check.
    if (x.find('[') != std::string::npos) return parse_list(x);
    if (x.find('-') != std::string::npos) return parse_range(x, original);
    return parse_single(x, original);
  } catch (const ValueError&) {
    log_malformed(original);
    throw;
  }
}

}  // namespace vennelcore::evolution
