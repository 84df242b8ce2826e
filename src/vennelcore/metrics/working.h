#pragma once
// The working precision of the scorers and curves, and the read-only views
// they compute on.
//
// Every score is computed on the values as the engine's floating type
// (`dtype_global`: float32 when `transformer_precision` is "float32") would
// hold them: a float64 input is rounded to float32 element by element. The
// rounding happens on the fly inside `WorkingColumn`, so scoring an array
// that is already in the working type copies nothing. Sums are accumulated
// in double whatever the working type; float32 results therefore agree with
// a float32 NumPy computation within float32 tolerance, not bit for bit.
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

// float32 or float64: the type fixed at start-up, float64 before `init`.
framekit::DType dtype_global();

// Overrides `dtype_global` on the current thread for the scope (tests and
// benchmarks that check both precisions).
class ScopedDtypeGlobal {
 public:
  explicit ScopedDtypeGlobal(framekit::DType dtype);
  ~ScopedDtypeGlobal();
  ScopedDtypeGlobal(const ScopedDtypeGlobal&) = delete;
  ScopedDtypeGlobal& operator=(const ScopedDtypeGlobal&) = delete;

 private:
  std::optional<framekit::DType> saved_;
};

// `helper_reshape`: a new array of at least two dimensions in dtype_global
// (a flat vector of n becomes n x 1). Text arrays are refused (TypeError).
framekit::NdArray helper_reshape(const framekit::NdArray& data);

// The elements of a numeric array in row-major order, each as the working
// type would hold it, read as double. Float arrays are viewed in place;
// other element types are converted once.
class WorkingColumn {
 public:
  // `round_to_working` false keeps the caller's values (weights are never
  // converted to the working type).
  explicit WorkingColumn(const framekit::NdArray& a, bool round_to_working = true);
  size_t size() const { return n_; }
  double operator[](size_t i) const {
    if (f32_) return f32_[i];
    if (f64_) return round32_ ? static_cast<double>(static_cast<float>(f64_[i])) : f64_[i];
    return owned_[i];
  }

  // The doubles themselves when they need no conversion, else nullptr.
  const double* direct() const { return f64_ && !round32_ ? f64_ : nullptr; }

 private:
  const float* f32_ = nullptr;
  const double* f64_ = nullptr;
  bool round32_ = false;
  std::vector<double> owned_;
  size_t n_ = 0;
};

// Optional row weights, read as double (1.0 each when absent).
class Weights {
 public:
  Weights() = default;
  explicit Weights(const framekit::NdArray* w) {
    if (w) col_.emplace(*w, false);
  }
  bool given() const { return col_.has_value(); }
  size_t size() const { return col_ ? col_->size() : 0; }
  const double* direct() const { return col_ ? col_->direct() : nullptr; }
  double operator[](size_t i) const { return col_ ? (*col_)[i] : 1.0; }

 private:
  std::optional<WorkingColumn> col_;
};

// A two-dimensional view of `a` (a flat vector of n as n x 1), sharing storage.
inline framekit::NdArray as_column(const framekit::NdArray& a) {
  if (a.ndim() >= 2) return a;
  return a.reshape({static_cast<long long>(a.size()), 1});
}

// Rounds one double to the working type.
inline double to_working(double x, framekit::DType working) {
  return working == framekit::DType::float32 ? static_cast<double>(static_cast<float>(x)) : x;
}

}  // namespace vennelcore::metrics
