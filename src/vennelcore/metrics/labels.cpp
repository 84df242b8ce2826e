/*
 * Maps class values to codes and codes to indicator cells. A code is the position of a value in
 * the ascending list of distinct classes, which comes from `labels` when given and otherwise from
 * the actual values, so passing the same `labels` keeps codes stable across folds that lack some
 * class.
 */
#include "vennelcore/metrics/labels.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/metrics/messages.h"

namespace vennelcore::metrics {

using framekit::DType;
using framekit::NdArray;

namespace {

std::string number_text(double x) {
  // Whole values print without a fraction, 3.0 as "3". The finite test is needed because infinity
  // equals its own floor, and the bound keeps the cast within 64 bits.
  if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9e15)
    return core::py_int_repr(static_cast<std::int64_t>(x));
  return core::py_float_repr(x);
}

std::vector<std::string> text_values(const NdArray& a) {
  std::vector<std::string> out;
  out.reserve(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    auto s = a.str_at(i);
    // A missing text becomes the word "None" and from then on is a class like any other.
    out.emplace_back(s ? std::string(*s) : std::string("None"));
  }
  return out;
}

template <class T>
std::vector<T> sorted_unique(std::vector<T> v) {
  // `unique` drops only neighbouring duplicates, so the sort must come first.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

std::vector<std::string> ClassEncoding::class_names() const {
  if (is_text) return text_classes;
  std::vector<std::string> out;
  for (double c : numeric_classes) out.push_back(number_text(c));
  return out;
}

ClassEncoding encode_classes(const NdArray& actual, const NdArray* labels) {
  ClassEncoding enc;
  const NdArray& fit_on = labels ? *labels : actual;
  enc.is_text = fit_on.dtype() == DType::str;
  if (enc.is_text != (actual.dtype() == DType::str))
    throw ValueError("labels and actual values must both be numbers or both be texts");
  enc.codes.resize(actual.size());
  if (enc.is_text) {
    enc.text_classes = sorted_unique(text_values(fit_on));
    const auto values = text_values(actual);
    for (size_t i = 0; i < values.size(); ++i) {
      auto it = std::lower_bound(enc.text_classes.begin(), enc.text_classes.end(), values[i]);
      if (it == enc.text_classes.end() || *it != values[i])
        throw ValueError(core::pyformat(kUnseenLabels, "[" + core::py_repr_string(values[i]) + "]"));
      enc.codes[i] = it - enc.text_classes.begin();
    }
    return enc;
  }
  // Class counts are small: collect the distinct values in one pass rather
  // than sorting a copy of every row (scoring is on the search's hot path).
  std::vector<double>& classes = enc.numeric_classes;
  for (size_t i = 0; i < fit_on.size(); ++i) {
    const double x = fit_on.get(i);
    if (std::isnan(x)) throw ValueError(std::string(kInputNaN));
    // Inserting at the lower bound keeps the list sorted and free of duplicates: 3, 1, 3 gives
    // [3], then [1, 3], then no change.
    auto it = std::lower_bound(classes.begin(), classes.end(), x);
    if (it == classes.end() || *it != x) classes.insert(it, x);
    // Each insert shifts the later classes, so past 4096 distinct values one sort of the whole
    // column takes over and ends the loop.
    if (classes.size() > 4096) {
      // The rows not yet seen are checked too: a NaN has no place in a sort.
      std::vector<double> all = fit_on.to_doubles();
      if (std::any_of(all.begin() + static_cast<std::ptrdiff_t>(i), all.end(),
                      [](double v) { return std::isnan(v); }))
        throw ValueError(std::string(kInputNaN));
      classes = sorted_unique(std::move(all));
      break;
    }
  }
  const std::vector<double> values = labels ? actual.to_doubles() : std::vector<double>{};
  for (size_t i = 0; i < actual.size(); ++i) {
    const double x = labels ? values[i] : actual.get(i);
    auto it = std::lower_bound(enc.numeric_classes.begin(), enc.numeric_classes.end(), x);
    // The end test guards the dereference. A NaN among the actual values, possible here only with
    // separate `labels`, matches no class and is rejected as unseen.
    if (it == enc.numeric_classes.end() || *it != x)
      throw ValueError(core::pyformat(kUnseenLabels, "[" + number_text(x) + "]"));
    enc.codes[i] = it - enc.numeric_classes.begin();
  }
  return enc;
}

size_t label_binarize(const std::vector<std::int64_t>& codes, size_t num_classes, std::vector<double>& out) {
  // Three or more classes get a cell each, row by row: codes 0, 2 of three classes give 1, 0, 0,
  // 0, 0, 1. Two classes share one column marking code 1, and fewer leave it all zero. Codes must
  // be below `num_classes`, as they are used as offsets unchecked.
  const size_t width = num_classes >= 3 ? num_classes : 1;
  out.assign(codes.size() * width, 0.0);
  for (size_t i = 0; i < codes.size(); ++i) {
    if (num_classes >= 3)
      out[i * width + static_cast<size_t>(codes[i])] = 1.0;
    else if (num_classes == 2)
      out[i] = codes[i] == 1 ? 1.0 : 0.0;
  }
  return width;
}

}  // namespace vennelcore::metrics
