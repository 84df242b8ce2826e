#include "vennelcore/metrics/resampled_auc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

namespace {

// The values make() reads, bit for bit: the working scores and labels and
// the raw actual values.
struct MadeFrom {
  std::vector<double> pred, label, raw;
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool operator==(const MadeFrom& a, const MadeFrom& b) {
  return same_bits(a.pred, b.pred) && same_bits(a.label, b.label) && same_bits(a.raw, b.raw);
}

}  // namespace

std::optional<ResampledRocAuc> ResampledRocAuc::make(const framekit::NdArray& actual,
                                                     const framekit::NdArray& predicted,
                                                     const framekit::NdArray* sample_weight) {
  if (sample_weight || actual.dtype() == framekit::DType::str) return std::nullopt;
  if (predicted.ndim() == 2 && predicted.cols() != 1) return std::nullopt;
  if (actual.ndim() == 2 && actual.cols() != 1) return std::nullopt;
  const std::size_t n = actual.size();
  if (n < 2 || predicted.size() != n || n > UINT32_MAX) return std::nullopt;
  const WorkingColumn pred_col(predicted), label_col(actual);
  MadeFrom from;
  from.pred.resize(n);
  from.label.resize(n);
  from.raw.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    from.pred[i] = pred_col[i];
    from.label[i] = label_col[i];
    from.raw[i] = actual.get(i);
  }
  // One set of predictions is often scored more than once in a row (a
  // fold's ladder, then its bootstrap): the last few answers are kept per
  // thread, by the very values they were made from.
  struct Made {
    MadeFrom from;
    std::optional<ResampledRocAuc> result;
  };
  constexpr std::size_t kKept = 2;
  thread_local std::vector<Made> kept;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (kept[k].from == from) {
      std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(k),
                  kept.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      return kept.front().result;
    }
  }
  std::optional<ResampledRocAuc> result = make_from(from.pred, from.label, from.raw);
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), Made{.from = std::move(from), .result = result});
  return result;
}

std::optional<ResampledRocAuc> ResampledRocAuc::make_from(const std::vector<double>& pred,
                                                          const std::vector<double>& label,
                                                          const std::vector<double>& raw_actual) {
  const std::size_t n = pred.size();
  // Two distinct actual values, the same two before and after the working
  // type's rounding.
  double lo = label[0], hi = label[0], raw_lo = raw_actual[0], raw_hi = raw_actual[0];
  for (std::size_t i = 0; i < n; ++i) {
    const double y = label[i], raw = raw_actual[i];
    if (std::isnan(y) || std::isnan(raw) || std::isnan(pred[i])) return std::nullopt;
    lo = std::min(lo, y), hi = std::max(hi, y);
    raw_lo = std::min(raw_lo, raw), raw_hi = std::max(raw_hi, raw);
  }
  if (lo == hi || raw_lo == raw_hi) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = label[i], raw = raw_actual[i];
    if ((y != lo && y != hi) || (raw != raw_lo && raw != raw_hi) || ((y == hi) != (raw == raw_hi)))
      return std::nullopt;
  }
  // Sorted with their scores beside them. The order within a run of equal
  // scores is left open: an area sums a run's counts, whole numbers, whatever
  // their order.
  std::vector<std::pair<double, std::uint32_t>> by_score(n);
  for (std::size_t i = 0; i < n; ++i) by_score[i] = {pred[i], static_cast<std::uint32_t>(i)};
  std::sort(by_score.begin(), by_score.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  ResampledRocAuc r;
  r.order_.resize(n);
  r.key_.resize(n);
  r.positive_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    r.order_[k] = by_score[k].second;
    r.key_[k] = by_score[k].first;
    // The later of the two labels is the positive class, as in the plain scorer.
    r.positive_[k] = label[r.order_[k]] == hi;
  }
  for (std::size_t k = 1; k <= n; ++k)
    if (k == n || r.key_[k] != r.key_[k - 1]) r.group_end_.push_back(static_cast<std::uint32_t>(k));
  return r;
}

double ResampledRocAuc::score(std::span<const std::uint32_t> counts) const {
  // The plain scorer's early answers on the drawn rows: one row, one class
  // or one distinct score give its default. Scores that are all equal give
  // it whatever was drawn.
  constexpr double kDefault = 0.5;
  if (group_end_.size() < 2) return kDefault;
  // One pass: the area as the runs of equal scores are met, and what the
  // early answers need (the runs hold distinct scores, so one distinct score
  // drawn is one run drawn).
  std::uint64_t drawn = 0, positives = 0;
  std::size_t runs_drawn = 0;
  double tp = 0, fp = 0, area = 0;
  std::size_t k = 0;
  for (const std::uint32_t end : group_end_) {
    const double tp0 = tp, fp0 = fp;
    bool drawn_here = false;
    for (; k < end; ++k) {
      const std::uint32_t c = counts[order_[k]];
      if (c == 0) continue;
      drawn_here = true;
      drawn += c;
      if (positive_[k]) {
        positives += c;
        tp += static_cast<double>(c);
      } else {
        fp += static_cast<double>(c);
      }
    }
    if (drawn_here) {
      ++runs_drawn;
      area += (fp - fp0) * (tp + tp0) / 2.0;
    }
  }
  if (drawn <= 1 || positives == 0 || positives == drawn || runs_drawn <= 1) return kDefault;
  return area / (tp * fp);
}

}  // namespace vennelcore::metrics
