/*
 * Finds cut points that make a column's bucket means move in step with the target means, then
 * replaces values by bucket numbers. The single-column class does the search in fit and keeps the
 * cuts and the fill for missing values. Its transform uses the same bucket_of as the search, so a
 * value falls in the bucket it was counted in. The multi-column class runs one such binner per
 * column position and gathers their codes into one row-major array.
 */
#include "vennelcore/transformers/numeric/monotonic_bin.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/stats/spearman.h"
#include "vennelcore/transformers/base/trace.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NumPy's NaN-ignoring median; NaN when nothing is present.
double nan_median(std::span<const double> x) {
  // NaN values are left out before the sort, since they have no place in its ordering. An even
  // count averages the middle two: 4, 1, NaN, 3, 2 gives 2.5.
  std::vector<double> v;
  for (double d : x)
    if (!std::isnan(d)) v.push_back(d);
  if (v.empty()) return kNaN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Needs ascending cuts. With cuts 2 and 5, the value 2 goes to bucket 0, 3 and 5 go to bucket 1,
// and 9 goes to bucket 2.
size_t bucket_of(const std::vector<double>& cuts, double v) {
  return static_cast<size_t>(std::lower_bound(cuts.begin(), cuts.end(), v) - cuts.begin());
}

// The sign is dropped, so a falling relation counts like a rising one: -0.9995 passes, 0.998 does
// not. NaN never passes, which keeps the search going.
bool close_to_one(double r) {
  return !std::isnan(r) && std::abs(std::abs(r) - 1.0) <= 0.001 * 1.0 + 1e-8;
}

}  // namespace

MiniMonotonicityBinTransformer::MiniMonotonicityBinTransformer(int bins, bool need_it_as_string, bool copy)
    : bins_(bins), need_it_as_string_(need_it_as_string), copy_(copy) {
  if (bins < 2) throw Exception(std::string(kMonoBinsBelowTwo));
}

const std::vector<double>& MiniMonotonicityBinTransformer::fitted_bins() const {
  if (!fitted_bins_)
    throw AttributeError(
        fmt::format(fmt::runtime(kNoAttribute), "MiniMonotonicityBinTransformer", "fitted_bins"));
  return *fitted_bins_;
}

double MiniMonotonicityBinTransformer::nan_replace() const {
  if (!nan_replace_)
    throw AttributeError(
        fmt::format(fmt::runtime(kNoAttribute), "MiniMonotonicityBinTransformer", "nan_replace"));
  return *nan_replace_;
}

std::vector<int64_t> MiniMonotonicityBinTransformer::fit_transform(std::span<const double> x,
                                                                   std::span<const double> y) {
  std::vector<int64_t> out;
  // The receiver as the trace shows it: its attributes at the call.
  TracedFields fields{{"bins", core::Value(static_cast<int64_t>(bins_))},
                      {"copy", core::Value(copy_)},
                      {"fitted_bins", fitted_bins_ ? core::Value::list(core::Value::List(
                                                         fitted_bins_->begin(), fitted_bins_->end()))
                                                   : core::Value()},
                      {"need_it_as_string", core::Value(need_it_as_string_)}};
  // Listed only once a fit has set it, whereas fitted_bins is listed as null before that.
  if (nan_replace_) fields.emplace_back("nan_replace", core::Value(*nan_replace_));
  tracetrans(
      "MiniMonotonicityBinTransformer", "fit_transform",
      [&] {
        fit(x, y);
        out = transform(x);
      },
      fields);
  return out;
}

MiniMonotonicityBinTransformer& MiniMonotonicityBinTransformer::fit(std::span<const double> x,
                                                                    std::span<const double> y) {
  const double median = nan_median(x);
  nan_replace_ = std::isnan(median) ? 0.0 : median;
  std::vector<double> filled(x.begin(), x.end());
  for (double& v : filled)
    if (std::isnan(v)) v = *nan_replace_;
  // NumPy's mean (pairwise summation): for a constant column this is the
  // one cut point, and a naive sum can land it below the constant itself.
  const double mean = filled.empty() ? kNaN : framekit::mean(framekit::NdArray::from_vector(filled));
  // This single cut is the final answer for a constant column: with all values 5, a 5 gets bucket
  // 0 and a later 6 gets bucket 1. For other columns the search below replaces it.
  fitted_bins_ = std::vector<double>{mean};
  if (filled.empty()) throw IndexError(std::string(kFirstOfEmpty));
  // A constant column returns here, before the target's length is checked.
  if (std::all_of(filled.begin(), filled.end(), [&](double v) { return v == filled.front(); })) return *this;
  if (y.size() != filled.size())
    throw ValueError(
        pyformat(kMonoTargetLength, static_cast<int64_t>(y.size()), static_cast<int64_t>(filled.size())));

  // Sorted once for the percentiles; filled keeps the row order because its entries are paired
  // with y by index.
  std::vector<double> sorted = filled;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> cuts;
  // Zero is not close to one, so at least one pass runs and cuts gets filled.
  double r = 0;
  for (int n = bins_; !close_to_one(r);) {
    cuts.clear();
    // For n = 4 these are the percentiles 0, 25, 50 and 75; the first is the column's minimum and
    // the maximum is not asked for.
    for (int k = 0; k < n; ++k) cuts.push_back(framekit::sorted_percentile(sorted, 100.0 * k / n));
    std::sort(cuts.begin(), cuts.end());
    // Tied values give repeated cuts, which would only add empty buckets. The minimum then goes as
    // well, unless it is the only cut, so the list is never empty: 1, 1, 3, 4 ends as 3, 4.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    if (cuts.size() > 1) cuts.erase(cuts.begin());
    // Bucket means of the values and of the target (missing targets skipped).
    const size_t nb = cuts.size() + 1;
    // One bucket more than there are cuts, because bucket_of returns 0 up to and including the
    // number of cuts.
    std::vector<double> sx(nb, 0), sy(nb, 0);
    std::vector<size_t> cx(nb, 0), cy(nb, 0);
    for (size_t i = 0; i < filled.size(); ++i) {
      const size_t b = bucket_of(cuts, filled[i]);
      sx[b] += filled[i];
      ++cx[b];
      // A row without a target still counts towards its bucket's mean value.
      if (!std::isnan(y[i])) {
        sy[b] += y[i];
        ++cy[b];
      }
    }
    std::vector<double> mx, my;
    for (size_t b = 0; b < nb; ++b) {
      // Skipping empty buckets avoids dividing zero by zero and keeps mx and my paired.
      if (cx[b] == 0) continue;
      mx.push_back(sx[b] / static_cast<double>(cx[b]));
      my.push_back(cy[b] ? sy[b] / static_cast<double>(cy[b]) : kNaN);
    }
    // Target means 1, 3, 2 over rising value means give 0.5, so the search goes on with one group
    // fewer; 1, 2, 5 give 1 and end it.
    r = learnkit::spearman(mx, my);
    // At one group the loop ends whatever the correlation, and the cuts of that last pass are
    // kept.
    if (n > 1) {
      --n;
    } else {
      break;
    }
  }
  fitted_bins_ = std::move(cuts);
  return *this;
}

std::vector<int64_t> MiniMonotonicityBinTransformer::transform(std::span<const double> x) const {
  // Both getters throw before a fit, so even an empty x fails on an unfitted binner. Missing
  // values land in the bucket of the training median.
  const double fill = nan_replace();
  const std::vector<double>& cuts = fitted_bins();
  std::vector<int64_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    out[i] = static_cast<int64_t>(bucket_of(cuts, std::isnan(x[i]) ? fill : x[i]));
  return out;
}

std::vector<std::string> MiniMonotonicityBinTransformer::transform_labels(std::span<const double> x) const {
  std::vector<std::string> out;
  for (int64_t code : transform(x)) out.push_back(std::string(kBinLabelPrefix) + std::to_string(code));
  return out;
}

MonotonicityBinTransformer::MonotonicityBinTransformer(int bins, bool need_it_as_string,
                                                       std::optional<std::vector<int64_t>> cols, bool copy)
    : bins_(bins), need_it_as_string_(need_it_as_string), copy_(copy), cols_(std::move(cols)) {
  if (bins < 2) throw Exception(std::string(kMonoBinsBelowTwo));
}

namespace {

size_t nrows_of(const framekit::NdArray& X) {
  return X.ndim() == 1 ? X.size() : X.rows();
}
size_t ncols_of(const framekit::NdArray& X) {
  return X.ndim() == 1 ? 1 : X.cols();
}
// A flat array has only position 0. Negative positions are refused, not counted from the end.
std::vector<double> column_of(const framekit::NdArray& X, int64_t c) {
  if (c < 0 || static_cast<size_t>(c) >= ncols_of(X))
    throw IndexError(
        pyformat("index %d is out of bounds for axis 1 with size %d", c, static_cast<int64_t>(ncols_of(X))));
  return X.ndim() == 1 ? X.to_doubles() : X.column(static_cast<size_t>(c)).to_doubles();
}

}  // namespace

MonotonicityBinTransformer& MonotonicityBinTransformer::fit(const framekit::NdArray& X,
                                                            const framekit::NdArray& y) {
  if (nrows_of(X) < static_cast<size_t>(bins_)) throw Exception(std::string(kMonoRowsBelowBins));
  if (ncols_of(X) < 1) throw Exception(std::string(kMonoNoColumn));
  // The positions are fixed by the first fit. A later fit on a wider array ignores the extra
  // columns, and one on a narrower array fails in column_of.
  if (!cols_) {
    cols_.emplace();
    for (size_t c = 0; c < ncols_of(X); ++c) cols_->push_back(static_cast<int64_t>(c));
  }
  if (cols_->empty()) throw Exception(std::string(kMonoEmptyCols));
  binners_.clear();
  const std::vector<double> target = y.to_doubles();
  for (int64_t c : *cols_) {
    // The binner is stored first and fitted in place through the reference. A position listed
    // twice is fitted again and replaces its earlier binner.
    MiniMonotonicityBinTransformer& b =
        binners_.insert_or_assign(c, MiniMonotonicityBinTransformer(bins_, need_it_as_string_)).first->second;
    // A column without numbers fails in its own binner, which stays stored
    // unfitted (as any failing column's binner does).
    if (X.dtype() == framekit::DType::str)
      throw TypeError(pyformat(kBinColumnNotNumeric, c, std::string(X.dtype_name())));
    b.fit(column_of(X, c), target);
  }
  return *this;
}

framekit::NdArray MonotonicityBinTransformer::fit_transform(const framekit::NdArray& X,
                                                            const framekit::NdArray& y) {
  framekit::NdArray out;
  core::Value positions;
  // Read before the traced call, because fit fills cols_ when none were given; the trace then
  // shows null on the first fit.
  if (cols_) positions = core::Value::list(core::Value::List(cols_->begin(), cols_->end()));
  tracetrans("MonotonicityBinTransformer", "fit_transform",
             [&] {
               fit(X, y);
               out = transform(X);
             },
             {{"_input_feature_names", positions},
              {"bins", core::Value(static_cast<int64_t>(bins_))},
              {"copy", core::Value(copy_)},
              {"need_it_as_string", core::Value(need_it_as_string_)}});
  return out;
}

framekit::NdArray MonotonicityBinTransformer::transform(const framekit::NdArray& X) const {
  if (ncols_of(X) < 1) throw Exception(std::string(kMonoNoColumn));
  if (binners_.empty()) throw Exception(std::string(kMonoNotFitted));
  const size_t n = nrows_of(X);
  // Binners exist only after fit has filled cols_. Its order sets the output columns, since the
  // map is sorted by position: cols 3, 0 put column 3 first.
  const std::vector<int64_t>& cols = *cols_;
  const size_t m = cols.size();
  if (need_it_as_string_) {
    framekit::NdArray::StrVec out(n * m);
    for (size_t j = 0; j < m; ++j) {
      const std::vector<std::string> labels = binners_.at(cols[j]).transform_labels(column_of(X, cols[j]));
      // Row-major position: with m = 3, row 2 and column 1 go to index 7.
      for (size_t i = 0; i < n; ++i) out[i * m + j] = labels[i];
    }
    return framekit::NdArray::from_strings(std::move(out), n, m);
  }
  // The codes take the input's element type, as when written into it.
  std::vector<double> out(n * m);
  for (size_t j = 0; j < m; ++j) {
    const std::vector<int64_t> codes = binners_.at(cols[j]).transform(column_of(X, cols[j]));
    for (size_t i = 0; i < n; ++i) out[i * m + j] = static_cast<double>(codes[i]);
  }
  framekit::NdArray result = framekit::NdArray::from_vector(out, n, m);
  return X.dtype() == framekit::DType::float64 ? result : result.astype(X.dtype());
}

}  // namespace vennelcore::transformers
