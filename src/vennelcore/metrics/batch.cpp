#include "vennelcore/metrics/batch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/messages.h"

namespace vennelcore::metrics {

using framekit::DType;
using framekit::NdArray;

namespace {

// Rows `idx` of `a` (rows of a matrix, elements of a flat array), in `a`'s
// own element type: values are copied, never passed through a double. A
// position past `a`'s rows is an IndexError naming the first such position.
NdArray take_rows(const NdArray& a, const std::vector<size_t>& idx) {
  for (size_t i : idx)
    if (i >= a.rows()) throw IndexError(fmt::format(fmt::runtime(kRowOutOfBounds), i, a.rows()));
  const size_t cols = a.ndim() == 2 ? a.cols() : 1;
  if (a.dtype() == DType::str) {
    NdArray::StrVec v;
    for (size_t i : idx)
      for (size_t j = 0; j < cols; ++j) {
        auto s = a.str_at(i * cols + j);
        v.push_back(s ? std::optional<std::string>(std::string(*s)) : std::nullopt);
      }
    return a.ndim() == 2 ? NdArray::from_strings(std::move(v), idx.size(), cols)
                         : NdArray::from_strings(std::move(v));
  }
  const auto take = [&]<class T>(T) {
    const std::span<const T> src = a.values<T>();
    std::vector<T> v;
    v.reserve(idx.size() * cols);
    for (size_t i : idx)
      for (size_t j = 0; j < cols; ++j) v.push_back(src[i * cols + j]);
    return a.ndim() == 2 ? NdArray::from_vector(v, idx.size(), cols) : NdArray::from_vector(v);
  };
  switch (a.dtype()) {
    case DType::bool_:
      return take(bool{});
    case DType::int8:
      return take(std::int8_t{});
    case DType::int16:
      return take(std::int16_t{});
    case DType::int32:
      return take(std::int32_t{});
    case DType::int64:
      return take(std::int64_t{});
    case DType::float32:
      return take(float{});
    default:
      return take(double{});
  }
}

// The row positions grouped by batch id: runs of equal ids in ascending id
// order (numbers by value, texts by character codes), rows in input order
// within a run. A missing id (NaN, absent text) equals no other id, so each
// such row is a group of its own, after all others.
std::vector<std::vector<size_t>> group_rows(const NdArray& batch_ids) {
  const size_t n = batch_ids.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<size_t>> groups;
  const auto cut = [&](auto&& missing, auto&& less, auto&& equal) {
    std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
      const bool mi = missing(i), mj = missing(j);
      if (mi || mj) return !mi && mj;
      return less(i, j);
    });
    for (size_t s = 0; s < n;) {
      size_t e = s + 1;
      while (e < n && !missing(order[s]) && !missing(order[e]) && equal(order[s], order[e])) ++e;
      groups.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(s),
                          order.begin() + static_cast<std::ptrdiff_t>(e));
      s = e;
    }
  };
  if (batch_ids.dtype() == DType::str) {
    std::vector<std::optional<std::string_view>> ids(n);
    for (size_t i = 0; i < n; ++i) ids[i] = batch_ids.str_at(i);
    cut([&](size_t i) { return !ids[i].has_value(); }, [&](size_t i, size_t j) { return *ids[i] < *ids[j]; },
        [&](size_t i, size_t j) { return *ids[i] == *ids[j]; });
  } else if (batch_ids.dtype() == DType::int64) {
    // Compared as integers: ids past 2^53 would merge as doubles.
    const std::span<const std::int64_t> ids = batch_ids.values<std::int64_t>();
    cut([](size_t) { return false; }, [&](size_t i, size_t j) { return ids[i] < ids[j]; },
        [&](size_t i, size_t j) { return ids[i] == ids[j]; });
  } else {
    const std::vector<double> ids = batch_ids.to_doubles();
    cut([&](size_t i) { return std::isnan(ids[i]); }, [&](size_t i, size_t j) { return ids[i] < ids[j]; },
        [&](size_t i, size_t j) { return ids[i] == ids[j]; });
  }
  return groups;
}

}  // namespace

std::vector<double> batch_scores(ScorerFn scorer_f, const NdArray& actual, const NdArray& predicted,
                                 const NdArray& batch_ids, const NdArray* sample_weight) {
  const size_t n = actual.rows();
  check_assert(n == batch_ids.size());
  // Rows are taken by position from every input. A shorter prediction or
  // weight vector fails at the first group that reaches past its end; a
  // longer one is refused here, as its extra rows would go unscored.
  if (predicted.rows() > n) check_same_length(predicted.rows(), n);
  if (sample_weight && sample_weight->rows() > n) check_same_length(sample_weight->rows(), n);
  const NdArray weights = sample_weight ? *sample_weight : NdArray::full(DType::float64, {n}, 1.0);
  std::vector<double> scores;
  for (const std::vector<size_t>& rows : group_rows(batch_ids)) {
    const NdArray a = take_rows(actual, rows);
    const NdArray p = take_rows(predicted, rows);
    const NdArray w = take_rows(weights, rows);
    scores.push_back(scorer_f(a, p, &w, nullptr));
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
