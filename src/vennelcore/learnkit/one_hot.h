#pragma once
// The integer-code one-hot encoder of the older toolkit interface (automatic
// value ranges, every column categorical, unknown codes ignored): fit on a
// matrix of non-negative integer codes learns each column's range
// (`n_values_`, largest code plus one) and the codes that occur
// (`active_features_`, positions in the columns' concatenated code space,
// ascending). transform gives one 0/1 column per active code; a code outside
// the range, or one that never occurred, sets no column.
#include <cstdint>
#include <vector>

#include "framekit/ndarray.h"

namespace vennelcore::learnkit {

class OneHotEncoder {
 public:
  explicit OneHotEncoder(framekit::DType dtype = framekit::DType::float64) : dtype_(dtype) {}

  // X: rows by columns of codes (a flat array is one column). ValueError for
  // a negative or fractional code and for an array without rows.
  OneHotEncoder& fit(const framekit::NdArray& X);
  // Rows by active codes, of the encoder's dtype. ValueError for a negative
  // code or a column count other than the fit's.
  framekit::NdArray transform(const framekit::NdArray& X) const;
  framekit::NdArray fit_transform(const framekit::NdArray& X) {
    fit(X);
    return transform(X);
  }

  framekit::DType dtype() const { return dtype_; }
  const std::vector<int64_t>& n_values_() const { return n_values_v_; }
  const std::vector<int64_t>& active_features_() const { return active_; }
  // Start of each column's codes in the concatenated space (one more entry
  // than columns).
  const std::vector<int64_t>& feature_indices_() const { return offsets_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(dtype_, n_values_v_, active_, offsets_);
  }

 private:
  framekit::DType dtype_ = framekit::DType::float64;
  std::vector<int64_t> n_values_v_;
  std::vector<int64_t> active_;
  std::vector<int64_t> offsets_;
};

}  // namespace vennelcore::learnkit
