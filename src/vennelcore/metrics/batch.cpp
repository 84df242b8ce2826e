#include "vennelcore/metrics/batch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"

namespace vennelcore::metrics {

using framekit::NdArray;

namespace {

// Rows `idx` of `a` (rows of a matrix, elements of a flat array).
NdArray take_rows(const NdArray& a, const std::vector<size_t>& idx) {
  const size_t cols = a.ndim() == 2 ? a.cols() : 1;
  if (a.dtype() == framekit::DType::str) {
    NdArray::StrVec v;
    for (size_t i : idx)
      for (size_t j = 0; j < cols; ++j) {
        auto s = a.str_at(i * cols + j);
        v.push_back(s ? std::optional<std::string>(std::string(*s)) : std::nullopt);
      }
    return a.ndim() == 2 ? NdArray::from_strings(std::move(v), idx.size(), cols)
                         : NdArray::from_strings(std::move(v));
  }
  std::vector<double> v;
  v.reserve(idx.size() * cols);
  for (size_t i : idx)
    for (size_t j = 0; j < cols; ++j) v.push_back(a.get(i * cols + j));
  NdArray out = a.ndim() == 2 ? NdArray::from_vector(v, idx.size(), cols) : NdArray::from_vector(v);
  return out.astype(a.dtype());
}

}  // namespace

std::vector<double> batch_scores(ScorerFn scorer_f, const NdArray& actual, const NdArray& predicted,
                                 const NdArray& batch_ids, const NdArray* sample_weight) {
  const size_t n = actual.rows();
  check_assert(n == batch_ids.size());
  const NdArray weights = sample_weight ? *sample_weight : NdArray::full(framekit::DType::float64, {n}, 1.0);
  // Stable order by batch id; a NaN id is a group of its own, after all others.
  const std::vector<double> ids = batch_ids.to_doubles();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
    const bool ni = std::isnan(ids[i]), nj = std::isnan(ids[j]);
    if (ni || nj) return !ni && nj;
    return ids[i] < ids[j];
  });
  std::vector<double> scores;
  for (size_t s = 0; s < n;) {
    size_t e = s + 1;
    while (e < n && ids[order[e]] == ids[order[s]]) ++e;
    const std::vector<size_t> rows(order.begin() + static_cast<std::ptrdiff_t>(s),
                                   order.begin() + static_cast<std::ptrdiff_t>(e));
    const NdArray w = take_rows(weights, rows);
    scores.push_back(scorer_f(take_rows(actual, rows), take_rows(predicted, rows), &w, nullptr));
    s = e;
  }
  return scores;
}

double weighted_batch_score(ScorerFn scorer_f, const NdArray& actual, const NdArray& predicted,
                            const NdArray& batch_ids, const std::vector<double>& batch_weight,
                            const NdArray* sample_weight) {
  const std::vector<double> scores = batch_scores(scorer_f, actual, predicted, batch_ids, sample_weight);
  check_assert(batch_weight.size() == scores.size(), "one batch weight per group is needed");
  double num = 0, den = 0;
  for (size_t i = 0; i < scores.size(); ++i) {
    num += batch_weight[i] * scores[i];
    den += batch_weight[i];
  }
  check_weight_sum(den);
  return num / den;
}

}  // namespace vennelcore::metrics
