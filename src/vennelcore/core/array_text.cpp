#include "vennelcore/core/array_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vennelcore::core {
namespace {

// The shortest fixed-point text with at most 8 decimals that reads back as
// the value rounded to 8 decimals, split at the point.
std::pair<std::string, std::string> numpy_fixed_parts(double v) {
  if (!std::isfinite(v)) return {std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"), ""};
  std::string text = fmt::format("{:.8f}", v);
  const double rounded = std::stod(text);
  for (int d = 0; d < 8; ++d) {
    const std::string shorter = fmt::format("{:.{}f}", v, d);
    if (std::stod(shorter) == rounded) {
      text = shorter;
      break;
    }
  }
  const auto dot = text.find('.');
  if (dot == std::string::npos) return {text, ""};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

std::string numpy_array_text(std::span<const double> values) {
  std::vector<std::pair<std::string, std::string>> parts;
  std::size_t int_width = 0;
  std::size_t frac_width = 0;
  for (const double v : values) {
    parts.push_back(numpy_fixed_parts(v));
    int_width = std::max(int_width, parts.back().first.size());
    frac_width = std::max(frac_width, parts.back().second.size());
  }
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    const auto& [whole, frac] = parts[i];
    out += std::string(int_width - whole.size(), ' ') + whole;
    if (whole == "nan" || whole == "inf" || whole == "-inf") {
      out += std::string(frac_width + 1, ' ');
      continue;
    }
    out += '.' + frac + std::string(frac_width - frac.size(), ' ');
  }
  return out + "]";
}

}  // namespace vennelcore::core

namespace vennelcore::core {
namespace {

constexpr std::size_t kLineWidth = 75;
constexpr std::size_t kThreshold = 1000;
constexpr std::size_t kEdgeItems = 3;
constexpr int kPrecision = 8;

// The shortest text that reads back as `v` in its own width, in the given
// notation; with more than eight digits after the point, the value rounded
// to eight with the trailing zeros dropped.
std::string shortest_text(double v, ArrayElements elements, std::chars_format notation) {
  char buf[512];
  const auto shortest = [&] {
    return elements == ArrayElements::float32
               ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), notation)
               : std::to_chars(buf, buf + sizeof buf, v, notation);
  };
  std::string text(buf, shortest().ptr);
  const auto dot = text.find('.');
  const auto e = text.find('e');
  const std::size_t frac_end = e == std::string::npos ? text.size() : e;
  if (dot == std::string::npos || frac_end - dot - 1 <= static_cast<std::size_t>(kPrecision)) return text;
  text.assign(buf, std::to_chars(buf, buf + sizeof buf, v, notation, kPrecision).ptr);
  const auto e2 = text.find('e');
  std::string mantissa = text.substr(0, e2);
  const std::string exponent = e2 == std::string::npos ? "" : text.substr(e2);
  while (mantissa.back() == '0') mantissa.pop_back();
  if (mantissa.back() == '.') mantissa.pop_back();
  return mantissa + exponent;
}

// One format for every element shown, fitted on those elements.
class ElementFormat {
 public:
  ElementFormat(const std::vector<double>& shown, ArrayElements elements) : elements_(elements) {
    if (elements == ArrayElements::integer) {
      for (const double v : shown)
        pad_left_ = std::max(pad_left_, fmt::format("{}", static_cast<long long>(v)).size());
      return;
    }
    std::vector<double> finite;
    double max_val = 0, min_val = INFINITY;
    bool neginf = false;
    for (const double v : shown) {
      if (!std::isfinite(v)) {
        neginf = neginf || (std::isinf(v) && v < 0);
        continue;
      }
      finite.push_back(v);
      if (v != 0) {
        max_val = std::max(max_val, std::fabs(v));
        min_val = std::min(min_val, std::fabs(v));
      }
    }
    if (min_val != INFINITY) exp_ = max_val >= 1e8 || min_val < 1e-4 || max_val / min_val > 1e3;
    for (const double v : finite) {
      const std::string text =
          shortest_text(v, elements, exp_ ? std::chars_format::scientific : std::chars_format::fixed);
      const auto e = text.find('e');
      const std::string mantissa = text.substr(0, e);
      const auto dot = mantissa.find('.');
      pad_left_ = std::max(pad_left_, dot == std::string::npos ? mantissa.size() : dot);
      pad_right_ = std::max(pad_right_, dot == std::string::npos ? 0 : mantissa.size() - dot - 1);
      if (e != std::string::npos) exp_size_ = std::max(exp_size_, text.size() - e - 2);
    }
    if (exp_) {
      precision_ = pad_right_;
      pad_right_ = exp_size_ + 2 + precision_;
    }
    if (finite.size() != shown.size()) {
      const std::size_t offset = pad_right_ + 1;
      const std::size_t inflen = 3 + (neginf ? 1 : 0);
      if (3 > offset) pad_left_ = std::max(pad_left_, 3 - offset);
      if (inflen > offset) pad_left_ = std::max(pad_left_, inflen - offset);
    }
  }

  std::string operator()(double v) const {
    if (elements_ == ArrayElements::integer) {
      const std::string text = fmt::format("{}", static_cast<long long>(v));
      return std::string(pad_left_ - std::min(pad_left_, text.size()), ' ') + text;
    }
    if (!std::isfinite(v)) {
      const std::string text = std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
      const std::size_t width = pad_left_ + pad_right_ + 1;
      return std::string(width - std::min(width, text.size()), ' ') + text;
    }
    const std::string text =
        shortest_text(v, elements_, exp_ ? std::chars_format::scientific : std::chars_format::fixed);
    const auto e = text.find('e');
    const std::string mantissa = text.substr(0, e);
    const auto dot = mantissa.find('.');
    const std::string whole = mantissa.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : mantissa.substr(dot + 1);
    std::string out = std::string(pad_left_ - std::min(pad_left_, whole.size()), ' ') + whole + '.';
    if (!exp_) return out + frac + std::string(pad_right_ - std::min(pad_right_, frac.size()), ' ');
    // Scientific: the fraction filled with zeros, the exponent to one width.
    out += frac + std::string(precision_ - std::min(precision_, frac.size()), '0');
    const std::string digits = text.substr(e + 2);
    return out + 'e' + text[e + 1] + std::string(exp_size_ - std::min(exp_size_, digits.size()), '0') +
           digits;
  }

 private:
  ArrayElements elements_;
  bool exp_ = false;
  std::size_t pad_left_ = 0;
  std::size_t pad_right_ = 0;
  std::size_t precision_ = 0;
  std::size_t exp_size_ = 0;
};

struct ArrayLayout {
  std::span<const double> values;
  std::span<const std::size_t> shape;
  std::vector<std::size_t> strides;
  bool summary = false;

  bool cut(std::size_t axis) const { return summary && shape[axis] > 2 * kEdgeItems; }

  // The positions shown along `axis`, in order.
  std::vector<std::size_t> shown(std::size_t axis) const {
    std::vector<std::size_t> at;
    const std::size_t n = shape[axis];
    for (std::size_t i = 0; i < n; ++i)
      if (!cut(axis) || i < kEdgeItems || i >= n - kEdgeItems) at.push_back(i);
    return at;
  }

  void collect(std::size_t axis, std::size_t base, std::vector<double>& out) const {
    if (axis == shape.size()) {
      out.push_back(values[base]);
      return;
    }
    for (const std::size_t i : shown(axis)) collect(axis + 1, base + i * strides[axis], out);
  }
};

void extend_line(std::string& s, std::string& line, const std::string& word, std::size_t width,
                 const std::string& next_prefix) {
  // A line holding no more than its indent is not wrapped: that would not help.
  if (line.size() + word.size() > width && line.size() > next_prefix.size()) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    s += line + "\n";
    line = next_prefix;
  }
  line += word;
}

std::string format_axis(const ArrayLayout& a, const ElementFormat& f, std::size_t axis, std::size_t base,
                        const std::string& indent, std::size_t width) {
  if (axis == a.shape.size()) return f(a.values[base]);
  const std::string next_indent = indent + ' ';
  const std::size_t next_width = width - 1;
  const std::vector<std::size_t> at = a.shown(axis);
  const bool cut = a.cut(axis);
  std::string s;
  if (axis + 1 == a.shape.size()) {
    const std::size_t elem_width = width - 1;
    std::string line = indent;
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (cut && k == kEdgeItems) {
        extend_line(s, line, "...", elem_width, indent);
        line += ' ';
      }
      extend_line(s, line,
                  format_axis(a, f, axis + 1, base + at[k] * a.strides[axis], next_indent, next_width),
                  elem_width, indent);
      if (k + 1 < at.size()) line += ' ';
    }
    s += line;
  } else {
    const std::string line_sep(a.shape.size() - axis - 1, '\n');
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (cut && k == kEdgeItems) s += indent + "..." + line_sep;
      s += indent + format_axis(a, f, axis + 1, base + at[k] * a.strides[axis], next_indent, next_width);
      if (k + 1 < at.size()) s += line_sep;
    }
  }
  return "[" + s.substr(indent.size()) + "]";
}

}  // namespace

std::string numpy_ndarray_text(std::span<const double> values, std::span<const std::size_t> shape,
                               ArrayElements elements) {
  ArrayLayout a{.values = values, .shape = shape, .strides = std::vector<std::size_t>(shape.size(), 1)};
  std::size_t size = 1;
  for (std::size_t axis = shape.size(); axis-- > 0;) {
    a.strides[axis] = size;
    size *= shape[axis];
  }
  if (size != values.size())
    throw std::invalid_argument("numpy_ndarray_text: the values do not fill the shape");
  if (shape.empty()) return ElementFormat({values[0]}, elements)(values[0]);
  if (size == 0) return "[]";
  a.summary = size > kThreshold;
  std::vector<double> shown;
  a.collect(0, 0, shown);
  return format_axis(a, ElementFormat(shown, elements), 0, 0, " ", kLineWidth);
}

}  // namespace vennelcore::core
