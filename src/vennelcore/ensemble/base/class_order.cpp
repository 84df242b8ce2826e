#include "vennelcore/ensemble/base/class_order.h"

#include <algorithm>
#include <cmath>
#include <set>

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

}  // namespace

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
    return s ? std::string(*s) : std::string();
  }
  if (y.dtype() == fk::DType::bool_) return y.get(i) != 0 ? "True" : "False";
  if (fk::dtype_is_integer(y.dtype())) return core::py_str(Value(static_cast<std::int64_t>(y.get(i))));
  return core::py_str(Value(y.get(i)));
}

ClassOrder::ClassOrder(std::vector<std::string> labels) : labels_(std::move(labels)) {}

ClassOrder ClassOrder::from_target(const fk::NdArray& y) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (!is_missing(y, i)) seen.insert(label_text(y, i));
  std::vector<std::string> labels(seen.begin(), seen.end());
  std::stable_sort(labels.begin(), labels.end(), natural_less);
  return ClassOrder(std::move(labels));
}

ClassOrder ClassOrder::of(const std::optional<std::vector<std::string>>& labels, const fk::NdArray& y) {
  return labels ? ClassOrder(*labels) : from_target(y);
}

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
      const std::string as_int = core::py_str(Value(static_cast<std::int64_t>(y.get(i))));
      it = std::find(labels_.begin(), labels_.end(), as_int);
    }
    if (it == labels_.end()) throw ValueError(core::pyformat(msg::kUnseenLabel, Value(text)));
    codes[i] = static_cast<std::int64_t>(it - labels_.begin());
  }
  return fk::NdArray::from_vector(codes);
}

}  // namespace vennelcore::ensemble
