/*
 * Turns the labels of a target array into integer class codes, where a code is a label's position
 * in a fixed, sorted list. Each label first becomes text, duplicates are dropped, and the texts
 * are sorted by number or truth value when the target's dtype allows it, otherwise by characters.
 * Encoding then looks up the text of each element in that list, so both sides depend on the same
 * text form. Missing elements are left out when the list is collected from a target but are an
 * error when encoding. A separate natural ordering, with digit runs compared as numbers, serves
 * label lists outside this coding.
 */
#include "vennelcore/ensemble/base/class_order.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/ensemble/messages.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A run of digits against another: by value (leading zeros aside), then by length.
int compare_digit_runs(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    const std::size_t p = s.find_first_not_of('0');
    return p == std::string_view::npos ? std::string_view() : s.substr(p);
  };
  // Comparing the stripped digits as text, longer meaning larger, works for runs too long for an
  // integer type. A run of zeros strips to nothing, so "0" and "00" tie here and the length check
  // below puts "0" first.
  const std::string_view x = strip(a), y = strip(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

bool is_missing(const fk::NdArray& y, std::size_t i) {
  if (y.dtype() == fk::DType::str) return !y.str_at(i).has_value();
  if (fk::dtype_is_float(y.dtype())) return std::isnan(y.get(i));
  return false;
}

// The value a label stands for in a numeric or boolean target; none when
// the text is no such value.
std::optional<double> label_value(const std::string& s, fk::DType dtype) {
  if (dtype == fk::DType::bool_) {
    if (s == "False") return 0.0;
    if (s == "True") return 1.0;
    return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The whole text must be consumed, so "3x" is no number; NaN is refused because it would break
  // the ordering in the sort.
  if (end != s.c_str() + s.size() || std::isnan(v)) return std::nullopt;
  return v;
}

// Keeps first-appearance order, which decides the text that survives when sorted() merges equal
// values.
std::vector<std::string> distinct_texts(const fk::NdArray& y) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (!is_missing(y, i))
      if (std::string t = label_text(y, i); seen.insert(t).second) out.push_back(std::move(t));
  return out;
}

}  // namespace

// Walks both strings together: "item2" precedes "item10" because the runs compare as 2 and 10.
// Only identical strings tie, since "a1" sorts before "a01".
bool natural_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && is_digit(a[ie])) ++ie;
      while (je < b.size() && is_digit(b[je])) ++je;
      if (const int c = compare_digit_runs(std::string_view(a).substr(i, ie - i),
                                           std::string_view(b).substr(j, je - j));
          c != 0)
        return c < 0;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  return (a.size() - i) < (b.size() - j);
}

std::string label_text(const fk::NdArray& y, std::size_t i) {
  if (y.dtype() == fk::DType::str) {
    const auto s = y.str_at(i);
    // A missing string gives the same text as an empty one, so callers test is_missing() first.
    return s ? std::string(*s) : std::string();
  }
  if (y.dtype() == fk::DType::bool_) return y.get(i) != 0 ? "True" : "False";
  if (fk::dtype_is_integer(y.dtype())) return core::py_str(Value(static_cast<std::int64_t>(y.get(i))));
  return core::py_str(Value(y.get(i)));
}

ClassOrder::ClassOrder(std::vector<std::string> labels) : labels_(std::move(labels)) {}

ClassOrder ClassOrder::sorted(const std::vector<std::string>& labels, const fk::NdArray& y) {
  std::vector<std::string> texts;
  std::set<std::string> seen;
  for (const auto& l : labels)
    if (seen.insert(l).second) texts.push_back(l);
  if (y.dtype() != fk::DType::str) {
    std::vector<std::pair<double, std::string>> keyed;
    for (const auto& t : texts) {
      const std::optional<double> v = label_value(t, y.dtype());
      // One text without a value leaves keyed short, and the whole list falls back to character
      // order, where "10" precedes "9".
      if (!v) break;
      keyed.emplace_back(*v, t);
    }
    if (keyed.size() == texts.size()) {
      // Equal values are one class ("1" and "1.0"): the first text stands for it.
      std::stable_sort(keyed.begin(), keyed.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<std::string> out;
      for (std::size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i].first != keyed[i - 1].first) out.push_back(std::move(keyed[i].second));
      return ClassOrder(std::move(out));
    }
  }
  std::sort(texts.begin(), texts.end());
  return ClassOrder(std::move(texts));
}

ClassOrder ClassOrder::from_target(const fk::NdArray& y) {
  return sorted(distinct_texts(y), y);
}

// Given labels are sorted too, so their original order does not set the codes.
ClassOrder ClassOrder::of(const std::optional<std::vector<std::string>>& labels, const fk::NdArray& y) {
  return labels ? sorted(*labels, y) : from_target(y);
}

// This order can differ from the codes of a ClassOrder: for strings, that one puts "item10" before
// "item2".
std::vector<std::string> natural_target_labels(const fk::NdArray& y) {
  std::vector<std::string> labels = distinct_texts(y);
  std::sort(labels.begin(), labels.end());
  std::stable_sort(labels.begin(), labels.end(), natural_less);
  return labels;
}

// Matches the exact text only, without the whole-float fallback of encode().
std::int64_t ClassOrder::code(const std::string& label) const {
  const auto it = std::find(labels_.begin(), labels_.end(), label);
  if (it == labels_.end()) throw ValueError(core::pyformat(msg::kUnseenLabel, Value(label)));
  return static_cast<std::int64_t>(it - labels_.begin());
}

fk::NdArray ClassOrder::encode(const fk::NdArray& y) const {
  std::vector<std::int64_t> codes(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (is_missing(y, i)) throw ValueError(core::pyformat(msg::kMissingLabel, Value(std::int64_t(i))));
    const std::string text = label_text(y, i);
    auto it = std::find(labels_.begin(), labels_.end(), text);
    // A whole float label (1.0) matches the integer text of the labels ("1").
    if (it == labels_.end() && fk::dtype_is_float(y.dtype()) && y.get(i) == std::floor(y.get(i)) &&
        std::abs(y.get(i)) < 9e15) {
      // The size limit above keeps this cast in range and exact, and also shuts out infinity,
      // which equals its own floor.
      const std::string as_int = core::py_str(Value(static_cast<std::int64_t>(y.get(i))));
      it = std::find(labels_.begin(), labels_.end(), as_int);
    }
    if (it == labels_.end()) throw ValueError(core::pyformat(msg::kUnseenLabel, Value(text)));
    codes[i] = static_cast<std::int64_t>(it - labels_.begin());
  }
  return fk::NdArray::from_vector(codes);
}

}  // namespace vennelcore::ensemble
