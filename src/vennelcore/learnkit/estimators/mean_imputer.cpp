/*
 * Learns column means that skip NaN and fills gaps with them, and separately scales rows to unit
 * length. fit has to run before transform, and the two share statistics_, where a NaN marks a
 * column that had no value and makes transform leave it out.
 */
#include "vennelcore/learnkit/estimators/mean_imputer.h"

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

namespace {

// Missing values are imputed; infinite ones are refused.
void check_finite(const RowMatrix& X) {
  for (Eigen::Index i = 0; i < X.size(); ++i)
    if (std::isinf(X.data()[i])) throw ValueError(std::string(messages::kInfiniteInput));
}

}  // namespace

MeanImputer& MeanImputer::fit(const RowMatrix& X) {
  // Checking first means that a refused matrix leaves the earlier means untouched.
  check_finite(X);
  statistics_.assign(static_cast<std::size_t>(X.cols()), std::numeric_limits<double>::quiet_NaN());
  for (Eigen::Index j = 0; j < X.cols(); ++j) {
    double sum = 0;
    Eigen::Index n = 0;
    for (Eigen::Index i = 0; i < X.rows(); ++i) {
      if (std::isnan(X(i, j))) continue;
      sum += X(i, j);
      ++n;
    }
    // A column of 1, NaN, 3 has sum 4 over n = 2 and gets mean 2; with n = 0 the NaN set above
    // stays.
    if (n) statistics_[static_cast<std::size_t>(j)] = sum / static_cast<double>(n);
  }
  fitted_ = true;
  return *this;
}

RowMatrix MeanImputer::transform(const RowMatrix& X) const {
  if (!fitted_) throw ValueError(std::string(messages::kImputerNotFitted));
  if (static_cast<std::size_t>(X.cols()) != statistics_.size())
    raise<ValueError>(messages::kImputerWidth, X.cols(), statistics_.size());
  check_finite(X);
  // Maps output columns to input columns: means {2, NaN, 5} give kept = {0, 2} and an output two
  // columns wide.
  std::vector<Eigen::Index> kept;
  for (std::size_t j = 0; j < statistics_.size(); ++j)
    if (!std::isnan(statistics_[j])) kept.push_back(static_cast<Eigen::Index>(j));
  RowMatrix out(X.rows(), static_cast<Eigen::Index>(kept.size()));
  for (Eigen::Index i = 0; i < X.rows(); ++i) {
    for (std::size_t o = 0; o < kept.size(); ++o) {
      const double v = X(i, kept[o]);
      out(i, static_cast<Eigen::Index>(o)) =
          std::isnan(v) ? statistics_[static_cast<std::size_t>(kept[o])] : v;
    }
  }
  return out;
}

RowMatrix normalize_rows_l2(const RowMatrix& X) {
  RowMatrix out = X;
  for (Eigen::Index i = 0; i < out.rows(); ++i) {
    // A row (3, 4) has norm 5 and becomes (0.6, 0.8).
    const double norm = out.row(i).norm();
    if (norm != 0) out.row(i) /= norm;
  }
  return out;
}

SparseRowMatrix normalize_rows_l2(const SparseRowMatrix& X) {
  SparseRowMatrix out = X;
  for (Eigen::Index i = 0; i < out.outerSize(); ++i) {
    double norm = 0;
    for (SparseRowMatrix::InnerIterator it(out, i); it; ++it) norm += it.value() * it.value();
    norm = std::sqrt(norm);
    if (norm == 0) continue;
    // Writes through to the stored entries, so the pattern of zeros is unchanged.
    for (SparseRowMatrix::InnerIterator it(out, i); it; ++it) it.valueRef() /= norm;
  }
  return out;
}

}  // namespace vennelcore::learnkit
