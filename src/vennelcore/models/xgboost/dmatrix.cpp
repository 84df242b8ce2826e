/*
 * Prepares matrices and per-row values for the XGBoost C API and owns the handles it creates.
 * dense_view settles the storage first and then writes its raw address into JSON text;
 * DMatrix::dense and DMatrix::quantile read through that view, so it has to live until they
 * return. Library return codes become exceptions in xgb_check, except in the iterator callbacks,
 * which the library calls: they store the error text and quantile throws it afterwards.
 */
#include "vennelcore/models/xgboost/dmatrix.h"

#include <xgboost/c_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "framekit/base/thread_pool.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/system/openmp_use.h"

namespace vennelcore::models::detail {

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

// The text carries an address and no ownership. `true` marks the data read-only, and the absence
// of strides means contiguous row-major values.
std::string array_interface(const void* data, size_t rows, size_t cols, std::string_view typestr) {
  return fmt::format(R"({{"data": [{}, true], "shape": [{}, {}], "typestr": "{}", "version": 3}})",
                     reinterpret_cast<std::uintptr_t>(data), rows, cols, typestr);
}

// Whether a value lies beyond float32's finite range (an infinity, or a
// float64 too large for float32); NaN never does. Every prediction scans
// its whole matrix (hundreds of megabytes for a million rows), so the scan
// runs on the thread budget, branch-free within a block.
template <class T>
bool needs_clamp(std::span<const T> v) {
  std::atomic<bool> found{false};
  framekit::parallel_for(
      0, v.size(),
      [&](std::size_t b, std::size_t e) {
        constexpr std::size_t kBlock = 4096;
        // The flag is read once per block, so after a hit another thread finishes at most its
        // current 4096 values. Relaxed order is enough because the flag publishes no other data.
        for (std::size_t lo = b; lo < e && !found.load(std::memory_order_relaxed); lo += kBlock) {
          const std::size_t hi = std::min(e, lo + kBlock);
          bool out = false;
          for (std::size_t i = lo; i < hi; ++i) out |= std::fabs(v[i]) > static_cast<T>(kFloatMax);
          if (out) found.store(true, std::memory_order_relaxed);
        }
      },
      1 << 16);
  return found.load();
}

// The range tests come before the cast because converting a double beyond float's range is
// undefined in C++. A float64 of 1e39 becomes kFloatMax, negative infinity becomes -kFloatMax, and
// NaN stays NaN so that it still counts as missing.
template <class T>
framekit::NdArray clamped_float32(std::span<const T> v, size_t rows, size_t cols) {
  auto out = framekit::NdArray::zeros(framekit::DType::float32, {rows, cols});
  auto dst = out.mutable_values<float>();
  for (size_t i = 0; i < v.size(); ++i) {
    const double x = static_cast<double>(v[i]);
    if (std::isnan(x)) {
      dst[i] = std::numeric_limits<float>::quiet_NaN();
    } else if (x > kFloatMax) {
      dst[i] = kFloatMax;
    } else if (x < -kFloatMax) {
      dst[i] = -kFloatMax;
    } else {
      dst[i] = static_cast<float>(x);
    }
  }
  return out;
}

// Keeps a data matrix's storage alive while the library reads it through the
// iterator of a quantised matrix: one batch, then the end.
struct SingleBatch {
  const DenseView* view = nullptr;
  DMatrixHandle proxy = nullptr;
  std::span<const float> weight{};
  bool done = false;
  std::string error;
};

// The library may pass over the data more than once, and each pass begins with a reset that makes
// the one batch available again.
void single_batch_reset(DataIterHandle handle) {
  static_cast<SingleBatch*>(handle)->done = false;
}

// Returns 1 when the batch is in the proxy and 0 at the end of a pass. `done` is set before the
// library calls, so a batch that fails is not offered again in the same pass.
int single_batch_next(DataIterHandle handle) {
  auto* it = static_cast<SingleBatch*>(handle);
  if (it->done) return 0;
  it->done = true;
  if (XGProxyDMatrixSetDataDense(it->proxy, it->view->interface_json.c_str()) != 0) {
    // Copied at once, since a later library call on this thread may overwrite the last error.
    it->error = XGBGetLastError();
    return -1;
  }
  if (!it->weight.empty() &&
      XGDMatrixSetFloatInfo(it->proxy, "weight", it->weight.data(), it->weight.size()) != 0) {
    it->error = XGBGetLastError();
    return -1;
  }
  return 1;
}

}  // namespace

void xgb_check(int rc) {
  if (rc != 0) throw XGBoostError(XGBGetLastError());
}

// Strict JSON has no form for NaN or infinity, and fmt would write "nan" and "inf"; these
// spellings are the ones the library's parser reads. Finite values get the shortest text that
// reads back as the same double.
std::string json_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", v);
}

DenseView dense_view(const framekit::NdArray& values, std::string_view what) {
  using framekit::DType;
  if (values.ndim() != 2 || values.dtype() == DType::str) {
    throw ValueError(
        fmt::format(fmt::runtime(messages::kNotMatrix), what, values.shape_str(), values.dtype_name()));
  }
  DenseView view{.interface_json = {}, .storage = values, .rows = values.rows(), .cols = values.cols()};
  if (values.dtype() == DType::float64) {
    auto v = values.values<double>();
    if (needs_clamp(v)) view.storage = clamped_float32(v, view.rows, view.cols);
  } else if (values.dtype() == DType::float32) {
    auto v = values.values<float>();
    if (needs_clamp(v)) view.storage = clamped_float32(v, view.rows, view.cols);
  } else {
    // Integers need no clamp scan: even the largest unsigned 64-bit value, about 1.8e19, is far
    // below float32's limit of about 3.4e38.
    view.storage = values.astype(DType::float32);
  }
  // Taken from the storage and not from `values`: a float64 input that was clamped is float32 by
  // now, and the wrong type string would make the library misread the buffer.
  const bool f64 = view.storage.dtype() == DType::float64;
  const void* data = f64 ? static_cast<const void*>(view.storage.values<double>().data())
                         : static_cast<const void*>(view.storage.values<float>().data());
  view.interface_json = array_interface(data, view.rows, view.cols, f64 ? "<f8" : "<f4");
  return view;
}

std::vector<float> row_values(const framekit::NdArray& values, size_t rows, std::string_view what) {
  // The column test refuses a row vector: with `rows` 5, a 1 x 5 matrix has the right number of
  // values but five columns.
  if (values.size() != rows || values.cols() != 1) {
    throw ValueError(fmt::format(fmt::runtime(messages::kRowCountMismatch), what, values.size(), rows));
  }
  std::vector<float> out(rows);
  for (size_t i = 0; i < rows; ++i) out[i] = static_cast<float>(values.get(i));
  return out;
}

DMatrix::~DMatrix() {
  if (handle_) XGDMatrixFree(handle_);
}

DMatrix& DMatrix::operator=(DMatrix&& other) noexcept {
  // Without this test a self-move would free the handle and then keep it.
  if (this != &other) {
    if (handle_) XGDMatrixFree(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

DMatrix DMatrix::dense(const DenseView& view, double missing, int nthread) {
  system::note_openmp_used(system::OpenmpUser::xgboost);
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  DMatrix m;
  // The library reads a JSON-described matrix as float32 values, and its
  // JSON numbers (the missing value among them) as float32 too: the plain
  // float entry point builds the same matrix without parsing two JSON texts
  // at each call, as long as `missing` is one float32 value exactly.
  const auto as_float = static_cast<float>(missing);
  // NaN needs its own test because it never equals itself. A missing value of -999 is exact in
  // float32 and takes the short route; 0.1 changes when narrowed and goes through the JSON
  // configuration below.
  if (std::isnan(missing) || static_cast<double>(as_float) == missing) {
    const auto rows = static_cast<bst_ulong>(view.rows);
    const auto cols = static_cast<bst_ulong>(view.cols);
    if (view.storage.dtype() == framekit::DType::float32) {
      xgb_check(XGDMatrixCreateFromMat_omp(view.storage.values<float>().data(), rows, cols, as_float,
                                           &m.handle_, nthread));
    } else {
      const auto v = view.storage.values<double>();
      // A view from dense_view is still float64 only if no value lies beyond float32's range, so
      // this narrowing cannot overflow. The temporary may go after the call because the library
      // has copied it.
      std::vector<float> values(v.size());
      std::transform(v.begin(), v.end(), values.begin(), [](double x) { return static_cast<float>(x); });
      xgb_check(XGDMatrixCreateFromMat_omp(values.data(), rows, cols, as_float, &m.handle_, nthread));
    }
    return m;
  }
  const std::string config =
      fmt::format(R"({{"missing": {}, "nthread": {}}})", json_number(missing), nthread);
  xgb_check(XGDMatrixCreateFromDense(view.interface_json.c_str(), config.c_str(), &m.handle_));
  return m;
}

DMatrix DMatrix::quantile(const DenseView& view, const DMatrix* ref, double missing, int nthread, int max_bin,
                          std::span<const float> weight) {
  system::note_openmp_used(system::OpenmpUser::xgboost);
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  DMatrix proxy;
  xgb_check(XGProxyDMatrixCreate(&proxy.handle_));
  // Borrows the view, the proxy handle and the weights, all of which outlive the creation call
  // that runs the callbacks.
  SingleBatch it{.view = &view, .proxy = proxy.handle_, .weight = weight, .done = false, .error = {}};
  const std::string config = fmt::format(R"({{"missing": {}, "nthread": {}, "max_bin": {}}})",
                                         json_number(missing), nthread, max_bin);
  // Declared before the call so that a handle the library has already made is freed if one of the
  // checks below throws.
  DMatrix m;
  const int rc =
      XGQuantileDMatrixCreateFromCallback(&it, proxy.handle_, ref ? ref->handle_ : nullptr,
                                          single_batch_reset, single_batch_next, config.c_str(), &m.handle_);
  // Checked before `rc`, so a failure in a callback is reported with its own text whatever code
  // the creation call returns.
  if (!it.error.empty()) throw XGBoostError(it.error);
  xgb_check(rc);
  return m;
}

void DMatrix::set_float_info(const char* field, std::span<const float> values) {
  xgb_check(XGDMatrixSetFloatInfo(handle_, field, values.data(), values.size()));
}

void DMatrix::set_feature_names(const std::vector<std::string>& names) {
  // These pointers borrow from `names`, which must stay unchanged until the call returns.
  std::vector<const char*> ptrs;
  ptrs.reserve(names.size());
  for (const auto& n : names) ptrs.push_back(n.c_str());
  xgb_check(XGDMatrixSetStrFeatureInfo(handle_, "feature_name", ptrs.data(), ptrs.size()));
}

}  // namespace vennelcore::models::detail
