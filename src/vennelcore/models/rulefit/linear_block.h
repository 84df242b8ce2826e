#pragma once
// The linear terms of a RuleFit model: the input columns themselves, each
// with its missing values imputed by the training mean and min-max scaled
// to [0, 1] on the training rows, stored in half precision in front of the
// rule columns of the design.
//
// Training and prediction prepare a value the same way: NaN becomes the
// column's training mean, an infinity the column's largest or smallest
// finite training value, and the value is scaled in its own precision and
// rounded to half precision last (never cast to half before scaling, where
// any value beyond 65504 would become infinite). A scaled value beyond the
// half-precision range is held at its largest finite value.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <cereal/types/vector.hpp>

#include "vennelcore/learnkit/linear/bool_csr.h"
#include "vennelcore/models/rulefit/rules.h"

namespace vennelcore::models {

// The nearest half-precision value (ties to even), as a float.
float round_to_half(double v);

class LinearScaler {
 public:
  // `standardise` false: imputation only.
  explicit LinearScaler(bool standardise = true) : standardise_(standardise) {}

  // Column statistics of the finite values of each column; a column without
  // one imputes 0.
  void fit(const FloatMatrixView& X);
  bool fitted() const { return !mean_.empty() || cols_ == 0; }
  std::size_t cols() const { return cols_; }
  // The prepared value of cell v of column j (before rounding to half).
  double prepare(std::size_t j, double v) const;

  const std::vector<double>& mean() const { return mean_; }
  const std::vector<double>& data_min() const { return data_min_; }
  const std::vector<double>& data_max() const { return data_max_; }

  template <class Archive>
  void serialize(Archive& ar) {
    ar(standardise_, cols_, mean_, data_min_, data_max_);
  }

 private:
  bool standardise_ = true;
  std::size_t cols_ = 0;
  std::vector<double> mean_, data_min_, data_max_;
};

// The linear block of the rows of X: the columns whose `keep` entry is true
// (all columns when `keep` is empty), in their order, prepared by `scaler`
// and rounded to half precision; only non-zero cells are stored. X must
// have the scaler's columns (ValueError).
learnkit::BoolCsr linear_block(const FloatMatrixView& X, const LinearScaler& scaler,
                               const std::vector<bool>& keep = {});

}  // namespace vennelcore::models
