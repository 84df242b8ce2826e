#pragma once
// Small transformers that other transformers use as steps of their inner
// pipelines: toVector flattens a frame, DenseTransformer densifies a sparse
// matrix, NanReplace fills missing values, ExpandTransformer pads a matrix
// with zero columns. None of them learns anything:
// fit returns the transformer, and fit_transform is fit then transform of
// the data alone.
#include <cstdint>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// A compressed-row sparse matrix of doubles, as the text vectorisers give it.
struct SparseMatrix {
  size_t rows = 0;
  size_t cols = 0;
  std::vector<int64_t> indptr;   // rows + 1 offsets into indices and values
  std::vector<int64_t> indices;  // column of each stored value
  std::vector<double> values;
};

class toVector : public Transformer {
 public:
  static constexpr std::string_view kClassName = "toVector";
  const TransformerClassInfo& class_info() const override;
  toVector& fit(const framekit::Frame& X, const Target& y = std::nullopt, const FitParams& fit_params = {});
  // The frame's values row after row as one flat vector (text for text
  // columns, missing text absent; numbers as float64 otherwise).
  framekit::NdArray transform(const framekit::Frame& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) const;
  framekit::NdArray fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                  const FitParams& fit_params = {});
  // {"_vexo": True}; `deep` is ignored.
  core::ValueMap get_params(bool deep = true) const;
  // The scoring pipeline's frames are flat already: `iframe` itself, nothing written.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<Transformer>(this));
  }
};

class DenseTransformer : public Transformer {
 public:
  static constexpr std::string_view kClassName = "DenseTransformer";
  const TransformerClassInfo& class_info() const override;
  DenseTransformer& fit(const SparseMatrix& X, const Target& y = std::nullopt,
                        const FitParams& fit_params = {});
  // rows x cols float64, zero where nothing is stored. ValueError for a
  // matrix whose offsets or columns are out of range.
  framekit::NdArray transform(const SparseMatrix& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) const;
  framekit::NdArray fit_transform(const SparseMatrix& X, const Target& y = std::nullopt,
                                  const FitParams& fit_params = {});
  // The scoring pipeline's frames are dense already: `iframe` itself, nothing written.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<Transformer>(this));
  }
};

class NanReplace : public Transformer {
 public:
  static constexpr std::string_view kClassName = "NanReplace";
  explicit NanReplace(framekit::Scalar nan_replacement = framekit::Scalar(std::string()), bool copy = true);
  const TransformerClassInfo& class_info() const override;

  NanReplace& fit(const framekit::Frame& X, const Target& y = std::nullopt, const FitParams& fit_params = {});
  // Missing values replaced by nan_replacement in every column whose type
  // holds it (text in text columns, numbers in numeric ones). With `copy`
  // the result is a new frame and X keeps its missing values; without it X
  // itself is filled and returned.
  framekit::Frame transform(framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) const;
  framekit::Frame fit_transform(framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {});
  // {"copy": ..., "nan_replacement": ...}; `deep` is ignored.
  core::ValueMap get_params(bool deep = true) const;
  // One FillNa per column of `iframe`, in order, with nan_replacement: a new
  // frame of the filled columns. The fill operation refuses a replacement
  // of another kind than its column (the default empty text fits text only).
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const framekit::Scalar& nan_replacement() const { return nan_replacement_; }
  bool copy() const { return copy_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/);

 private:
  bool copy_ = true;
  framekit::Scalar nan_replacement_;
};

// Pads a matrix with columns of zeros on its right up to `min_dims` columns.
class ExpandTransformer : public Transformer {
 public:
  static constexpr std::string_view kClassName = "ExpandTransformer";
  ExpandTransformer() = default;
  // AssertionError "ExpandTransformer: min_dims values should be > 0, got N"
  // for a value not above 0.
  explicit ExpandTransformer(std::optional<int64_t> min_dims);
  const TransformerClassInfo& class_info() const override;

  ExpandTransformer& fit(const framekit::NdArray& X, const Target& y = std::nullopt,
                         const FitParams& fit_params = {});
  // X itself when min_dims is none or X has enough columns; otherwise X and
  // the zero block side by side, in the common type of X's and float64.
  // ValueError for an X that is not two-dimensional.
  framekit::NdArray transform(const framekit::NdArray& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) const;
  framekit::NdArray fit_transform(const framekit::NdArray& X, const Target& y = std::nullopt,
                                  const FitParams& fit_params = {});
  // `iframe` itself when min_dims is none or met; otherwise its columns cast
  // to the widest of float64 and their types, then zero columns named by the
  // smallest numbers ("0", "1", ...) that no input column is named.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;
  const std::optional<int64_t>& min_dims() const { return min_dims_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<Transformer>(this), min_dims_);
  }

 private:
  std::optional<int64_t> min_dims_;
};

// Scalars in object files: kind, then the value.
void save_scalar(cereal::PortableBinaryOutputArchive& ar, const framekit::Scalar& s);
framekit::Scalar load_scalar(cereal::PortableBinaryInputArchive& ar);

template <class A>
void NanReplace::serialize(A& ar, std::uint32_t /*version*/) {
  ar(cereal::base_class<Transformer>(this), copy_);
  if constexpr (A::is_saving::value) {
    save_scalar(ar, nan_replacement_);
  } else {
    nan_replacement_ = load_scalar(ar);
  }
}

}  // namespace vennelcore::transformers
