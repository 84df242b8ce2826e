#pragma once
// Equally populated bins of numeric columns: per column the linear
// quantiles of its present values at 0, 1/bins, ..., 1 (repeated cut points
// merged), and per value the number of the interval (lo, hi] that holds it,
// the lowest cut point lowered by one step so that the training minimum is
// in bin 0. Missing values and values outside the training range get
// `nan_value`.
#include <cstdint>
#include <vector>

#include "framekit/column.h"
#include "framekit/frame.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::transformers {

class EqualBinTransformerEx {
 public:
  explicit EqualBinTransformerEx(int bins = 10, int64_t nan_value = -1)
      : bins_(bins), nan_value_(nan_value) {}

  // Cut points per column of X, in column order.
  void fit(const framekit::Frame& X);
  // One int64 bin-number column per column of X, under X's names.
  // KeyError when X has more columns than the fit saw.
  framekit::Frame transform(const framekit::Frame& X) const;
  framekit::Frame fit_transform(const framekit::Frame& X) {
    fit(X);
    return transform(X);
  }

  int bins() const { return bins_; }
  const std::vector<std::vector<double>>& cutpoints() const { return cutpoints_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(bins_, nan_value_, cutpoints_);
  }

 private:
  int bins_ = 10;
  int64_t nan_value_ = -1;
  std::vector<std::vector<double>> cutpoints_;
};

}  // namespace vennelcore::transformers
