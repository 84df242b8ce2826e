/*
 * Reshapes, densifies, fills or pads the data it is given without learning from it, so each fit
 * ignores its arguments and each transform depends only on its input and the constructor's
 * settings. In three of the classes fit_transform hands fit and transform to tracetrans as one
 * callable; NanReplace calls them directly and may change its input in place. save_scalar and
 * load_scalar are a pair that keeps NanReplace's fill value, with its kind, in object files.
 */
#include "vennelcore/transformers/base/helpers.h"

#include <span>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

// --- toVector -------------------------------------------------------------

const TransformerClassInfo& toVector::class_info() const {
  return transformer_class(kClassName);
}

toVector& toVector::fit(const framekit::Frame& /*X*/, const Target& /*y*/, const FitParams& /*fit_params*/) {
  return *this;
}

framekit::NdArray toVector::transform(const framekit::Frame& X, const Target& /*y*/,
                                      const FitParams& /*fit_params*/) const {
  // One text column makes the whole result text, because the flat vector has a single type.
  bool text = false;
  for (const framekit::Column& c : X.columns()) text = text || c.ltype() == framekit::LType::str;
  if (!text) {
    framekit::NdArray m = framekit::NdArray::from_frame(X, framekit::DType::float64);
    return m.reshape({static_cast<long long>(X.nrows() * X.ncols())});
  }
  framekit::NdArray::StrVec values;
  values.reserve(X.nrows() * X.ncols());
  // Rows outside, columns inside: a column p, q beside a column r, missing flattens to p, r, q,
  // absent. Missing cells keep their slot, so the length stays rows times columns.
  for (size_t i = 0; i < X.nrows(); ++i) {
    for (const framekit::Column& c : X.columns()) {
      if (c.is_na(i)) {
        values.emplace_back(std::nullopt);
      } else {
        values.emplace_back(c.get(i).to_string());
      }
    }
  }
  return framekit::NdArray::from_strings(std::move(values));
}

framekit::NdArray toVector::fit_transform(const framekit::Frame& X, const Target& y,
                                          const FitParams& fit_params) {
  // Filled through the lambda's reference capture, which is how the result gets out of tracetrans.
  // transform receives X alone; y goes only to fit.
  framekit::NdArray out;
  tracetrans(
      kClassName, "fit_transform",
      [&] {
        fit(X, y, fit_params);
        out = transform(X);
      },
      traced_fields(), fit_params);
  return out;
}

core::ValueMap toVector::get_params(bool /*deep*/) const {
  // The value comes from the class flags, not from a constructor argument.
  return core::ValueMap{{core::Value("_vexo"), core::Value(flags().vexo)}};
}

// --- DenseTransformer -----------------------------------------------------

const TransformerClassInfo& DenseTransformer::class_info() const {
  return transformer_class(kClassName);
}

DenseTransformer& DenseTransformer::fit(const SparseMatrix& /*X*/, const Target& /*y*/,
                                        const FitParams& /*fit_params*/) {
  return *this;
}

framekit::NdArray DenseTransformer::transform(const SparseMatrix& X, const Target& /*y*/,
                                              const FitParams& /*fit_params*/) const {
  // Row r occupies indptr[r] up to, but not including, indptr[r + 1], hence one offset more than
  // rows; each stored value needs its own column index.
  if (X.indptr.size() != X.rows + 1 || X.indices.size() != X.values.size() ||
      (!X.indptr.empty() && static_cast<size_t>(X.indptr.back()) != X.values.size())) {
    throw ValueError(std::string(kSparseOffsets));
  }
  framekit::NdArray out = framekit::NdArray::zeros(framekit::DType::float64, {X.rows, X.cols});
  std::span<double> cells = out.mutable_values<double>();
  for (size_t r = 0; r < X.rows; ++r) {
    const int64_t lo = X.indptr[r], hi = X.indptr[r + 1];
    if (lo < 0 || hi < lo) throw ValueError(std::string(kSparseOffsets));
    for (int64_t k = lo; k < hi; ++k) {
      const int64_t c = X.indices[k];
      if (c < 0 || static_cast<size_t>(c) >= X.cols) throw ValueError(std::string(kSparseColumn));
      // Added rather than assigned, so entries that repeat a cell sum up: 2 and 3 both stored at
      // row 0, column 1 give 5. Cells lie row by row, so with 4 columns row 2, column 1 is cell 9.
      cells[r * X.cols + static_cast<size_t>(c)] += X.values[k];
    }
  }
  return out;
}

framekit::NdArray DenseTransformer::fit_transform(const SparseMatrix& X, const Target& y,
                                                  const FitParams& fit_params) {
  framekit::NdArray out;
  tracetrans(
      kClassName, "fit_transform",
      [&] {
        fit(X, y, fit_params);
        out = transform(X);
      },
      traced_fields(), fit_params);
  return out;
}

// --- NanReplace -----------------------------------------------------------

NanReplace::NanReplace(framekit::Scalar nan_replacement, bool copy)
    : copy_(copy), nan_replacement_(std::move(nan_replacement)) {}

const TransformerClassInfo& NanReplace::class_info() const {
  return transformer_class(kClassName);
}

NanReplace& NanReplace::fit(const framekit::Frame& /*X*/, const Target& /*y*/,
                            const FitParams& /*fit_params*/) {
  return *this;
}

framekit::Frame NanReplace::transform(framekit::Frame& X, const Target& /*y*/,
                                      const FitParams& /*fit_params*/) const {
  if (copy_) {
    framekit::Frame out = X;
    out.replace(framekit::Scalar::na(), nan_replacement_);
    return out;
  }
  // This changes the caller's frame although the method is const, since const covers only the
  // transformer's own members.
  X.replace(framekit::Scalar::na(), nan_replacement_);
  return X;
}

framekit::Frame NanReplace::fit_transform(framekit::Frame& X, const Target& y, const FitParams& fit_params) {
  fit(X, y, fit_params);
  return transform(X);
}

core::ValueMap NanReplace::get_params(bool /*deep*/) const {
  core::Value repl;
  // A time is reported as its plain integer, so its kind does not show here; a missing replacement
  // leaves repl default-constructed.
  switch (nan_replacement_.kind()) {
    case framekit::Scalar::Kind::na:
      break;
    case framekit::Scalar::Kind::bool_:
      repl = core::Value(nan_replacement_.as_bool());
      break;
    case framekit::Scalar::Kind::int_:
    case framekit::Scalar::Kind::time:
      repl = core::Value(nan_replacement_.as_int());
      break;
    case framekit::Scalar::Kind::real:
      repl = core::Value(nan_replacement_.as_double());
      break;
    case framekit::Scalar::Kind::str:
      repl = core::Value(nan_replacement_.as_string());
      break;
  }
  return core::ValueMap{{core::Value("copy"), core::Value(copy_)}, {core::Value("nan_replacement"), repl}};
}

// The kind goes first because load_scalar needs it to know which payload follows; a missing value
// has none. The enum's number itself is stored, so renumbering Kind would change the meaning of
// existing object files.
void save_scalar(cereal::PortableBinaryOutputArchive& ar, const framekit::Scalar& s) {
  ar(static_cast<std::uint8_t>(s.kind()));
  switch (s.kind()) {
    case framekit::Scalar::Kind::na:
      break;
    case framekit::Scalar::Kind::bool_:
      ar(s.as_bool());
      break;
    case framekit::Scalar::Kind::int_:
    case framekit::Scalar::Kind::time:
      ar(s.as_int());
      break;
    case framekit::Scalar::Kind::real:
      ar(s.as_double());
      break;
    case framekit::Scalar::Kind::str:
      ar(s.as_string());
      break;
  }
}

framekit::Scalar load_scalar(cereal::PortableBinaryInputArchive& ar) {
  std::uint8_t kind = 0;
  ar(kind);
  switch (static_cast<framekit::Scalar::Kind>(kind)) {
    case framekit::Scalar::Kind::na:
      return framekit::Scalar::na();
    case framekit::Scalar::Kind::bool_: {
      bool b = false;
      ar(b);
      return framekit::Scalar(b);
    }
    case framekit::Scalar::Kind::int_: {
      int64_t i = 0;
      ar(i);
      return framekit::Scalar(i);
    }
    // Same payload as an integer; the kind byte alone tells the two apart, and the value has to
    // come back as a time in milliseconds.
    case framekit::Scalar::Kind::time: {
      int64_t i = 0;
      ar(i);
      return framekit::Scalar::time_ms(i);
    }
    case framekit::Scalar::Kind::real: {
      double d = 0;
      ar(d);
      return framekit::Scalar(d);
    }
    case framekit::Scalar::Kind::str: {
      std::string s;
      ar(s);
      return framekit::Scalar(std::move(s));
    }
  }
  // The switch has no default, so a kind byte outside the enum ends up here.
  throw ValueError(std::string(kStoredKindUnknown));
}

// --- ExpandTransformer ----------------------------------------------------

ExpandTransformer::ExpandTransformer(std::optional<int64_t> min_dims) : min_dims_(min_dims) {
  // Without a value, padding is off. A given value is checked here, so 0 or -1 fails at
  // construction and not in transform.
  if (min_dims_) VZ_ASSERT(*min_dims_ > 0, fmt::format(fmt::runtime(kMinDims), *min_dims_));
}

const TransformerClassInfo& ExpandTransformer::class_info() const {
  return transformer_class(kClassName);
}

ExpandTransformer& ExpandTransformer::fit(const framekit::NdArray& /*X*/, const Target& /*y*/,
                                          const FitParams& /*fit_params*/) {
  return *this;
}

framekit::NdArray ExpandTransformer::transform(const framekit::NdArray& X, const Target& /*y*/,
                                               const FitParams& /*fit_params*/) const {
  if (X.ndim() != 2) throw ValueError(pyformat(kNotTwoDimensional, X.shape_str()));
  const size_t cols = X.cols();
  // Comes before the text check, so a text matrix that is already wide enough passes unchanged.
  if (!min_dims_ || static_cast<int64_t>(cols) >= *min_dims_) return X;
  if (X.dtype() == framekit::DType::str) throw TypeError(std::string(kExpandNumeric));
  const size_t rows = X.rows();
  // min_dims is above cols here, hence positive, so the unsigned cast keeps its value.
  const size_t width = static_cast<size_t>(*min_dims_);
  framekit::NdArray out = framekit::NdArray::zeros(framekit::DType::float64, {rows, width});
  std::span<double> cells = out.mutable_values<double>();
  for (size_t i = 0; i < rows; ++i) {
    // The row stride is the new width. For a 2 x 3 input and min_dims 5, value (1, 2) goes to cell
    // 7, and cells 3, 4, 8 and 9 keep their zeros.
    for (size_t j = 0; j < cols; ++j) cells[i * width + j] = X.get(i, j);
  }
  return out;
}

framekit::NdArray ExpandTransformer::fit_transform(const framekit::NdArray& X, const Target& y,
                                                   const FitParams& fit_params) {
  framekit::NdArray out;
  tracetrans(
      kClassName, "fit_transform",
      [&] {
        fit(X, y, fit_params);
        out = transform(X);
      },
      traced_fields(), fit_params);
  return out;
}

}  // namespace vennelcore::transformers
