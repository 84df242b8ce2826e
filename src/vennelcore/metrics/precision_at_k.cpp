#include "vennelcore/metrics/precision_at_k.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/score_order.h"
#include "vennelcore/metrics/threshold_metrics.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

double precision_at_k(double k, const framekit::NdArray& actual, const framekit::NdArray& predicted,
                      bool percent, const framekit::NdArray* sample_weight, const framekit::NdArray* labels) {
  if (actual.rows() == 1) return 1.0;
  const ClassEncoding enc = encode_classes(actual, labels);
  const WorkingColumn pred(predicted);
  const size_t cols = predicted.ndim() == 2 ? predicted.cols() : 1;
  std::vector<double> act(enc.codes.begin(), enc.codes.end()), w;
  if (sample_weight) w = sample_weight->to_doubles();
  if (cols == 1) {
    // Cells are picked by prediction position: every input one per cell.
    check_same_length(act.size(), pred.size());
    if (sample_weight) check_same_length(w.size(), pred.size());
  } else {
    // Rows and class columns one by one: counts whose products agree would
    // pair the cells of different rows.
    const size_t width = label_binarize(enc.codes, enc.num_classes(), act);
    check_assert(predicted.rows() == actual.rows() && cols == width && act.size() == pred.size(),
                 kNumClasses);
    if (sample_weight) {
      std::vector<double> wk;
      for (double x : w) wk.insert(wk.end(), cols, x);
      w.swap(wk);
      check_assert(w.size() == pred.size());
    }
  }
  const size_t n_cells = pred.size();
  // k becomes a count as Python's int() makes one: NaN and infinities fail.
  if (std::isnan(k)) throw ValueError("cannot convert float NaN to integer");
  if (std::isinf(k)) throw OverflowError("cannot convert float infinity to integer");
  if (!percent && k != std::floor(k)) throw TypeError("k must be an integer when percent is false");
  const double cut = percent ? std::trunc(k / 100.0 * static_cast<double>(n_cells)) : k;
  // Compared before the cast: a count beyond the cells keeps them all.
  const size_t kk = cut <= 0 ? 0 : cut >= static_cast<double>(n_cells) ? n_cells : static_cast<size_t>(cut);
  // A model that predicts NaN is broken: NaN, which the caller ranks worst
  // (and a NaN has no place in the ordering below).
  for (size_t i = 0; i < n_cells; ++i)
    if (std::isnan(pred[i])) return std::numeric_limits<double>::quiet_NaN();
  // Highest first; equal values keep their input order.
  std::vector<double> scores(n_cells);
  for (size_t i = 0; i < n_cells; ++i) scores[i] = pred[i];
  const std::vector<size_t> order = stable_score_order(scores, ScoreDirection::highest_first);
  std::vector<double> sa(kk), sp(kk), sw;
  for (size_t r = 0; r < kk; ++r) {
    sa[r] = act[order[r]];
    sp[r] = pred[order[r]];
    if (sample_weight) sw.push_back(w[order[r]]);
  }
  const CountingTable t = confusion_matrices(sa, sp, sample_weight ? &sw : nullptr);
  double best = std::numeric_limits<double>::quiet_NaN();
  for (size_t r = 0; r < t.size(); ++r) {
    const double den = t.tp[r] + t.fp[r];
    if (den == 0) continue;
    const double prec = t.tp[r] / den;
    if (std::isnan(best) || prec > best) best = prec;
  }
  return best;
}

double def_precision_at_5(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                          const framekit::NdArray* sample_weight, const framekit::NdArray* labels) {
  return precision_at_k(5, actual, predicted, true, sample_weight, labels);
}

}  // namespace vennelcore::metrics
