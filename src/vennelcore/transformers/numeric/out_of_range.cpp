/*
 * Learns the maximum of each configured numeric column and replaces missing entries with that
 * maximum plus an offset. fit stores one ColumnMax per input column, and transform and
 * write_to_vexo both derive their fill from it through fill_value, pairing columns and maxima by
 * position. Integers stay integers throughout unless the sum overflows, so the helpers treat real
 * and integer fills separately.
 */
#include "vennelcore/transformers/numeric/out_of_range.h"

#include <cmath>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/ops/const_ops.h"

namespace vennelcore::transformers {
namespace {

// The type is checked before the row count, so an empty text column raises TypeError, not
// ValueError. A column with rows but no value returns the default ColumnMax, integer 0, even when
// its type is float.
ColumnMax column_max(const std::string& name, const framekit::Column& col) {
  if (!framekit::is_numeric(col.stype())) {
    throw TypeError(pyformat(kColumnNotNumeric, std::string(OutOfRangeImputer::kClassName), name,
                             std::string(framekit::stype_name(col.stype()))));
  }
  if (col.nrows() == 0) throw ValueError(std::string(kNanmaxEmpty));
  const framekit::Scalar m = col.max();
  if (m.is_na()) return {};
  if (framekit::is_float(col.stype())) return {.integer = false, .i = 0, .d = m.as_double()};
  return {.integer = true, .i = m.as_int(), .d = 0};
}

framekit::Column filled(const framekit::Column& col, const core::Value& fill) {
  // Nothing to fill: the column keeps its type, even if the fill value would not fit it.
  if (col.count_na() == 0) return col;
  // A float column is filled as float64 and cast back to its own type. An integer column gets here
  // with a real fill, which happens when max + 100 overflowed int64, and comes out as float64.
  if (fill.is_double() || framekit::is_float(col.stype())) {
    const framekit::SType to = framekit::is_float(col.stype()) ? col.stype() : framekit::SType::float64;
    const framekit::Column f = col.cast(framekit::SType::float64);
    std::vector<double> v(f.span<double>().begin(), f.span<double>().end());
    const double r = fill.is_double() ? fill.as_double() : static_cast<double>(fill.as_int());
    for (double& x : v)
      if (std::isnan(x)) x = r;
    return framekit::Column::from_vector(v).cast(to);
  }
  // Integers are copied as int64 and not through double, which would round values beyond 2^53.
  std::vector<std::int64_t> v(col.nrows());
  for (size_t i = 0; i < v.size(); ++i) v[i] = col.is_na(i) ? fill.as_int() : col.get(i).as_int();
  const framekit::Column wide = framekit::Column::from_vector(v);
  // The column's own width when the fill value fits it, else int64.
  try {
    // The cast is expected to throw when a value does not fit. With a training maximum of 100 in
    // an 8-bit column, the fill 200 exceeds 127 and the int64 column is returned instead. Bool
    // goes straight to int64, since a fill such as 101 is no bool.
    return wide.cast(col.stype() == framekit::SType::bool8 ? framekit::SType::int64 : col.stype());
  } catch (const std::exception&) {
    return wide;
  }
}

}  // namespace

core::Value ColumnMax::fill_value() const {
  // An infinite maximum stays infinite after the addition, so missing entries then become that
  // infinity.
  if (!integer) return core::Value(d + static_cast<double>(OutOfRangeImputer::kOffset));
  std::int64_t out = 0;
  // The builtin reports overflow instead of wrapping: a maximum of 7 gives integer 107, while one
  // within 99 of the int64 limit is added as double.
  if (__builtin_add_overflow(i, OutOfRangeImputer::kOffset, &out)) {
    return core::Value(static_cast<double>(i) + static_cast<double>(OutOfRangeImputer::kOffset));
  }
  return core::Value(out);
}

OutOfRangeImputer::OutOfRangeImputer(std::vector<std::string> num_cols, bool copy) : copy_(copy) {
  input_feature_names_ = std::move(num_cols);
}

std::shared_ptr<Transformer> OutOfRangeImputer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  return std::make_shared<OutOfRangeImputer>(list_of_strings(at("num_cols"), "num_cols"),
                                             at("copy").truthy());
}

const TransformerClassInfo& OutOfRangeImputer::class_info() const {
  return transformer_class(kClassName);
}

OutOfRangeImputer& OutOfRangeImputer::fit(const framekit::Frame& X, const Target& /*y*/,
                                          const FitParams& /*fit_params*/) {
  // The state is reset first and the new maxima are gathered in a local vector, so an exception
  // below leaves the object unfitted and transform refuses to run.
  maxes_.clear();
  fitted_ = false;
  const framekit::Frame sel = X.select(*input_feature_names_);
  std::vector<ColumnMax> maxes;
  for (size_t j = 0; j < sel.ncols(); ++j) maxes.push_back(column_max(sel.names()[j], sel.column(j)));
  maxes_ = std::move(maxes);
  fitted_ = true;
  return *this;
}

framekit::Frame OutOfRangeImputer::transform(const framekit::Frame& X, const Target& /*y*/,
                                             const FitParams& /*fit_params*/) {
  if (!fitted_) throw ValueError(pyformat(kNotFittedYet, std::string(kClassName)));
  // Columns are copied on write: the caller's frame is never changed.
  framekit::Frame out = X.select(*input_feature_names_);
  for (size_t j = 0; j < out.ncols(); ++j) {
    const std::string name = out.names()[j];
    // Position j matches the fitted maximum because fit and transform select the same name list in
    // the same order.
    out.set_column(name, filled(out.column(j), maxes_.at(j).fill_value()));
  }
  return out;
}

vexo::VexoFrame OutOfRangeImputer::write_to_vexo(vexo::VexoWriter& vexo,
                                                 const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw ValueError(pyformat(kNotFittedYet, std::string(kClassName)));
  vexo::VexoFrame out;
  // Each column has its own fill value, so each gets its own operation, and cbind keeps the
  // outputs in input order.
  for (size_t j = 0; j < input_feature_names_->size(); ++j) {
    const vexo::VexoFrame in = iframe.select((*input_feature_names_)[j]);
    const vexo::VexoFrame filled = in.duplicate();
    // The number transform fills with, as it is: a column without a value
    // at fit gives the integer 100, which the fill refuses on a real column.
    vexo += vexo::make<vexo::VqT_FillNa>(in, filled, {{core::Value("repl"), maxes_.at(j).fill_value()}});
    out.cbind(filled);
  }
  return out;
}

}  // namespace vennelcore::transformers
