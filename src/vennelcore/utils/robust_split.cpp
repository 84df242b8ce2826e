/*
 * Picks rows by label and hands back positions instead of data. The learnkit splitters do the
 * drawing, and the code here filters their input, maps their answers back to rows of the caller's
 * array and restores ascending order. downsample_train_valid runs robust_train_test_split on each
 * set that needs cutting, then compares the labels left in both. Label lookups are binary
 * searches, so the label lists searched must be in label_less order.
 */
#include "vennelcore/utils/robust_split.h"

#include <algorithm>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/splitters/labels.h"

namespace vennelcore::utils {

namespace {

Positions sorted(std::vector<std::int64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

Positions all_positions(std::size_t n) {
  Positions p(n);
  std::iota(p.begin(), p.end(), std::int64_t{0});
  return p;
}

// Keeps the positions whose label is among `keep` (sorted distinct labels).
Positions keep_labels(const Positions& positions, const std::vector<learnkit::LabelKey>& labels,
                      const std::vector<learnkit::LabelKey>& keep) {
  Positions out;
  for (const std::int64_t p : positions) {
    const auto& key = labels[static_cast<std::size_t>(p)];
    const auto it = std::lower_bound(keep.begin(), keep.end(), key, learnkit::label_less);
    if (it != keep.end() && learnkit::label_equal(*it, key)) out.push_back(p);
  }
  return out;
}

// Reads the label at each position and reduces the list to its distinct values, the form
// keep_labels takes as `keep`.
std::vector<learnkit::LabelKey> distinct_at(const std::vector<learnkit::LabelKey>& labels,
                                            const Positions& positions) {
  std::vector<learnkit::LabelKey> picked;
  picked.reserve(positions.size());
  for (const std::int64_t p : positions) picked.push_back(labels[static_cast<std::size_t>(p)]);
  return learnkit::unique_labels(picked).classes;
}

}  // namespace

std::pair<Positions, Positions> robust_train_test_split(const framekit::NdArray& y,
                                                        const TrainSize& train_rows,
                                                        std::optional<std::int64_t> num_classes,
                                                        std::int64_t seed) {
  if (!num_classes || *num_classes <= 1) {
    learnkit::SplitParts parts =
        learnkit::shuffle_split(static_cast<std::int64_t>(y.rows()), train_rows, seed);
    return {sorted(std::move(parts.train)), sorted(std::move(parts.test))};
  }
  // Rows of single-row classes cannot be stratified; they sit out the split.
  const std::vector<learnkit::LabelKey> labels = learnkit::label_keys(y);
  const learnkit::UniqueLabels u = learnkit::unique_labels(labels);
  Positions indices;
  std::vector<learnkit::LabelKey> kept;
  for (std::size_t r = 0; r < labels.size(); ++r) {
    // For labels a, a, b, c, c the class b has one row, so row 2 is skipped: indices becomes {0,
    // 1, 3, 4} and kept becomes a, a, c, c.
    if (u.counts[static_cast<std::size_t>(u.inverse[r])] >= 2) {
      indices.push_back(static_cast<std::int64_t>(r));
      kept.push_back(labels[r]);
    }
  }
  const learnkit::SplitParts parts = learnkit::stratified_shuffle_split(kept, train_rows, seed);
  Positions tr, te;
  // The splitter numbers the rows of `kept`, not of y, so each result goes through indices. In the
  // example above, position 2 is row 3.
  for (const std::int64_t p : parts.train) tr.push_back(indices[static_cast<std::size_t>(p)]);
  for (const std::int64_t p : parts.test) te.push_back(indices[static_cast<std::size_t>(p)]);
  return {sorted(std::move(tr)), sorted(std::move(te))};
}

std::pair<Positions, Positions> downsample_train_valid(const framekit::NdArray& y_train,
                                                       const framekit::NdArray& y_valid, std::int64_t nrows,
                                                       std::int64_t num_classes, std::int64_t seed) {
  auto cut = [&](const framekit::NdArray& y) {
    // A cut is made only if it leaves out more than num_classes rows. With nrows 100 and 3
    // classes, 103 rows stay whole and 104 are split. The cast to signed lets the difference go
    // below zero for a tiny set, which then stays whole.
    if (nrows >= static_cast<std::int64_t>(y.rows()) - num_classes) return all_positions(y.rows());
    return robust_train_test_split(y, TrainSize{nrows}, num_classes, seed).first;
  };
  Positions tr = cut(y_train);
  Positions val = cut(y_valid);
  if (num_classes > 1) {
    const std::vector<learnkit::LabelKey> train_labels = learnkit::label_keys(y_train);
    const std::vector<learnkit::LabelKey> valid_labels = learnkit::label_keys(y_valid);
    // Both label lists are taken after the cuts, since cutting can remove a label that the full
    // set had.
    const std::vector<learnkit::LabelKey> in_train = distinct_at(train_labels, tr);
    const std::vector<learnkit::LabelKey> in_valid = distinct_at(valid_labels, val);
    std::vector<learnkit::LabelKey> common;
    for (const auto& key : in_train) {
      if (key.is_nan()) continue;  // NaN equals no label, itself included
      const auto it = std::lower_bound(in_valid.begin(), in_valid.end(), key, learnkit::label_less);
      if (it != in_valid.end() && learnkit::label_equal(*it, key)) common.push_back(key);
    }
    // This filter can leave fewer than nrows rows, and none at all when the two sets share no
    // label.
    tr = keep_labels(tr, train_labels, common);
    val = keep_labels(val, valid_labels, common);
  }
  return {std::move(tr), std::move(val)};
}

double max_stratified_downsampling_fraction(const framekit::NdArray& y) {
  const learnkit::UniqueLabels u = learnkit::unique_labels(y);
  if (u.counts.empty()) throw ValueError("attempt to get argmin of an empty sequence");
  // Label counts of 50 and 4 give 0.25, at which the rarer label's expected share is 4 x 0.25 = 1
  // row.
  return 1.0 / static_cast<double>(*std::min_element(u.counts.begin(), u.counts.end()));
}

}  // namespace vennelcore::utils
