#pragma once
// Data matrices of the XGBoost library, for the estimator's own use. Handles
// are opaque here so that only the .cpp files of this folder see the
// library's headers.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::models::detail {

// Raises XGBoostError with the library's last error when `rc` is not 0.
void xgb_check(int rc);

// A dense matrix as the library reads it (its array-interface text), with
// the storage it points into. Infinite values (and float64 values beyond the
// float range) become the largest finite float of their sign, because the
// library refuses infinities and works in float32; only then is a copy made.
struct DenseView {
  std::string interface_json;
  framekit::NdArray storage;
  size_t rows = 0;
  size_t cols = 0;
};
DenseView dense_view(const framekit::NdArray& values, std::string_view what);

// Per-row values (target, weights) as float32, checked against `rows`.
std::vector<float> row_values(const framekit::NdArray& values, size_t rows, std::string_view what);

class DMatrix {
 public:
  DMatrix() = default;
  ~DMatrix();
  DMatrix(DMatrix&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  DMatrix& operator=(DMatrix&& other) noexcept;
  DMatrix(const DMatrix&) = delete;
  DMatrix& operator=(const DMatrix&) = delete;

  // A plain matrix (a copy of the data in the library's sparse form).
  static DMatrix dense(const DenseView& view, double missing, int nthread);
  // A quantised matrix for the histogram methods, built straight from the
  // dense data; an evaluation matrix takes the bins of `ref`. Row weights,
  // when given, weigh the quantile sketch as the library's wrapper does (it
  // hands them over with the data).
  static DMatrix quantile(const DenseView& view, const DMatrix* ref, double missing, int nthread, int max_bin,
                          std::span<const float> weight = {});

  void set_float_info(const char* field, std::span<const float> values);
  void set_feature_names(const std::vector<std::string>& names);

  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

// The text form of a float for the library's JSON configuration ("NaN" for NaN).
std::string json_number(double v);

}  // namespace vennelcore::models::detail
