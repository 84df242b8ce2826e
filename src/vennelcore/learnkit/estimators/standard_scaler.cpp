/*
 * Learns a mean, variance and scale for each column and uses them to shift and divide later
 * matrices. The NdArray overloads do the arithmetic, and the Data overloads convert a dense matrix
 * to an NdArray and call them. A fit must come before a transform, which reads the stored
 * statistics without changing them. The with_mean and with_std settings are read only in
 * transform, so changing them needs no new fit.
 */
#include "vennelcore/learnkit/estimators/standard_scaler.h"

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

namespace fk = framekit;

StandardScaler& StandardScaler::fit(const fk::NdArray& X) {
  // A one-dimensional array counts as a single column, so its index i * cols + j is just i.
  const std::size_t rows = X.ndim() == 1 ? X.size() : X.rows();
  const std::size_t cols = X.ndim() == 1 ? 1 : X.cols();
  mean_.assign(cols, 0.0);
  var_.assign(cols, 0.0);
  scale_.assign(cols, 1.0);
  for (std::size_t j = 0; j < cols; ++j) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const double v = X.get(i * cols + j);
      if (std::isnan(v)) continue;
      sum += v;
      ++n;
    }
    const double mean = n ? sum / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN();
    double ss = 0;
    // The squared deviations need the finished mean, hence a second pass. For 2, 6, NaN: n is 2,
    // the mean 4, ss 8, the variance 4 and the scale 2, so 6 later becomes 1.
    for (std::size_t i = 0; i < rows; ++i) {
      const double v = X.get(i * cols + j);
      if (!std::isnan(v)) ss += (v - mean) * (v - mean);
    }
    mean_[j] = mean;
    var_[j] = n ? ss / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN();
    const double s = std::sqrt(var_[j]);
    // A constant column gets 1, so its values become 0 instead of 0 / 0. The comparison is false
    // for NaN, so a column with no numbers keeps a NaN scale.
    scale_[j] = (s < 10 * std::numeric_limits<double>::epsilon()) ? 1.0 : s;
  }
  n_features_ = static_cast<long>(cols);
  return *this;
}

fk::NdArray StandardScaler::transform(const fk::NdArray& X) const {
  if (n_features_ < 0) throw ValueError(std::string(messages::kScalerNotFitted));
  const std::size_t rows = X.ndim() == 1 ? X.size() : X.rows();
  const std::size_t cols = X.ndim() == 1 ? 1 : X.cols();
  // mean_ and scale_ are indexed by column below, so the widths must agree first.
  if (static_cast<long>(cols) != n_features_) raise<ValueError>(messages::kScalerWidth, cols, n_features_);
  std::vector<double> out(rows * cols);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j)
      out[i * cols + j] =
          (X.get(i * cols + j) - (params_.with_mean ? mean_[j] : 0.0)) / (params_.with_std ? scale_[j] : 1.0);
  return fk::NdArray::from_vector(out, rows, cols);
}

namespace {
fk::NdArray as_ndarray(const Data& x) {
  const auto* m = std::get_if<RowMatrix>(&x);
  if (!m) throw TypeError(core::pyformat(messages::kWantsDense, std::string("StandardScaler")));
  return fk::NdArray::from_vector(std::vector<double>(m->data(), m->data() + m->size()),
                                  static_cast<std::size_t>(m->rows()), static_cast<std::size_t>(m->cols()));
}
}  // namespace

void StandardScaler::fit(const Data& x, const std::vector<double>& /*y*/) { fit(as_ndarray(x)); }

Data StandardScaler::transform(const Data& x) const {
  const fk::NdArray out = transform(as_ndarray(x));
  // The map only views v, so the returned matrix copies the values before v is destroyed.
  const std::vector<double> v = out.to_doubles();
  return RowMatrix(Eigen::Map<const RowMatrix>(v.data(), static_cast<Eigen::Index>(out.rows()),
                                               static_cast<Eigen::Index>(out.cols())));
}

core::ValueMap StandardScaler::get_params() const {
  return {{core::Value("copy"), core::Value(params_.copy)},
          {core::Value("with_mean"), core::Value(params_.with_mean)},
          {core::Value("with_std"), core::Value(params_.with_std)}};
}

void StandardScaler::set_params(const core::ValueMap& values) {
  // Changes gather in a copy, so an exception partway leaves params_ as it was.
  StandardScalerParams p = params_;
  for (const auto& [k, v] : values) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "copy") p.copy = params::flag(v, key, class_name());
    else if (key == "with_mean") p.with_mean = params::flag(v, key, class_name());
    else if (key == "with_std") p.with_std = params::flag(v, key, class_name());
    else params::unknown(k, class_name());
  }
  params_ = p;
}

}  // namespace vennelcore::learnkit
