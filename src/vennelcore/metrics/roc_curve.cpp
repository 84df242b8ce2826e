/*
 * Builds a table of classification measures over decision thresholds, together with the ROC and
 * precision-recall areas. `get_roc_curve` drives the work: it flattens actual and predicted values
 * into binary entries, chooses thresholds unless the caller gives them, and has the confusion
 * counts taken at those thresholds. It then adds thresholds where a measure peaks and reads every
 * output row from the nearest counted row. The two areas are computed from the original inputs, so
 * the choice of thresholds does not affect them.
 */
#include "vennelcore/metrics/roc_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/metrics/auc.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/threshold_metrics.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

using framekit::NdArray;

namespace {

constexpr double kRocNaN = std::numeric_limits<double>::quiet_NaN();
// Used when the scores leave fewer than two candidate thresholds.
const std::vector<double> kDefaultThresholds{0.0, 0.5, 1.0};
// Each value x is used with its mirror 1 - x, so these eight make 16 thresholds crowded towards 0
// and 1.
constexpr double kExtremes[8] = {0.0, 0.000001, 0.00001, 0.0001, 0.001, 0.0025, 0.005, 0.0075};

std::vector<double> sorted_unique(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

// Without `max_n` every inner distinct score is a candidate; with it, larger sets are reduced to
// quantiles or a fixed grid. All columns of `predicted` are pooled. The result can be shorter than
// `max_n`, since equal quantile edges merge.
std::vector<double> get_roc_thresholds(const NdArray& predicted, std::optional<std::int64_t> max_n,
                                       bool quantiles) {
  const WorkingColumn pc(predicted);
  check_assert(!max_n || *max_n >= 2);
  // The distinct values ascending, each NaN prediction an entry of its own
  // before every number (a NaN equals nothing). NaN values take no part in
  // the quantile edges; a NaN threshold selects no row of the ROC table.
  std::vector<double> values;
  values.reserve(pc.size());
  size_t nan_count = 0;
  for (size_t i = 0; i < pc.size(); ++i) {
    if (std::isnan(pc[i]))
      ++nan_count;
    else
      values.push_back(pc[i]);
  }
  std::sort(values.begin(), values.end());
  std::vector<double> distinct(nan_count, kRocNaN);
  distinct.insert(distinct.end(), values.begin(), values.end());
  distinct.erase(std::unique(distinct.begin() + static_cast<std::ptrdiff_t>(nan_count), distinct.end()),
                 distinct.end());
  const size_t u = distinct.size();
  if (u <= 2) return kDefaultThresholds;
  std::vector<double> cand;
  if (!max_n || u <= static_cast<size_t>(*max_n)) {
    // The first and last entries are dropped. Scores 0.2, 0.5, 0.9 leave only 0.5, which is too
    // few, so the defaults are returned at the end.
    cand.assign(distinct.begin() + 1, distinct.end() - 1);
  } else if (quantiles) {
    const std::int64_t m = *max_n;
    // Above 20, two places are set aside for 0 and 1, added below. With m = 100, q is 98: 99
    // edges, 97 of them inner, and at most 99 thresholds in the end.
    const std::int64_t q = m > 20 ? m - 2 : m;
    const size_t n = values.size();
    std::vector<double> edges;
    for (std::int64_t i = 0; i <= q && n > 0; ++i) {
      // The last step is pinned to 1.0, since i * (1 / q) may round to something else.
      const double p = i == q ? 1.0 : static_cast<double>(i) * (1.0 / static_cast<double>(q));
      // Linear interpolation over all the scores, repeats included, so common scores attract
      // edges. With four values and p = 0.25, h is 0.75: three quarters of the way from the first
      // value to the second.
      const double h = p * static_cast<double>(n - 1);
      const size_t k = static_cast<size_t>(std::floor(h));
      const double e = (h == static_cast<double>(k) || k + 1 >= n)
                           ? values[std::min(k, n - 1)]
                           : values[k] + (values[k + 1] - values[k]) * (h - static_cast<double>(k));
      edges.push_back(e);
    }
    edges = sorted_unique(std::move(edges));
    if (edges.size() > 2) cand.assign(edges.begin() + 1, edges.end() - 1);
    if (q != m) {
      cand.push_back(0.0);
      cand.push_back(1.0);
      cand = sorted_unique(std::move(cand));
    }
  } else {
    const std::int64_t m = *max_n;
    if (m > 16) {
      // An even grid from 0 to 1 fills what the 16 extremes leave. Repeats of 0 and 1 are kept, so
      // the count is exactly m.
      const std::int64_t g = m - 16;
      for (std::int64_t i = 0; i < g; ++i)
        cand.push_back(
            g == 1 ? 0.0 : (i == g - 1 ? 1.0 : static_cast<double>(i) * (1.0 / static_cast<double>(g - 1))));
      for (double x : kExtremes) {
        cand.push_back(x);
        cand.push_back(1.0 - x);
      }
      std::sort(cand.begin(), cand.end());
    } else {
      // Starts at the second distinct entry and stops one step short of the highest: a = 0.2, b =
      // 1.0, m = 4 gives 0.2, 0.4, 0.6, 0.8.
      const double a = distinct[1], b = distinct.back();
      for (std::int64_t i = 0; i < m; ++i)
        cand.push_back(a + static_cast<double>(i) * ((b - a) / static_cast<double>(m)));
    }
  }
  if (cand.size() < 2) return kDefaultThresholds;
  return cand;
}

// With one prediction column the class codes serve as the actual values and the weights stay as
// given. With k columns every row becomes k binary entries, one per class, and the result is
// always weighted.
FlatEntries flatten_one_vs_rest(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                                const NdArray* labels) {
  const ClassEncoding enc = encode_classes(actual, labels);
  const WorkingColumn pc(predicted);
  FlatEntries f;
  f.weighted = sample_weight != nullptr;
  if (sample_weight) f.weights = sample_weight->to_doubles();
  const size_t k = predicted.ndim() == 2 ? predicted.cols() : 1;
  f.predicted.resize(pc.size());
  for (size_t i = 0; i < pc.size(); ++i) f.predicted[i] = pc[i];
  if (k == 1) {
    f.actual.assign(enc.codes.begin(), enc.codes.end());
    return f;
  }
  const size_t c = enc.num_classes();
  if (k != c)
    throw AssertionError(
        core::pyformat(kWrongClassCount, static_cast<std::int64_t>(k), static_cast<std::int64_t>(c)));
  label_binarize(enc.codes, c, f.actual);
  const size_t n = actual.rows();
  if (!sample_weight) f.weights.assign(n, 1.0);
  std::vector<double> wk;
  wk.reserve(f.weights.size() * k);
  // A row's weight is split evenly over its k entries, so its total is unchanged: weight 1 over
  // four classes gives 0.25 each.
  for (double x : f.weights) wk.insert(wk.end(), k, x / static_cast<double>(k));
  f.weights.swap(wk);
  f.weighted = true;
  if (f.predicted.size() != f.actual.size())
    throw AssertionError(core::pyformat(kPredVsActual, "(" + std::to_string(f.predicted.size()) + ",)",
                                        "(" + std::to_string(f.actual.size()) + ",)",
                                        std::string(kNumClasses)));
  check_assert(f.weights.size() == f.predicted.size());
  return f;
}

RocCurve get_roc_curve(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                       const NdArray* labels, std::optional<std::int64_t> max_n_thresholds,
                       const std::vector<double>* thresholds, bool quantiles) {
  const size_t g = thresholds ? thresholds->size() : 0;
  if (thresholds && g < 2) throw AssertionError(std::string(kAtLeastTwoThresholds));
  // Given thresholds take precedence over `max_n_thresholds`; with neither, the limit is 100.
  const std::int64_t max_n = thresholds ? static_cast<std::int64_t>(g) : max_n_thresholds.value_or(100);
  if (max_n < 2) throw AssertionError(fmt::format(fmt::runtime(kMaxThresholds), max_n));
  RocCurve out;
  if (actual.rows() == 1) return out;
  const FlatEntries f = flatten_one_vs_rest(actual, predicted, sample_weight, labels);
  std::vector<double> t = thresholds ? *thresholds : get_roc_thresholds(predicted, max_n, quantiles);
  const CountingTable ct = confusion_matrices(f.actual, f.predicted, f.weighted ? &f.weights : nullptr, t);
  CurveTable w;
  w.add_col("p", ct.p);
  w.add_col("tp", ct.tp);
  w.add_col("fp", ct.fp);
  w.add_col("tn", ct.tn);
  w.add_col("fn", ct.fn);
  w.add_col("tpr", ct.tpr);
  w.add_col("fpr", ct.fpr);
  w.add_col("f1", ct.f1);
  w.add_col("mcc", ct.mcc);
  const size_t r = ct.size();
  std::vector<double> acc(r), prec(r), rec(r);
  for (size_t i = 0; i < r; ++i) {
    const double tp = ct.tp[i], fp = ct.fp[i], tn = ct.tn[i], fn = ct.fn[i];
    acc[i] = (tp + tn) / (((tp + tn) + fp) + fn);
    prec[i] = tp / (tp + fp);
    // No actual positive (0/0): recall 0. With negative weights x/0 stays
    // infinite.
    rec[i] = tp / (tp + fn);
    if (std::isnan(rec[i])) rec[i] = 0.0;
    // Column 5 is `tpr` by the order of the `add_col` calls above, so moving those calls would
    // redirect this fix-up.
    if (std::isnan(w.data[5][i])) w.data[5][i] = 0.0;
  }
  w.add_col("accuracy", acc);
  w.add_col("precision", prec);
  w.add_col("recall", rec);
  if (!thresholds) {
    // Also a row where each column peaks (first, i.e. lowest p, on ties).
    for (size_t c = 1; c < w.cols(); ++c) {
      const auto& col = w.data[c];
      std::optional<size_t> best;
      for (size_t i = 0; i < r; ++i)
        if (!std::isnan(col[i]) && (!best || col[i] > col[*best])) best = i;
      if (!best) continue;
      const double v = ct.p[*best];
      // A peak is added only if no threshold already lies within tolerance, including peaks added
      // for earlier columns. For example, 0.5 is not added beside 0.500004.
      const bool near = std::any_of(t.begin(), t.end(),
                                    [&](double x) { return std::fabs(v - x) <= 1e-8 + 1e-5 * std::fabs(x); });
      if (!near) t.push_back(v);
    }
    // NaN sorts last, which keeps the comparison a valid strict weak order.
    std::stable_sort(t.begin(), t.end(),
                     [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  }
  CurveTable& table = out.table;
  table.columns = w.columns;
  table.data.assign(w.cols(), {});
  for (size_t k = 0; k < t.size(); ++k) {
    const double th = t[k];
    // Finds the counted row whose p is nearest to the threshold; `ct.p` must be ascending for
    // this. An exact tie takes the upper row: 0.5 between 0.25 and 0.75 reads the row of 0.75. A
    // threshold above them all reads the last row.
    size_t row = r ? r - 1 : 0;
    if (r && !std::isnan(th)) {
      const size_t j = static_cast<size_t>(std::lower_bound(ct.p.begin(), ct.p.end(), th) - ct.p.begin());
      if (j == r || (j > 0 && std::fabs(th - ct.p[j - 1]) < std::fabs(ct.p[j] - th)))
        row = j - 1;
      else
        row = j;
    }
    // A row with any undefined measure is left out, such as precision 0/0 where nothing is
    // predicted positive.
    bool has_nan = r == 0 || std::isnan(th);
    for (size_t c = 0; c < w.cols() && !has_nan; ++c) has_nan = std::isnan(w.data[c][row]);
    if (has_nan) continue;
    // The first column holds the requested threshold, not the p of the row the measures came from.
    for (size_t c = 0; c < w.cols(); ++c) table.data[c].push_back(c == 0 ? th : w.data[c][row]);
    // The index is the position in `t`, so a dropped row leaves a gap in it.
    table.index.emplace_back(static_cast<std::int64_t>(k));
  }
  std::vector<double> wflat;
  if (sample_weight) wflat = sample_weight->to_doubles();
  const NdArray wf = NdArray::from_vector(wflat);
  out.auc = def_auc(actual, predicted, sample_weight ? &wf : nullptr, labels);
  out.aucpr = def_aucpr(actual, predicted, sample_weight ? &wf : nullptr, labels);
  return out;
}

}  // namespace vennelcore::metrics
