#include "vennelcore/metrics/logloss.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

using framekit::DType;
using framekit::NdArray;

std::pair<double, DType> get_eps(const NdArray& array) {
  if (array.dtype() == DType::float32) return {2.0 * std::numeric_limits<float>::epsilon(), DType::float32};
  if (array.dtype() == DType::float64) return {2.0 * std::numeric_limits<double>::epsilon(), DType::float64};
  return {2.0 * std::numeric_limits<double>::epsilon(), DType::float64};
}

namespace {

// The ascending distinct class values of a numeric column, in one pass with
// no copy of the rows (class counts are small); none when there are more
// than `limit` of them or a NaN, which the general path reports.
std::optional<std::vector<double>> small_class_set(const WorkingColumn& a, size_t limit) {
  std::vector<double> classes;
  for (size_t i = 0; i < a.size(); ++i) {
    const double x = a[i];
    if (std::isnan(x)) return std::nullopt;
    if (!classes.empty() && (x == classes.front() || x == classes.back())) continue;
    auto it = std::lower_bound(classes.begin(), classes.end(), x);
    if (it != classes.end() && *it == x) continue;
    if (classes.size() == limit) return std::nullopt;
    classes.insert(it, x);
  }
  return classes;
}

// The clip the log-loss facility applies on its own by default: where the
// working type's margin is narrower (float64), this one decides.
constexpr double kLibraryEps = 1e-15;

// Weighted mean loss per row; `code(i)` is row i's class position.
template <class Code>
double mean_loss(const WorkingColumn& pred, size_t n, size_t k, const Weights& w, double eps_working,
                 Code&& code) {
  const double eps = std::max(eps_working, kLibraryEps);
  const double hi = std::min(1.0 - eps_working, 1.0 - kLibraryEps);
  double num = 0, den = 0;
  for (size_t i = 0; i < n; ++i) {
    // The bounds are the double-precision numbers Python computes (1 - 2^-22
    // is also exact in float32). Each row's clipped probabilities are then
    // normalised to sum to 1.
    double p_true;
    if (k == 1) {
      const double p = std::clamp(pred[i], eps, hi);
      p_true = code(i) == 1 ? p : 1.0 - p;
      // (1 - p) + p is 1 up to rounding: normalise as for several columns.
      p_true /= (1.0 - p) + p;
    } else {
      double sum = 0;
      for (size_t j = 0; j < k; ++j) sum += std::clamp(pred[i * k + j], eps, hi);
      p_true = std::clamp(pred[i * k + code(i)], eps, hi) / sum;
    }
    num += w[i] * -std::log(p_true);
    den += w[i];
  }
  check_weight_sum(den);
  return num / den;
}

}  // namespace

double def_logloss(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                   const NdArray* labels) {
  const DType working = dtype_global();
  const double eps = working == DType::float32 ? 2.0 * std::numeric_limits<float>::epsilon()
                                               : 2.0 * std::numeric_limits<double>::epsilon();
  const size_t n = actual.size();
  check_not_empty(n);
  const WorkingColumn pred(predicted);
  const size_t k = predicted.ndim() == 2 ? predicted.cols() : 1;
  const size_t cols = k == 1 ? 2 : k;
  check_same_length(predicted.rows(), n);
  Weights w(sample_weight);
  if (w.given()) check_same_length(w.size(), n);
  // Hot path: numeric classes found from the values themselves (after
  // conversion to the working type), without copying or coding the rows.
  if (actual.dtype() != DType::str && !labels) {
    const WorkingColumn a(actual);
    if (const auto classes = small_class_set(a, cols); classes && classes->size() == cols) {
      const std::vector<double>& c = *classes;
      return mean_loss(pred, n, k, w, eps, [&](size_t i) {
        const double x = a[i];
        if (cols == 2) return x == c[1] ? size_t{1} : size_t{0};
        return static_cast<size_t>(std::lower_bound(c.begin(), c.end(), x) - c.begin());
      });
    }
  }
  // General path: text labels, given labels, and every error report.
  const NdArray a_work = actual.dtype() == DType::str ? actual : helper_reshape(actual);
  const ClassEncoding enc = encode_classes(a_work, labels);
  const size_t c = enc.num_classes();
  if (c == 1) {
    if (!labels)
      throw ValueError("y_true contains only one label (" + enc.class_names()[0] +
                       "). Please provide the true labels explicitly through the labels argument.");
    throw ValueError("The labels array needs to contain at least two labels for log_loss, got [" +
                     enc.class_names()[0] + "].");
  }
  if (c != cols) {
    if (!labels)
      throw ValueError(fmt::format(
          "y_true and y_pred contain different number of classes {}, {}. Please provide the true labels explicitly through the labels argument.",
          c, cols));
    throw ValueError(std::string(kNumClasses));
  }
  return mean_loss(pred, n, k, w, eps, [&](size_t i) { return static_cast<size_t>(enc.codes[i]); });
}

}  // namespace vennelcore::metrics
