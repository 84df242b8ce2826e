#include "vennelcore/metrics/auc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/score_order.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kWeightFloor = 1e-7;

// One scored case of a two-class problem. The cells are the one buffer a
// call allocates: the areas come from a single sort of them by score.
struct Cell {
  double key;  // the score
  double pos;  // weight when the case is positive, else 0
  double neg;  // weight when the case is negative, else 0
};

[[noreturn]] void throw_one_class() {
  throw ValueError("Only one class present in y_true. ROC AUC score is not defined in that case.");
}

// ROC area of cells sorted by score, highest first. Tied scores form one
// step of the curve (a trapezoid across the tie). The callers make sure both
// classes are present; a class whose weights sum to 0 leaves no area: NaN,
// the default's case.
double roc_area(const std::vector<Cell>& cells) {
  double tp = 0, fp = 0, area = 0;
  for (size_t k = 0; k < cells.size();) {
    const double key = cells[k].key, tp0 = tp, fp0 = fp;
    for (; k < cells.size() && cells[k].key == key; ++k) {
      tp += cells[k].pos;
      fp += cells[k].neg;
    }
    area += (fp - fp0) * (tp + tp0) / 2.0;
  }
  // Negative weights can leave a total that is no area either.
  if (tp <= 0 || fp <= 0) return kNaN;
  return area / (tp * fp);
}

// Average precision of cells sorted by score, highest first: one precision
// point per distinct score, weighted by the recall it adds.
double average_precision(const std::vector<Cell>& cells) {
  double total_pos = 0;
  for (const Cell& c : cells) total_pos += c.pos;
  if (total_pos == 0) return kNaN;
  double tp = 0, fp = 0, ap = 0, last_recall = 0;
  for (size_t k = 0; k < cells.size();) {
    const double key = cells[k].key;
    for (; k < cells.size() && cells[k].key == key; ++k) {
      tp += cells[k].pos;
      fp += cells[k].neg;
    }
    const double precision = tp + fp != 0 ? tp / (tp + fp) : 0.0;
    const double recall = tp / total_pos;
    ap += (recall - last_recall) * precision;
    last_recall = recall;
  }
  return ap;
}

double area_of(AreaKind kind, std::vector<Cell>& cells) {
  sort_cells_highest_first(cells);
  return kind == AreaKind::roc ? roc_area(cells) : average_precision(cells);
}

std::vector<Cell> cells_of(std::span<const double> actual, std::span<const double> score,
                           const std::vector<double>* w) {
  check_same_length(actual.size(), score.size());
  if (w) check_same_length(actual.size(), w->size());
  std::vector<Cell> cells(actual.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    const double wi = w ? (*w)[i] : 1.0;
    cells[i] = {score[i], actual[i] * wi, (1.0 - actual[i]) * wi};
  }
  return cells;
}

bool any_nan(std::span<const double> v) {
  return std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// Whether every element of a numeric or text array is the same value.
bool one_value(const NdArray& actual) {
  if (actual.size() == 0) return false;
  if (actual.dtype() == framekit::DType::str) {
    const auto first = actual.str_at(0);
    for (size_t i = 1; i < actual.size(); ++i)
      if (actual.str_at(i) != first) return false;
    return true;
  }
  const double first = actual.get(0);
  for (size_t i = 1; i < actual.size(); ++i)
    if (!(actual.get(i) == first)) return false;
  return true;
}

// The binary path: one prediction column.
double binary_path(AreaKind kind, const NdArray& actual, const WorkingColumn& pred, const Weights& w,
                   const NdArray* labels, double default_value) {
  const size_t n = actual.size();
  check_same_length(n, pred.size());
  if (w.given()) check_same_length(n, w.size());
  // Text labels are coded by their place among the classes, before anything
  // else is looked at (a label missing from `labels` is an error even where
  // the prediction is constant); numbers are used as they are (in the
  // working type).
  std::vector<std::int64_t> codes;
  std::optional<WorkingColumn> numeric;
  if (actual.dtype() == framekit::DType::str)
    codes = encode_classes(actual, labels).codes;
  else
    numeric.emplace(actual);
  if (n == 0) throw ValueError(std::string(kZeroSizeMinimum));
  double pmin = 0, pmax = 0;
  for (size_t i = 0; i < n; ++i) {
    const double p = pred[i];
    if (std::isnan(p)) return kNaN;  // a broken model: NaN, ranked worst by the caller
    if (i == 0 || p < pmin) pmin = p;
    if (i == 0 || p > pmax) pmax = p;
  }
  if (pmin == pmax) return default_value;
  const auto label = [&](size_t i) { return numeric ? (*numeric)[i] : static_cast<double>(codes[i]); };
  double lo = 0, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    const double y = label(i);
    // A class value that is not a number is the input's fault, not the
    // model's: refused as the encoders refuse it.
    if (std::isnan(y)) throw ValueError(std::string(kInputNaN));
    if (i == 0) {
      lo = hi = y;
    } else if (y != lo && y != hi) {
      if (lo != hi) throw ValueError("multiclass format is not supported");
      (y < lo ? lo : hi) = y;
    }
  }
  if (lo == hi) return default_value;
  // Positive class: the later of the two labels for the ROC area (as a label
  // binarizer orders them), the label 1 for average precision.
  double pos = hi;
  if (kind == AreaKind::average_precision) {
    if (lo != 1.0 && hi != 1.0)
      throw ValueError("pos_label=1 is not a valid label. It should be one of the values of actual");
    pos = 1.0;
  }
  std::vector<Cell> cells(n);
  for (size_t i = 0; i < n; ++i) {
    const double y = label(i) == pos ? 1.0 : 0.0;
    cells[i] = {pred[i], y * w[i], (1.0 - y) * w[i]};
  }
  const double r = area_of(kind, cells);
  return std::isnan(r) ? default_value : r;
}

}  // namespace

double binary_roc_auc(std::span<const double> actual, std::span<const double> score,
                      const std::vector<double>* w) {
  if (std::find(actual.begin(), actual.end(), 1.0) == actual.end() ||
      std::find(actual.begin(), actual.end(), 0.0) == actual.end())
    throw_one_class();
  if (any_nan(score)) return kNaN;
  std::vector<Cell> cells = cells_of(actual, score, w);
  return area_of(AreaKind::roc, cells);
}

double binary_average_precision(std::span<const double> actual, std::span<const double> score,
                                const std::vector<double>* w) {
  if (any_nan(score)) return kNaN;
  std::vector<Cell> cells = cells_of(actual, score, w);
  return area_of(AreaKind::average_precision, cells);
}

double area_under_curve_score(AreaKind kind, const NdArray& actual, const NdArray& predicted,
                              const NdArray* sample_weight, const NdArray* labels, bool macro,
                              double default_value) {
  // 1. One row, or one distinct actual value.
  if (actual.rows() == 1 || one_value(actual)) return default_value;
  // 2. Too few weighted rows.
  const Weights w(sample_weight);
  if (w.given()) {
    size_t present = 0;
    for (size_t i = 0; i < w.size() && present < 2; ++i) present += std::fabs(w[i]) > kWeightFloor;
    if (present < 2) return default_value;
  }
  const WorkingColumn pred(predicted);
  // 3. Path choice.
  if (!(predicted.ndim() == 2 && predicted.cols() > 1))
    return binary_path(kind, actual, pred, w, labels, default_value);
  const size_t k = predicted.cols(), n = predicted.rows();
  // Every row count against every other before a loop reads by row: the
  // macro path walks the actual rows with their weights.
  if (actual.rows() != n) throw ValueError(std::string(kDifferentShape));
  if (w.given()) check_same_length(w.size(), n);
  for (size_t i = 0; i < pred.size(); ++i)
    if (std::isnan(pred[i])) return kNaN;
  // 4. Indicator matrix: from the class codes, or the caller's own matrix.
  std::vector<std::int64_t> codes;
  std::optional<WorkingColumn> given;
  size_t width;
  if (actual.ndim() < 2 || actual.cols() == 1) {
    ClassEncoding enc = encode_classes(actual, labels);
    width = enc.num_classes() >= 3 ? enc.num_classes() : 1;
    codes = std::move(enc.codes);
  } else {
    given.emplace(actual);
    width = actual.cols();
    for (size_t i = 0; i < given->size(); ++i)
      if (std::isnan((*given)[i])) throw ValueError(std::string(kInputNaN));
  }
  const auto indicator = [&](size_t i, size_t j) -> double {
    if (given) return (*given)[i * width + j];
    if (width == 1) return codes[i] == 1 ? 1.0 : 0.0;
    return codes[i] == static_cast<std::int64_t>(j) ? 1.0 : 0.0;
  };
  // The class columns are compared only where they are paired: a two-class
  // actual has one indicator column, which the macro average answers with
  // its default (fewer than two classes present).
  const auto check_width = [&] {
    if (width != k) throw ValueError(std::string(kDifferentShape));
  };
  std::vector<Cell> cells;
  if (!macro) {
    // Micro: every (row, class) entry is one case with its row's weight.
    check_width();
    cells.resize(n * k);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < k; ++j) {
        const double y = indicator(i, j), wi = w[i];
        cells[i * k + j] = {pred[i * k + j], y * wi, (1.0 - y) * wi};
      }
    const double r = area_of(kind, cells);
    return std::isnan(r) ? default_value : r;
  }
  // 5-6. Macro: rows that carry weight, classes present among them.
  const auto kept = [&](size_t i) { return !w.given() || std::fabs(w[i]) > kWeightFloor; };
  std::vector<size_t> present;
  for (size_t j = 0; j < width; ++j) {
    double c = 0;
    for (size_t i = 0; i < n; ++i)
      if (kept(i)) c += indicator(i, j);
    if (c > 0) present.push_back(j);
  }
  if (present.size() < 2) return default_value;
  check_width();
  double sum = 0;
  for (size_t j : present) {
    cells.clear();
    bool any_negative = false;
    for (size_t i = 0; i < n; ++i) {
      if (!kept(i)) continue;
      const double y = indicator(i, j), wi = w[i];
      any_negative = any_negative || y != 1.0;
      cells.push_back({pred[i * k + j], y * wi, (1.0 - y) * wi});
    }
    // A class every kept row belongs to (an indicator matrix may say so).
    if (kind == AreaKind::roc && !any_negative) throw_one_class();
    sum += area_of(kind, cells);
  }
  const double r = sum / static_cast<double>(present.size());
  return std::isnan(r) ? default_value : r;
}

double def_auc(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  return area_under_curve_score(AreaKind::roc, a, p, w, l, false, 0.5);
}
double def_macroauc(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  return area_under_curve_score(AreaKind::roc, a, p, w, l, true, 0.5);
}
double def_aucpr(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  return area_under_curve_score(AreaKind::average_precision, a, p, w, l, false, 0.0);
}

}  // namespace vennelcore::metrics
