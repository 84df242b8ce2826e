/*
 * Scores classifiers by sweeping a threshold down over weighted cells sorted by prediction, adding
 * up true and false positives and deriving the negatives from fixed totals. confusion_matrices
 * turns that sweep into one table row per candidate threshold, while best_over_cuts keeps just the
 * best metric. Scorers of class labels enter through tvncx_metric, which encodes the classes and
 * then feeds that search or, for several columns by default, pools arg-max decisions into one
 * matrix without sorting. Both sweeps need descending cells without NaN keys, which is settled
 * before the walk starts.
 */
#include "vennelcore/metrics/threshold_metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/score_order.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

namespace {

constexpr double kThresholdNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view kZeroOne = "actual values must be 0 or 1";
constexpr std::string_view kEqualLengths = "actual, predicted and weights must have the same length";

// One of pos and neg carries the case's weight and the other is 0, so a sweep can add both without
// asking for the class.
struct Cell {
  double key;
  double pos;  // weight if actual is 1
  double neg;  // weight if actual is 0
};

struct Totals {
  double pos = 0, neg = 0;
};

// Non-NaN cells sorted by prediction, descending; totals include NaN cells.
std::vector<Cell> sorted_cells(std::span<const double> actual, std::span<const double> predicted,
                               const std::vector<double>* w, Totals& totals) {
  check_assert(actual.size() == predicted.size() && (!w || w->size() == actual.size()), kEqualLengths);
  std::vector<Cell> cells;
  cells.reserve(predicted.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    const double a = actual[i];
    // A NaN actual equals neither value, so it fails this check too.
    check_assert(a == 0.0 || a == 1.0, kZeroOne);
    const double wi = w ? (*w)[i] : 1.0;
    const double pos = a == 1.0 ? wi : 0.0, neg = a == 1.0 ? 0.0 : wi;
    totals.pos += pos;
    totals.neg += neg;
    // A dropped NaN case stays in the totals, so it ends up as a false or true negative at every
    // threshold.
    if (!std::isnan(predicted[i])) cells.push_back({predicted[i], pos, neg});
  }
  // Stability fixes the order in which a tie's weights are summed, and with it the rounding of
  // weighted counts.
  stable_sort_by_score(cells, ScoreDirection::highest_first, [](const Cell& c) { return c.key; });
  return cells;
}

double ratio_or(double num, double den, double undefined) {
  return den == 0.0 ? undefined : num / den;
}

// An empty margin, such as tp + fp at the all-negative cut, makes the product zero and the result
// 0.
double mcc_of(double tp, double fp, double tn, double fn) {
  const double den = std::sqrt((tp + fp) * (tp + fn) * (tn + fp) * (tn + fn));
  return ratio_or(tp * tn - fp * fn, den, 0.0);
}

// Takes beta squared. With tp 2, fp 1 and fn 3, beta2 4 gives 10 / (10 + 12 + 1) = 10/23, while
// beta2 0.25 gives 2.5 / (2.5 + 0.75 + 1) = 2.5/4.25: a larger beta2 makes missed positives cost
// more.
double fbeta(double beta2, double tp, double fp, double fn) {
  return ratio_or((1 + beta2) * tp, (1 + beta2) * tp + beta2 * fn + fp, 0.0);
}

}  // namespace

double cm_metric_value(CmMetric metric, double tp, double fp, double tn, double fn) {
  switch (metric) {
    case CmMetric::mcc:
      return mcc_of(tp, fp, tn, fn);
    case CmMetric::f05:
      return fbeta(0.25, tp, fp, fn);
    case CmMetric::f1:
      return fbeta(1.0, tp, fp, fn);
    case CmMetric::f2:
      return fbeta(4.0, tp, fp, fn);
    case CmMetric::accuracy:
      return ratio_or(tp + tn, tp + tn + fp + fn, 0.0);
  }
  return kThresholdNaN;
}

CountingTable confusion_matrices(std::span<const double> actual, std::span<const double> predicted,
                                 const std::vector<double>* sample_weight,
                                 std::span<const double> extra_thresholds) {
  Totals tot;
  std::vector<Cell> cells = sorted_cells(actual, predicted, sample_weight, tot);
  CountingTable t;
  if (actual.empty()) return t;
  std::vector<double> cand;
  cand.reserve(cells.size() + extra_thresholds.size());
  for (const Cell& c : cells) cand.push_back(c.key);
  for (double x : extra_thresholds)
    if (!std::isnan(x)) cand.push_back(x);
  // unique drops neighbouring duplicates only, and the extras were appended out of order, so the
  // sort must come first. It also gives the table its ascending rows.
  std::sort(cand.begin(), cand.end());
  cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
  // Walk the candidates from the highest down, taking in the cells >= t.
  const size_t m = cand.size();
  for (auto* col : {&t.p, &t.tp, &t.fp, &t.tn, &t.fn, &t.tpr, &t.fpr, &t.f1, &t.mcc}) col->resize(m);
  double tp = 0, fp = 0;
  size_t k = 0;
  for (size_t r = m; r-- > 0;) {
    const double thr = cand[r];
    // k never moves back, so the counts carry over to lower thresholds; an extra threshold between
    // two predictions repeats the counts of the next higher candidate.
    while (k < cells.size() && cells[k].key >= thr) {
      tp += cells[k].pos;
      fp += cells[k].neg;
      ++k;
    }
    // Actual 1, 0, 1 with predictions 0.8, 0.4, NaN: at threshold 0.4 tp and fp are 1, and the
    // totals 2 and 1 give fn 1 and tn 0.
    const double fn = tot.pos - tp, tn = tot.neg - fp;
    t.p[r] = thr;
    t.tp[r] = tp;
    t.fp[r] = fp;
    t.tn[r] = tn;
    t.fn[r] = fn;
    t.tpr[r] = ratio_or(tp, tp + fn, kThresholdNaN);
    t.fpr[r] = ratio_or(fp, fp + tn, 0.0);
    t.f1[r] = fbeta(1.0, tp, fp, fn);
    t.mcc[r] = mcc_of(tp, fp, tn, fn);
  }
  return t;
}

namespace {

// The best metric over every cut of cells sorted by prediction, highest
// first, the all-negative cut included.
double best_over_cuts(CmMetric metric, const std::vector<Cell>& cells, const Totals& tot) {
  double tp = 0, fp = 0;
  double best = cm_metric_value(metric, 0, 0, tot.neg, tot.pos);  // all negative
  for (size_t k = 0; k < cells.size();) {
    const double key = cells[k].key;
    // A threshold cannot split equal predictions, so the metric waits for the whole tie. The loop
    // takes at least one cell because key equals itself; a NaN key would never advance k.
    for (; k < cells.size() && cells[k].key == key; ++k) {
      tp += cells[k].pos;
      fp += cells[k].neg;
    }
    best = std::max(best, cm_metric_value(metric, tp, fp, tot.neg - fp, tot.pos - tp));
  }
  return best;
}

}  // namespace

double optimise_threshold(CmMetric metric, std::span<const double> actual, std::span<const double> predicted,
                          const std::vector<double>* sample_weight) {
  Totals tot;
  std::vector<Cell> cells = sorted_cells(actual, predicted, sample_weight, tot);
  if (actual.empty()) return kThresholdNaN;
  return best_over_cuts(metric, cells, tot);
}

double mcc_opt(std::span<const double> a, std::span<const double> p, const std::vector<double>* w) {
  return optimise_threshold(CmMetric::mcc, a, p, w);
}
double f05_opt(std::span<const double> a, std::span<const double> p, const std::vector<double>* w) {
  return optimise_threshold(CmMetric::f05, a, p, w);
}
double f1_opt(std::span<const double> a, std::span<const double> p, const std::vector<double>* w) {
  return optimise_threshold(CmMetric::f1, a, p, w);
}
double f2_opt(std::span<const double> a, std::span<const double> p, const std::vector<double>* w) {
  return optimise_threshold(CmMetric::f2, a, p, w);
}
double acc_opt(std::span<const double> a, std::span<const double> p, const std::vector<double>* w) {
  return optimise_threshold(CmMetric::accuracy, a, p, w);
}

double tvncx_metric(CmMetric metric, const NdArray& actual, const NdArray& predicted,
                    const NdArray* sample_weight, const NdArray* labels, bool mclass_threshold_opt) {
  const size_t n = actual.rows();
  if (n == 1) return 1.0;
  check_not_empty(n);
  const ClassEncoding enc = encode_classes(actual, labels);
  const WorkingColumn pred(predicted);
  // Where the raw predictions reach the threshold search, a model that
  // predicts NaN is broken: NaN, which the caller ranks worst.
  const auto any_nan = [&pred] {
    for (size_t i = 0; i < pred.size(); ++i)
      if (std::isnan(pred[i])) return true;
    return false;
  };
  const size_t k = predicted.ndim() == 2 ? predicted.cols() : 1;
  if (k == 1) {
    if (any_nan()) return kThresholdNaN;
    // Straight into the optimiser's cells: codes must be 0 or 1 (a third
    // class must not pass as a positive) and every input of one length.
    const Weights wt(sample_weight);
    check_assert(pred.size() == n && (!wt.given() || wt.size() == n), kEqualLengths);
    Totals tot;
    std::vector<Cell> cells(n);
    for (size_t i = 0; i < n; ++i) {
      check_assert(enc.codes[i] == 0 || enc.codes[i] == 1, kZeroOne);
      const double wi = wt[i], pos = enc.codes[i] == 1 ? wi : 0.0, neg = enc.codes[i] == 1 ? 0.0 : wi;
      tot.pos += pos;
      tot.neg += neg;
      cells[i] = {pred[i], pos, neg};
    }
    // The NaN test above must come first: the comparison sort used for weighted cells needs keys
    // that `>` can order.
    sort_cells_highest_first(cells);
    return best_over_cuts(metric, cells, tot);
  }
  std::vector<double> w;
  if (sample_weight) w = sample_weight->to_doubles();
  const std::vector<double>* wp = sample_weight ? &w : nullptr;
  // The indicator coding has C columns for three or more classes, one for two.
  // Rows and columns are compared one by one: a row count and a column count
  // whose products happen to agree would pair cells of different rows.
  const size_t width = enc.num_classes() >= 3 ? enc.num_classes() : 1;
  // k is not 1 here, so a two-class problem given two prediction columns fails this check, as does
  // a column count other than the number of classes.
  check_assert(predicted.rows() == n && k == width, kNumClasses);
  check_assert(!wp || w.size() == predicted.rows());
  if (mclass_threshold_opt) {
    if (any_nan()) return kThresholdNaN;
    std::vector<double> ind;
    label_binarize(enc.codes, enc.num_classes(), ind);
    std::vector<double> p(pred.size()), wk;
    for (size_t i = 0; i < p.size(); ++i) p[i] = pred[i];
    if (wp) {
      wk.reserve(w.size() * k);
      // Row weights are repeated per class to line up with the row-major cells: weights 2 and 5
      // with three columns become 2, 2, 2, 5, 5, 5.
      for (double x : w) wk.insert(wk.end(), k, x);
    }
    return optimise_threshold(metric, ind, p, wp ? &wk : nullptr);
  }
  // Hard arg-max decisions: one positive cell per row (the first on ties; a
  // NaN counts as the largest value, so a row's first NaN column is chosen).
  double tp = 0, fp = 0, total = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t best = 0;
    for (size_t j = 1; j < k && !std::isnan(pred[i * k + best]); ++j)
      if (std::isnan(pred[i * k + j]) || pred[i * k + j] > pred[i * k + best]) best = j;
    const double wi = wp ? w[i] : 1.0;
    (static_cast<size_t>(enc.codes[i]) == best ? tp : fp) += wi;
    total += wi * static_cast<double>(k);
  }
  // A wrong row marks one wrong class positive and misses its true class, so fn equals fp. Three
  // unweighted rows over three classes with two right give tp 2, fp 1, fn 1, total 9 and tn 5, an
  // accuracy of 7/9.
  const double fn = fp, tn = total - tp - fp - fn;
  return cm_metric_value(metric, tp, fp, tn, fn);
}

// The five scorers leave mclass_threshold_opt at false, so several columns are judged by arg-max,
// and their signature is that of ScorerFn.
double def_mcc(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  return tvncx_metric(CmMetric::mcc, a, p, w, l);
}
double def_f05(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  return tvncx_metric(CmMetric::f05, a, p, w, l);
}
double def_f1(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  return tvncx_metric(CmMetric::f1, a, p, w, l);
}
double def_f2(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  return tvncx_metric(CmMetric::f2, a, p, w, l);
}
double def_accuracy(const NdArray& a, const NdArray& p, const NdArray* w, const NdArray* l) {
  return tvncx_metric(CmMetric::accuracy, a, p, w, l);
}

}  // namespace vennelcore::metrics
