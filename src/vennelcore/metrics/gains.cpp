#include "vennelcore/metrics/gains.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/labels.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/score_order.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

using framekit::NdArray;

namespace {

// Entries of the one-versus-rest form without dividing the weights.
struct Entries {
  std::vector<double> a, p, w;
};

Entries entries(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                const NdArray* labels, bool classification) {
  Entries e;
  const size_t n = actual.rows();
  const WorkingColumn pc(predicted);
  e.p.resize(pc.size());
  for (size_t i = 0; i < pc.size(); ++i) e.p[i] = pc[i];
  e.w = sample_weight ? sample_weight->to_doubles() : std::vector<double>(n, 1.0);
  const size_t k = predicted.ndim() == 2 ? predicted.cols() : 1;
  if (!classification) {
    if (k > 1) throw ValueError("regression predictions have one column");
    const WorkingColumn ac(actual);
    e.a.resize(ac.size());
    for (size_t i = 0; i < ac.size(); ++i) e.a[i] = ac[i];
  } else {
    const ClassEncoding enc = encode_classes(actual, labels);
    if (k == 1) {
      e.a.assign(enc.codes.begin(), enc.codes.end());
    } else {
      const size_t width = label_binarize(enc.codes, enc.num_classes(), e.a);
      check_assert(e.a.size() == e.p.size(), kNumClasses);
      // As many cells but other rows: weights of the actual rows' count fail
      // the weights' length check below; weights that follow the predictions
      // would pair the cells of different rows.
      if ((predicted.rows() != n || k != width) && e.w.size() == predicted.rows())
        check_assert(false, kNumClasses);
    }
  }
  if (k > 1) {
    std::vector<double> wk;
    for (double x : e.w) wk.insert(wk.end(), k, x);
    e.w.swap(wk);
    check_assert(e.w.size() == e.p.size());
  }
  if (e.a.size() != e.p.size() || e.w.size() != e.p.size())
    throw ValueError("actual values, predictions and weights must have the same length");
  return e;
}

}  // namespace

const std::vector<double>& default_gain_bins() {
  static const std::vector<double> bins{0,   0.01, 0.02, 0.03, 0.04, 0.05, 0.1, 0.15, 0.2,
                                        0.3, 0.4,  0.5,  0.6,  0.7,  0.8,  0.9, 1};
  return bins;
}

CurveTable get_cumulative_gains_and_lift(const NdArray& actual, const NdArray& predicted,
                                         const NdArray* sample_weight, const NdArray* labels,
                                         const std::vector<double>* bins) {
  if (bins) check_assert(bins->size() >= 2, kAtLeastTwoBins);
  const std::vector<double>& edges = bins ? *bins : default_gain_bins();
  if (actual.rows() < edges.size()) return {};
  Entries e = entries(actual, predicted, sample_weight, labels, true);
  // The rows that carry weight, in the stable order of all rows (the same
  // order as sorting those rows alone).
  std::vector<size_t> order;
  for (size_t i : stable_score_order(e.p, ScoreDirection::highest_first))
    if (e.w[i] > 0) order.push_back(i);
  if (order.empty()) return {};
  // Edges are checked when the rows are cut: they must not decrease, and
  // only a pair of edges may repeat (its one bin then holds no row).
  for (size_t i = 1; i < edges.size(); ++i)
    if (!(edges[i] >= edges[i - 1]) || (edges[i] == edges[i - 1] && edges.size() > 2))
      throw ValueError("bins must increase monotonically.");
  double total = 0;
  for (size_t i : order) total += e.w[i];
  const size_t nb = edges.size() - 1;
  std::vector<double> right(nb, 0.0), wrong(nb, 0.0);
  std::vector<bool> filled(nb, false);
  double cum = 0;
  size_t b = 0;
  for (size_t r = 0; r < order.size(); ++r) {
    const size_t i = order[r];
    cum += e.w[i];
    const double share = r + 1 == order.size() ? 1.0 : cum / total;
    if (share <= edges[0] || share > edges.back()) continue;
    while (share > edges[b + 1]) ++b;
    filled[b] = true;
    right[b] += e.w[i] * e.a[i];
    wrong[b] += e.w[i] * (1.0 - e.a[i]);
  }
  if (std::count(filled.begin(), filled.end(), true) != static_cast<std::ptrdiff_t>(nb)) return {};
  double all_right = 0;
  for (double x : right) all_right += x;
  CurveTable t;
  std::vector<double> q(edges.begin() + 1, edges.end()), gain(nb), lift(nb), cr(nb), cw(nb);
  double run_r = 0, run_w = 0;
  for (size_t j = 0; j < nb; ++j) {
    run_r += right[j];
    run_w += wrong[j];
    cr[j] = run_r;
    cw[j] = run_w;
    gain[j] = all_right == 0 ? 0.0 : run_r / all_right;
    lift[j] = gain[j] / q[j];
    if (std::isnan(lift[j])) lift[j] = 0;
    t.index.emplace_back(static_cast<std::int64_t>(j));
  }
  t.add_col("quantile", q);
  t.add_col("weighted_wrong", wrong);
  t.add_col("gain", gain);
  t.add_col("lift", lift);
  t.add_col("cum_right", cr);
  t.add_col("cum_wrong", cw);
  return t;
}

GainLiftData make_gains_and_lift(const CurveTable& gains) {
  if (gains.empty()) return {{0, 1}, {0, 1}, {1, 1}, {0, 0}, {0, 0}, true};
  return {gains.col("quantile"),  gains.col("gain"),      gains.col("lift"),
          gains.col("cum_right"), gains.col("cum_wrong"), false};
}

CurveTable get_binned_response_means(const NdArray& actual, const NdArray& predicted, std::int64_t bins,
                                     const NdArray* sample_weight, const NdArray* labels,
                                     bool classification) {
  const size_t n = actual.rows();
  check_assert(bins > 0 && static_cast<size_t>(bins) <= n);
  const Entries e = entries(actual, predicted, sample_weight, labels, classification);
  const size_t big_n = e.p.size();
  // Entries are ranked and averaged by their weighted values w * x.
  std::vector<double> wp(big_n), wa(big_n);
  for (size_t i = 0; i < big_n; ++i) {
    wp[i] = e.w[i] * e.p[i];
    wa[i] = e.w[i] * e.a[i];
  }
  const std::vector<size_t> order = stable_score_order(wp, ScoreDirection::lowest_first);
  const size_t nb = static_cast<size_t>(bins);
  std::vector<double> sp(nb, 0), np(nb, 0), sa(nb, 0), na(nb, 0), sw(nb, 0), nw(nb, 0), size(nb, 0);
  for (size_t pos = 0; pos < big_n; ++pos) {
    // Position p >= 1 lies in bin ceil(p * bins / (N - 1)), exactly.
    size_t bin = 0;
    if (pos > 0) bin = (pos * nb + (big_n - 2)) / (big_n - 1) - 1;
    const size_t i = order[pos];
    size[bin] += 1;
    // Each mean skips its own missing values.
    if (!std::isnan(e.w[i])) {
      sw[bin] += e.w[i];
      nw[bin] += 1;
    }
    if (!std::isnan(wp[i])) {
      sp[bin] += wp[i];
      np[bin] += 1;
    }
    if (!std::isnan(wa[i])) {
      sa[bin] += wa[i];
      na[bin] += 1;
    }
  }
  CurveTable t;
  std::vector<double> bin_no(nb), pm(nb), am(nb), bw(nb);
  for (size_t b = 0; b < nb; ++b) {
    bin_no[b] = static_cast<double>(b + 1);
    // The bin's size times its mean weight: a missing weight counts as the
    // mean of the others.
    bw[b] = nw[b] == 0 ? std::nan("") : size[b] * (sw[b] / nw[b]);
    pm[b] = np[b] == 0 ? std::nan("") : sp[b] / np[b];
    am[b] = na[b] == 0 ? std::nan("") : sa[b] / na[b];
    t.index.emplace_back(static_cast<std::int64_t>(b));
  }
  // Bin numbers and entry counts are whole numbers (integer columns).
  t.add_col("bin", bin_no, true);
  t.add_col("predicted", pm);
  t.add_col("actual", am);
  t.add_col("bin_size", size, true);
  t.add_col("bin_weight", bw);
  return t;
}

}  // namespace vennelcore::metrics
