#pragma once
// The ROC area of many resamples of one two-class problem, each resample
// given as the number of times every row was drawn. The scores are sorted
// once for all resamples; each area is then one pass over the sorted rows,
// and equals, bit for bit, what `def_auc` gives on the drawn rows (the
// positive and negative counts it sums are whole numbers, so their order
// does not change them).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

class ResampledRocAuc {
 public:
  // No value where the one-sort form does not hold: weights, a score that
  // is not a number, more or fewer than two distinct actual values, text
  // actuals, or a prediction of more than one column.
  static std::optional<ResampledRocAuc> make(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                                             const framekit::NdArray* sample_weight);

  std::size_t rows() const { return positive_.size(); }
  // `counts[i]`: how often row i was drawn (as many entries as rows).
  double score(std::span<const std::uint32_t> counts) const;

 private:
  // The sort and its checks on the values make() read.
  static std::optional<ResampledRocAuc> make_from(const std::vector<double>& pred, const std::vector<double>& label,
                                                  const std::vector<double>& raw_actual);

  // Rows by score, highest first; `group_end_[k]` closes the k-th run of
  // equal scores.
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> group_end_;
  std::vector<double> key_;  // score of each sorted row
  std::vector<bool> positive_;
};

}  // namespace vennelcore::metrics
