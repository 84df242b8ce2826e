/*
 * Turns integer codes into 0/1 columns by laying the input columns' code ranges end to end and
 * keeping a column for each place that occurred in the fit. fit finds the ranges, their offsets
 * and the occupied places; transform uses all three to turn a cell into an output position. Both
 * read their input through the same check, so they accept the same kinds of value.
 */
#include "vennelcore/learnkit/one_hot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

struct Codes {
  size_t rows = 0;
  size_t cols = 0;
  std::vector<int64_t> v;  // row-major
};

Codes read_codes(const framekit::NdArray& X) {
  if (X.dtype() == framekit::DType::str) throw ValueError(std::string(messages::kOneHotNotIntegers));
  Codes c;
  c.rows = X.ndim() == 1 ? X.size() : X.rows();
  c.cols = X.ndim() == 1 ? 1 : X.cols();
  const std::vector<double> d = X.to_doubles();
  c.v.reserve(d.size());
  for (double x : d) {
    // The negated comparison also refuses NaN, for which x >= 0 is false.
    if (!(x >= 0) || x != std::floor(x)) throw ValueError(std::string(messages::kOneHotNotIntegers));
    c.v.push_back(static_cast<int64_t>(x));
  }
  return c;
}

}  // namespace

OneHotEncoder& OneHotEncoder::fit(const framekit::NdArray& X) {
  const Codes c = read_codes(X);
  if (c.rows == 0) throw ValueError(std::string(messages::kOneHotNoRows));
  std::vector<int64_t> n_values(c.cols, 0);
  for (size_t i = 0; i < c.rows; ++i)
    for (size_t j = 0; j < c.cols; ++j) n_values[j] = std::max(n_values[j], c.v[i * c.cols + j] + 1);
  // Largest codes 2 and 4 give ranges 3 and 5 and offsets 0, 3, 8; code 1 of the second column is
  // then place 4.
  std::vector<int64_t> offsets{0};
  for (int64_t n : n_values) offsets.push_back(offsets.back() + n);
  std::vector<bool> seen(static_cast<size_t>(offsets.back()), false);
  for (size_t i = 0; i < c.rows; ++i)
    for (size_t j = 0; j < c.cols; ++j) seen[static_cast<size_t>(offsets[j] + c.v[i * c.cols + j])] = true;
  // Refused input has thrown by now, so a ValueError leaves an earlier fit intact.
  active_.clear();
  for (size_t k = 0; k < seen.size(); ++k)
    if (seen[k]) active_.push_back(static_cast<int64_t>(k));
  n_values_v_ = std::move(n_values);
  offsets_ = std::move(offsets);
  return *this;
}

framekit::NdArray OneHotEncoder::transform(const framekit::NdArray& X) const {
  const Codes c = read_codes(X);
  if (c.cols != n_values_v_.size()) throw ValueError(std::string(messages::kOneHotShape));
  // Position of each active code among the output columns, -1 for the rest.
  std::vector<int64_t> out_col(static_cast<size_t>(offsets_.back()), -1);
  for (size_t k = 0; k < active_.size(); ++k)
    out_col[static_cast<size_t>(active_[k])] = static_cast<int64_t>(k);
  const size_t m = active_.size();
  std::vector<double> out(c.rows * m, 0.0);
  for (size_t i = 0; i < c.rows; ++i) {
    for (size_t j = 0; j < c.cols; ++j) {
      const int64_t code = c.v[i * c.cols + j];
      // Must come before the lookup: with ranges 3 and 5, code 3 in the first column would land on
      // place 3, the second column's code 0.
      if (code >= n_values_v_[j]) continue;
      const int64_t k = out_col[static_cast<size_t>(offsets_[j] + code)];
      if (k >= 0) out[i * m + static_cast<size_t>(k)] = 1.0;
    }
  }
  framekit::NdArray result = framekit::NdArray::from_vector(out, c.rows, m);
  return dtype_ == framekit::DType::float64 ? result : result.astype(dtype_);
}

}  // namespace vennelcore::learnkit
