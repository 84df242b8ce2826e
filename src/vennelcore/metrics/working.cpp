/*
 * Fixes the floating type scores are computed in and brings arrays to it, either as a fresh
 * reshaped copy or as a read-only view. The type comes from the thread's scoped override first,
 * then from the configuration once that is initialised, and is float64 otherwise.
 */
#include "vennelcore/metrics/working.h"

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::metrics {

using framekit::DType;
using framekit::NdArray;

namespace {
thread_local std::optional<DType> dtype_override;
}

DType dtype_global() {
  if (dtype_override) return *dtype_override;
  if (config::initialized() && config::load_time().dtype_global == "float32") return DType::float32;
  return DType::float64;
}

// saved_ is set before the check, so scopes nest and unwind in reverse order; a refused type
// throws with the override unchanged.
ScopedDtypeGlobal::ScopedDtypeGlobal(DType dtype) : saved_(dtype_override) {
  if (!framekit::dtype_is_float(dtype)) throw ValueError("dtype_global must be float32 or float64");
  dtype_override = dtype;
}
ScopedDtypeGlobal::~ScopedDtypeGlobal() {
  dtype_override = saved_;
}

NdArray helper_reshape(const NdArray& data) {
  if (data.dtype() == DType::str) throw TypeError("could not convert string to float");
  // A fresh array always: callers may change the result freely.
  NdArray out = NdArray::from_vector(data.to_doubles());
  if (dtype_global() == DType::float32) out = out.astype(DType::float32);
  if (data.ndim() < 2) return as_column(out);
  return out.reshape({static_cast<long long>(data.shape()[0]), static_cast<long long>(data.shape()[1])});
}

// The float branches keep bare pointers, so `a` must outlive the view. Float32 input needs no
// rounding flag, as widening it to double is exact.
WorkingColumn::WorkingColumn(const NdArray& a, bool round_to_working) : n_(a.size()) {
  const bool working32 = round_to_working && dtype_global() == DType::float32;
  switch (a.dtype()) {
    case DType::float32:
      f32_ = a.values<float>().data();
      break;
    case DType::float64:
      f64_ = a.values<double>().data();
      round32_ = working32;
      break;
    case DType::str:
      throw TypeError("could not convert string to float");
    default: {
      owned_ = a.to_doubles();
      if (working32)
        for (double& x : owned_) x = static_cast<float>(x);
      break;
    }
  }
}

}  // namespace vennelcore::metrics
