#pragma once
// Monotonic binning of numeric columns: cut points under which the mean
// target rises or falls steadily from bucket to bucket.
//
// One column (MiniMonotonicityBinTransformer): missing values take the
// median of the present ones (0 when none is present). Starting from `bins`
// equal-probability percentile groups, one group at a time is taken away
// until the Spearman correlation of the buckets' mean value against their
// mean target is +1 or -1 within 0.001, or until one group is left. A value's
// bucket is the number of cut points strictly below it, so a value on a cut
// point belongs to the lower bucket.
//
// Several columns (MonotonicityBinTransformer): one such binner per column
// position, each fitted on its column and the whole target.
//
// Neither writes into the caller's data.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

class MiniMonotonicityBinTransformer {
 public:
  // Exception "The number of bins cannot be less than 2" below 2.
  explicit MiniMonotonicityBinTransformer(int bins = 10, bool need_it_as_string = false, bool copy = true);

  // x: one column, NaN where missing; y: one target per row.
  MiniMonotonicityBinTransformer& fit(std::span<const double> x, std::span<const double> y);
  // Bucket numbers 0 to the number of cut points. AttributeError before fit.
  std::vector<int64_t> transform(std::span<const double> x) const;
  // "bin_" and the bucket number.
  std::vector<std::string> transform_labels(std::span<const double> x) const;
  // fit then transform, traced as this class's fit_transform.
  std::vector<int64_t> fit_transform(std::span<const double> x, std::span<const double> y);

  // The buckets in the scoring pipeline, from `iframe`'s one column: cast to
  // float64, missing values filled with nan_replace, one
  // IntervalMap over the cut points into the float64 column "0" (cast to
  // text with need_it_as_string). AttributeError before fit.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;

  int bins() const { return bins_; }
  bool need_it_as_string() const { return need_it_as_string_; }
  bool fitted() const { return fitted_bins_.has_value(); }
  // Ascending, pairwise distinct, never empty after fit.
  const std::vector<double>& fitted_bins() const;
  double nan_replace() const;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(bins_, need_it_as_string_, copy_, fitted_bins_, nan_replace_);
  }

 private:
  int bins_ = 10;
  bool need_it_as_string_ = false;
  bool copy_ = true;
  std::optional<std::vector<double>> fitted_bins_;
  std::optional<double> nan_replace_;
};

class MonotonicityBinTransformer {
 public:
  // `cols`: the column positions to bin; none: every column of the first fit.
  explicit MonotonicityBinTransformer(int bins = 10, bool need_it_as_string = false,
                                      std::optional<std::vector<int64_t>> cols = std::nullopt,
                                      bool copy = true);

  // X: rows by columns, or a flat array taken as one column; y: one target
  // per row, any shape that flattens to one value per row.
  MonotonicityBinTransformer& fit(const framekit::NdArray& X, const framekit::NdArray& y);
  // One column per fitted position, in `cols` order: the codes in X's
  // element type, or "bin_" labels (a text array) with need_it_as_string.
  framekit::NdArray transform(const framekit::NdArray& X) const;
  // fit then transform, traced as this class's fit_transform.
  framekit::NdArray fit_transform(const framekit::NdArray& X, const framekit::NdArray& y);

  // Each fitted position's buckets, in `cols` order, from `iframe`'s column
  // at that position, named "x<position>". AttributeError before fit.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;

  const std::optional<std::vector<int64_t>>& cols() const { return cols_; }
  const std::map<int64_t, MiniMonotonicityBinTransformer>& binners() const { return binners_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(bins_, need_it_as_string_, copy_, cols_, binners_);
  }

 private:
  int bins_ = 10;
  bool need_it_as_string_ = false;
  bool copy_ = true;
  std::optional<std::vector<int64_t>> cols_;
  std::map<int64_t, MiniMonotonicityBinTransformer> binners_;
};

}  // namespace vennelcore::transformers
