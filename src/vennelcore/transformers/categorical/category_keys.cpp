/*
 * Turns categories into text and composite keys, and targets into one number per row. The
 * functions keep no state and do not call one another; encoders combine them as needed.
 */
#include "vennelcore/transformers/categorical/category_keys.h"

#include <Eigen/Dense>
#include <Eigen/SparseCore>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/estimators/truncated_svd.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

std::vector<std::string> category_texts(const framekit::Column& c) {
  const framekit::Column t = framekit::pandas::astype_str(c);
  std::vector<std::string> out(c.nrows());
  // Missingness is read from the original column, since after conversion a missing value is
  // ordinary text.
  for (size_t i = 0; i < out.size(); ++i) out[i] = c.is_na(i) ? std::string(kVazNaN) : std::string(t.str(i));
  return out;
}

std::string join_key(const std::vector<const std::string*>& texts) {
  std::string key;
  for (const std::string* t : texts) {
    // The length prefix settles where a text ends: "a_b","c" gives 3:a_b1:c, while "a","b_c" gives
    // 1:a3:b_c.
    key += std::to_string(t->size());
    key += ':';
    key += *t;
  }
  return key;
}

std::vector<double> target_numbers(const framekit::Column& y) {
  if (framekit::is_string(y.stype()))
    throw TypeError(pyformat(kNotNumeric, "target", std::string(framekit::stype_name(y.stype()))));
  const framekit::Column d = y.cast(framekit::SType::float64);
  const std::span<const double> v = d.span<double>();
  return {v.begin(), v.end()};
}

std::vector<double> multiclass_score(const framekit::Column& y, std::int64_t random_state) {
  const framekit::pandas::Factorized f = framekit::pandas::factorize(y, /*sort=*/true);
  const auto n = static_cast<Eigen::Index>(f.codes.size());
  // At least one column is kept, so a target with no labels still gives a matrix of valid width.
  const auto k = static_cast<Eigen::Index>(std::max<size_t>(f.uniques.nrows(), 1));
  std::vector<Eigen::Triplet<float>> ones;
  // A row with a negative code, meaning a missing label, gets no entry and stays all zero.
  for (Eigen::Index i = 0; i < n; ++i)
    if (f.codes[static_cast<size_t>(i)] >= 0) ones.emplace_back(i, f.codes[static_cast<size_t>(i)], 1.0F);
  Eigen::SparseMatrix<float, Eigen::RowMajor> onehot(n, k);
  onehot.setFromTriplets(ones.begin(), ones.end());
  learnkit::TruncatedSVD svd(1, "randomized", 0.0, random_state);
  const Eigen::MatrixXd scores = svd.fit_transform(onehot);
  // The zeros remain as the scores if the decomposition returns no component.
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  if (scores.cols() > 0)
    for (Eigen::Index i = 0; i < n; ++i) out[static_cast<size_t>(i)] = scores(i, 0);
  return out;
}

}  // namespace vennelcore::transformers
