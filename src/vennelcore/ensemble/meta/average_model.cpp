/*
 * Blends base predictions by averaging, class by class, the columns that belong to that class. The
 * matrix is read as repeating groups of K columns, so a start column and a stride pick out one
 * class. Class predictions are then derived from those means, and the export groups columns by the
 * same positions. Fitting changes nothing, but num_classes must be set before predicting.
 */
#include "vennelcore/ensemble/meta/average_model.h"

#include <vector>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/base/vexo_mean.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::ensemble {

namespace fk = framekit;

namespace {

// A flat vector counts as one column, so the index i * w + j works for it too.
std::size_t width(const fk::NdArray& X) {
  return X.ndim() == 2 ? X.cols() : 1;
}

// Mean of the columns c, c + step, c + 2 step, ... of each row.
std::vector<double> strided_row_means(const fk::NdArray& X, std::size_t c, std::size_t step) {
  const std::size_t n = X.rows(), w = width(X);
  std::vector<double> out(n, 0.0);
  // The divisor follows the stride: with w = 6, step = 3 and c = 1 the columns are 1 and 4, so
  // count is 2. This needs c < w, as a group without columns would divide 0 by 0.
  std::size_t count = 0;
  for (std::size_t j = c; j < w; j += step) ++count;
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0;
    for (std::size_t j = c; j < w; j += step) s += X.get(i * w + j);
    out[i] = s / static_cast<double>(count);
  }
  return out;
}

}  // namespace

void AverageModel::fit(const fk::NdArray& /*X*/, const fk::NdArray& /*y*/,
                       const fk::NdArray* /*sample_weight*/, const MetaFitOptions& /*options*/) {}

fk::NdArray AverageModel::predict_proba(const fk::NdArray& X, bool /*pred_contribs*/) const {
  if (!num_classes) throw ValueError(std::string(msg::kAverageNeedsClasses));
  if (*num_classes == 2) {
    fk::NdArray m = fk::NdArray::from_vector(strided_row_means(X, 0, 1));
    return X.dtype() == fk::DType::float32 ? m.astype(fk::DType::float32) : m;
  }
  const auto K = static_cast<std::size_t>(*num_classes);
  const std::size_t n = X.rows();
  std::vector<double> out(n * K, 0.0);
  for (std::size_t c = 0; c < K; ++c) {
    const std::vector<double> m = strided_row_means(X, c, K);
    for (std::size_t i = 0; i < n; ++i) out[i * K + c] = m[i];
  }
  return fk::NdArray::from_vector(out, n, K);
}

fk::NdArray AverageModel::predict(const fk::NdArray& X, bool /*pred_contribs*/) const {
  if (!num_classes) throw ValueError(std::string(msg::kAverageNeedsClasses));
  if (*num_classes == 1) {
    fk::NdArray m = fk::NdArray::from_vector(strided_row_means(X, 0, 1));
    return X.dtype() == fk::DType::float32 ? m.astype(fk::DType::float32) : m;
  }
  // The cast comes before rounding and argmax, so halves and ties are judged in the global metric
  // dtype.
  const fk::NdArray p = predict_proba(X).astype(metrics::dtype_global());
  if (*num_classes == 2) return fk::round(p).astype(fk::DType::int64);
  return fk::argmax(p, 1);
}

vexo::VexoFrame AverageModel::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  // A missing class count means one group here, whereas the predictions throw.
  const std::size_t groups = !num_classes || *num_classes == 2 ? 1 : static_cast<std::size_t>(*num_classes);
  std::vector<vexo::VexoFrame> by_group(groups);
  // With three classes and two base models, columns 0 and 3 join group 0, 1 and 4 group 1, 2 and 5
  // group 2.
  for (std::size_t j = 0; j < iframe.size(); ++j) by_group[j % groups] += iframe.get_column(j);
  vexo::VexoFrame out;
  for (std::size_t i = 0; i < groups; ++i)
    out.cbind(append_row_mean(vexo, by_group[i], fmt::format("AverageModel_{}_tmp", i),
                              fmt::format("AverageModel_{}", i)));
  return out;
}

std::shared_ptr<MetaModel> AverageModel::clone() const {
  return std::make_shared<AverageModel>(context, num_classes);
}

}  // namespace vennelcore::ensemble
