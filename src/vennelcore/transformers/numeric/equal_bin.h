#pragma once
// Equally populated bins of numeric columns: per column the linear
// quantiles of its present values at 0, 1/bins, ..., 1 (repeated cut points
// merged, as pandas' qcut with duplicates dropped), and per value the number
// of the interval (lo, hi] that holds it, the lowest cut point lowered by one
// step so that the training minimum is in bin 0. Missing values and values
// outside the training range get `nan_value`.
//
// Columns are addressed by position. Each column is one task, run on a pool
// of `n_jobs` threads that lives for one call; results are stored only after
// every column has succeeded. The caller's data is never written: `copy` is
// kept for the callers that pass it, and the codes always come back new.
#include <cstdint>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

// The code of missing and out-of-range values. Its kind decides the codes'
// type: an integer gives int64 codes, a floating value float64 codes.
struct NanCode {
  double value = -1;
  bool integer = true;
  NanCode(int v) : value(v), integer(true) {}                           // NOLINT(google-explicit-constructor)
  NanCode(int64_t v) : value(static_cast<double>(v)), integer(true) {}  // NOLINT
  NanCode(double v) : value(v), integer(false) {}                       // NOLINT
};

class EqualBinTransformerEx {
 public:
  explicit EqualBinTransformerEx(int bins = 10, NanCode nan_value = -1, bool copy = true, int n_jobs = 1)
      : bins_(bins),
        nan_value_(static_cast<int64_t>(nan_value.value)),
        nan_float_(nan_value.value),
        nan_is_float_(!nan_value.integer),
        copy_(copy),
        n_jobs_(n_jobs) {}

  // Cut points per column of X, in column order. A column that is not
  // numeric fails naming its position, and a failed fit leaves no cut points.
  void fit(const framekit::Frame& X);
  // A flat array is one column; a matrix gives one column per array column.
  void fit(const framekit::NdArray& X);

  // One bin-number column per column of X, under X's names. KeyError when X
  // has more columns than the fit saw.
  framekit::Frame transform(const framekit::Frame& X) const;
  // The codes in X's shape and element type (a flat input gives a flat
  // result; a float32 matrix holds float32 codes).
  framekit::NdArray transform(const framekit::NdArray& X) const;

  framekit::Frame fit_transform(const framekit::Frame& X) {
    fit(X);
    return transform(X);
  }
  framekit::NdArray fit_transform(const framekit::NdArray& X) {
    fit(X);
    return transform(X);
  }

  // The ascending cut points of one column: pandas' qcut edges with
  // duplicates dropped (a constant column has one, an all-missing one the
  // single edge NaN).
  std::vector<double> fit_column(std::span<const double> x) const;
  // The codes of one column against its cut points, nan_value where missing
  // or out of range.
  std::vector<double> transform_column(std::span<const double> x, const std::vector<double>& edges) const;

  // The codes of the column fitted at position `col` in the scoring
  // pipeline: `iframe`'s one column as float64, then one IntervalMap over the
  // cut points (the lowest lowered by one step) into the float64 column
  // "col". Codes come as floats, nan_value where missing or out of range.
  vexo::VexoFrame write_to_vqt_imap(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe, std::size_t col) const;
  // Every fitted column, in position order: the codes of `iframe`'s column
  // at that position, named "x<position>".
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;

  int bins() const { return bins_; }
  bool copy() const { return copy_; }
  int n_jobs() const { return n_jobs_; }
  double nan_value() const { return nan_is_float_ ? nan_float_ : static_cast<double>(nan_value_); }
  bool integer_codes() const { return !nan_is_float_; }
  const std::vector<std::vector<double>>& cutpoints() const { return cutpoints_; }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    ar(bins_, nan_value_, cutpoints_);
    if (version >= 2) ar(nan_float_, nan_is_float_, copy_, n_jobs_);
  }

 private:
  void store(std::vector<std::vector<double>> cuts);

  int bins_ = 10;
  int64_t nan_value_ = -1;
  double nan_float_ = -1;
  bool nan_is_float_ = false;
  bool copy_ = true;
  int n_jobs_ = 1;
  std::vector<std::vector<double>> cutpoints_;
};

// X with every infinity missing, so that binning puts it with the missing
// values (nan_value), as the exported interval map does.
framekit::Frame infinities_missing(const framekit::Frame& X);

}  // namespace vennelcore::transformers
