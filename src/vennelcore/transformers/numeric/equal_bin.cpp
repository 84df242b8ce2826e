#include "vennelcore/transformers/numeric/equal_bin.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "framekit/base/buffer.h"
#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/column_tasks.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {
namespace {

// Column j of a frame as a float64 column (NA as NaN); TypeError naming the
// column when it holds no numbers.
framekit::Column float_column(const framekit::Frame& X, size_t j) {
  const framekit::Column& c = X.column(static_cast<int64_t>(j));
  if (!framekit::is_numeric(c.stype()) && c.stype() != framekit::SType::bool8)
    throw TypeError(
        pyformat(kBinColumnNotNumeric, X.names()[j], std::string(framekit::stype_name(c.stype()))));
  return c.cast(framekit::SType::float64);
}

// Column j of a frame as doubles.
std::vector<double> frame_column(const framekit::Frame& X, size_t j) {
  const framekit::Column d = float_column(X, j);
  const std::span<const double> v = d.span<double>();
  return {v.begin(), v.end()};
}

// The codes of x against its cut points as T, code_na where missing or out
// of range, written to codes[0..x.size()). The values are read as doubles
// (a float32 value as the float64 cast gives it).
template <class T, class In>
void bin_codes_to(std::span<const In> x, const std::vector<double>& cut, T code_na, T* codes) {
  std::fill(codes, codes + x.size(), code_na);
  if (cut.size() < 2 || std::isnan(cut.front())) return;
  // The lowest edge is moved just below itself, so its own value falls in
  // the first interval; the cut points are read in place, not copied.
  const double lowest = std::nextafter(cut.front(), -std::numeric_limits<double>::infinity());
  for (size_t i = 0; i < x.size(); ++i) {
    const double v = static_cast<double>(x[i]);
    if (std::isnan(v) || v <= lowest || v > cut.back()) continue;
    // The first edge at or above the value closes its interval (the lowest
    // lies below the value).
    const auto hi = std::lower_bound(cut.begin() + 1, cut.end(), v);
    codes[i] = static_cast<T>(hi - cut.begin() - 1);
  }
}

template <class T>
std::vector<T> bin_codes(std::span<const double> x, const std::vector<double>& cut, T code_na) {
  std::vector<T> codes(x.size(), code_na);
  bin_codes_to<T, double>(x, cut, code_na, codes.data());
  return codes;
}

// The codes as a column of T (float64 or int64), written in place.
template <class T, class In>
framekit::Column bin_column(std::span<const In> x, const std::vector<double>& cut, T code_na) {
  auto buf = framekit::Buffer::allocate(x.size() * sizeof(T));
  bin_codes_to<T, In>(x, cut, code_na, buf->template mutable_as<T>());
  return framekit::Column(std::is_same_v<T, double> ? framekit::SType::float64 : framekit::SType::int64,
                          x.size(), std::move(buf));
}

void check_numeric(const framekit::NdArray& X) {
  if (X.dtype() == framekit::DType::str)
    throw TypeError(pyformat(kBinColumnNotNumeric, 0, std::string(X.dtype_name())));
}

std::vector<double> array_column(const framekit::NdArray& X, size_t j) {
  if (X.ndim() == 1) return X.to_doubles();
  return X.column(j).to_doubles();
}

size_t array_cols(const framekit::NdArray& X) {
  return X.ndim() == 1 ? 1 : X.cols();
}

}  // namespace

namespace {

// Puts the order statistics at the ascending positions pos[plo..phi) of v
// in place (v[lo..hi) holds them), as a full sort would: O(n log positions).
void select_positions(std::vector<double>& v, size_t lo, size_t hi, const std::vector<size_t>& pos,
                      size_t plo, size_t phi) {
  if (plo >= phi || lo >= hi) return;
  const size_t mid = plo + (phi - plo) / 2;
  const size_t at = pos[mid];
  std::nth_element(v.begin() + static_cast<std::ptrdiff_t>(lo), v.begin() + static_cast<std::ptrdiff_t>(at),
                   v.begin() + static_cast<std::ptrdiff_t>(hi));
  select_positions(v, lo, at, pos, plo, mid);
  select_positions(v, at + 1, hi, pos, mid + 1, phi);
}

}  // namespace

std::vector<double> EqualBinTransformerEx::fit_column(std::span<const double> x) const {
  // Only the order statistics the quantiles read are placed; the edges and
  // their interpolation are pandas' (checked against qcut_edges in tests).
  std::vector<double> v;
  v.reserve(x.size());
  for (const double d : x)
    if (!std::isnan(d)) v.push_back(d);
  if (v.empty() || bins_ < 1) return framekit::pandas::qcut_edges(v, bins_, /*drop_duplicates=*/true);
  const double step = 1.0 / bins_;
  std::vector<size_t> pos;
  for (int j = 0; j <= bins_; ++j) {
    const double at = j == bins_ ? 1.0 : j * step;
    const auto k = static_cast<size_t>(at * static_cast<double>(v.size() - 1));
    pos.push_back(std::min(k, v.size() - 1));
    if (k + 1 < v.size()) pos.push_back(k + 1);
  }
  std::sort(pos.begin(), pos.end());
  pos.erase(std::unique(pos.begin(), pos.end()), pos.end());
  select_positions(v, 0, v.size(), pos, 0, pos.size());
  // Linear quantiles as NumPy interpolates them: from the nearer neighbour.
  std::vector<double> edges;
  for (int j = 0; j <= bins_; ++j) {
    const double at = j == bins_ ? 1.0 : j * step;
    const double idx = at * static_cast<double>(v.size() - 1);
    const double frac = idx - std::floor(idx);
    const auto k = static_cast<size_t>(idx);
    if (frac == 0 || k + 1 >= v.size()) {
      edges.push_back(v[std::min(k, v.size() - 1)]);
    } else if (std::isinf(v[k]) || std::isinf(v[k + 1])) {
      // Between an infinity and anything the line is that infinity (inf - inf
      // would make the edge NaN).
      edges.push_back(std::isinf(v[k]) ? v[k] : v[k + 1]);
    } else {
      const double diff = v[k + 1] - v[k];
      edges.push_back(frac >= 0.5 ? v[k + 1] - diff * (1 - frac) : v[k] + diff * frac);
    }
  }
  // Repeated edges dropped, keeping the first of each; two edges always stay.
  if (edges.size() == 2) return edges;
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

std::vector<double> EqualBinTransformerEx::transform_column(std::span<const double> x,
                                                            const std::vector<double>& cut) const {
  return bin_codes<double>(x, cut, nan_value());
}

framekit::Frame infinities_missing(const framekit::Frame& X) {
  const auto finite_or_nan = [](auto values) {
    return std::none_of(values.begin(), values.end(), [](auto d) { return std::isinf(d); });
  };
  const auto unchanged = [&](const framekit::Column& c) {
    if (c.stype() == framekit::SType::float64) return finite_or_nan(c.span<double>());
    if (c.stype() == framekit::SType::float32) return finite_or_nan(c.span<float>());
    return true;
  };
  // No infinity anywhere (a scored row's usual case): the frame of the same
  // columns and names is X itself, when it has columns and no key (the new
  // frame would have neither a key nor, without columns, rows).
  if (X.ncols() > 0 && X.key().empty() && std::all_of(X.columns().begin(), X.columns().end(), unchanged))
    return X;
  std::vector<framekit::Column> cols;
  cols.reserve(X.ncols());
  for (const framekit::Column& c : X.columns()) {
    // A column without infinities is kept as it is (a scored row's usual case).
    if ((c.stype() == framekit::SType::float64 && finite_or_nan(c.span<double>())) ||
        (c.stype() == framekit::SType::float32 && finite_or_nan(c.span<float>()))) {
      cols.push_back(c);
    } else if (c.stype() == framekit::SType::float64) {
      std::vector<double> v(c.span<double>().begin(), c.span<double>().end());
      for (double& d : v)
        if (std::isinf(d)) d = std::numeric_limits<double>::quiet_NaN();
      cols.push_back(framekit::Column::from_vector(v));
    } else if (c.stype() == framekit::SType::float32) {
      std::vector<float> v(c.span<float>().begin(), c.span<float>().end());
      for (float& d : v)
        if (std::isinf(d)) d = std::numeric_limits<float>::quiet_NaN();
      cols.push_back(framekit::Column::from_vector(v));
    } else {
      cols.push_back(c);
    }
  }
  return framekit::Frame(std::move(cols), X.names());
}

void EqualBinTransformerEx::store(std::vector<std::vector<double>> cuts) {
  for (std::vector<double>& c : cuts) std::sort(c.begin(), c.end());
  cutpoints_ = std::move(cuts);
}

void EqualBinTransformerEx::fit(const framekit::Frame& X) {
  cutpoints_.clear();
  store(run_column_tasks<std::vector<double>>(X.ncols(), n_jobs_,
                                              [&](size_t j) { return fit_column(frame_column(X, j)); }));
}

void EqualBinTransformerEx::fit(const framekit::NdArray& X) {
  cutpoints_.clear();
  check_pool_size(n_jobs_);
  check_numeric(X);
  store(run_column_tasks<std::vector<double>>(array_cols(X), n_jobs_,
                                              [&](size_t j) { return fit_column(array_column(X, j)); }));
}

framekit::Frame EqualBinTransformerEx::transform(const framekit::Frame& X) const {
  // The pool opens before the cut points are looked up column by column.
  check_pool_size(n_jobs_);
  // No column, no task: the frame comes back as it is, rows kept.
  if (X.ncols() == 0) return X;
  std::vector<const std::vector<double>*> edges;
  for (size_t j = 0; j < X.ncols(); ++j) {
    if (j >= cutpoints_.size()) throw KeyError(std::to_string(j));
    edges.push_back(&cutpoints_[j]);
  }
  std::vector<framekit::Column> out = run_column_tasks<framekit::Column>(X.ncols(), n_jobs_, [&](size_t j) {
    // The codes are read from the column in place (float32 and float64 as
    // they are, others cast to float64) and written in their own type:
    // integer codes are the float codes converted.
    const framekit::Column& in = X.column(static_cast<int64_t>(j));
    const auto codes = [&](auto values) {
      if (nan_is_float_) return bin_column<double>(values, *edges[j], nan_value());
      return bin_column<int64_t>(values, *edges[j], static_cast<int64_t>(nan_value()));
    };
    if (in.stype() == framekit::SType::float32) return codes(in.span<float>());
    const framekit::Column x = float_column(X, j);
    return codes(x.span<double>());
  });
  return framekit::Frame(std::move(out), X.names());
}

framekit::NdArray EqualBinTransformerEx::transform(const framekit::NdArray& X) const {
  check_pool_size(n_jobs_);
  const size_t ncols = array_cols(X);
  // No column, no task: the array comes back in its own shape.
  if (ncols == 0) return X;
  check_numeric(X);
  std::vector<const std::vector<double>*> edges;
  for (size_t j = 0; j < ncols; ++j) {
    if (j >= cutpoints_.size()) throw KeyError(std::to_string(j));
    edges.push_back(&cutpoints_[j]);
  }
  const std::vector<std::vector<double>> codes = run_column_tasks<std::vector<double>>(
      ncols, n_jobs_, [&](size_t j) { return transform_column(array_column(X, j), *edges[j]); });
  // Assignment into an array of X's element type, as the codes would be
  // written back into X.
  const size_t nrows = X.ndim() == 1 ? X.size() : X.rows();
  std::vector<double> flat(nrows * ncols);
  for (size_t j = 0; j < ncols; ++j)
    for (size_t i = 0; i < nrows; ++i) flat[i * ncols + j] = codes[j][i];
  framekit::NdArray out = X.ndim() == 1 ? framekit::NdArray::from_vector(flat)
                                        : framekit::NdArray::from_vector(flat, nrows, ncols);
  return X.dtype() == framekit::DType::float64 ? out : out.astype(X.dtype());
}

}  // namespace vennelcore::transformers
