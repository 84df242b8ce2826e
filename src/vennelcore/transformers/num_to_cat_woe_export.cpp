// The scoring-pipeline form of the binned-numeric weight-of-evidence encoder:
// each column's bins as one IntervalMap, then the coder's own export on the
// binned columns.
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/num_to_cat_woe.h"
#include "vennelcore/vexo/cast_op.h"
#include "vennelcore/vexo/table_model_ops.h"

namespace vennelcore::transformers {
namespace {

struct Intervals {
  core::Value::List breakpoints;
  core::Value::List values;  // one row per interval, then above all, then missing
};

core::Value code(double c, bool integer) {
  return integer ? core::Value(static_cast<std::int64_t>(c)) : core::Value(c);
}

// (e0, e1] is bin 0, ..., (e_{m-1}, e_m] bin m - 1; at or below e0, above
// e_m and missing take the missing code.
Intervals equal_intervals(const std::vector<double>& cut, double na_code, bool integer) {
  Intervals iv;
  std::vector<double> edges = cut;
  if (edges.size() < 2 || std::isnan(edges.front())) {
    iv.values = {core::Value::list({code(na_code, integer)}), core::Value::list({code(na_code, integer)})};
    return iv;
  }
  edges.front() = std::nextafter(edges.front(), -std::numeric_limits<double>::infinity());
  for (const double e : edges) iv.breakpoints.push_back(core::Value(e));
  iv.values.push_back(core::Value::list({code(na_code, integer)}));
  for (size_t i = 1; i < edges.size(); ++i) iv.values.push_back(core::Value::list({code(double(i - 1), integer)}));
  iv.values.push_back(core::Value::list({code(na_code, integer)}));
  iv.values.push_back(core::Value::list({code(na_code, integer)}));
  return iv;
}

// A value's bucket is the number of cut points strictly below it; a missing
// value takes the bucket of the fitted fill.
Intervals monotonic_intervals(const MiniMonotonicityBinTransformer& b) {
  Intervals iv;
  const std::vector<double>& cuts = b.fitted_bins();
  for (const double c : cuts) iv.breakpoints.push_back(core::Value(c));
  for (size_t i = 0; i <= cuts.size(); ++i) iv.values.push_back(core::Value::list({core::Value(double(i))}));
  const double fill = b.nan_replace();
  iv.values.push_back(core::Value::list({core::Value(b.transform(std::span<const double>(&fill, 1)).front() * 1.0)}));
  return iv;
}

}  // namespace

vexo::VexoFrame NumToCatWoETransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw AttributeError(std::string(kNumToCatWoENotFitted));
  const std::vector<std::string>& cols = *input_feature_names_;
  const vexo::VexoFrame in = iframe.select(cols);
  vexo::VexoFrame binned_x;
  for (size_t j = 0; j < cols.size(); ++j) {
    // The bins compare in float64, as the binners do: a float32 column
    // compared in its own type would read the lowered first edge as the
    // training minimum itself, and that minimum as out of range.
    vexo::VexoColumn x = in.get_column(j);
    if (x.type() != vexo::VexoType::FLOAT64) {
      vexo::VexoColumn real(cols[j], "float64");
      vexo += vexo::make<vexo::VqT_AsType>(vexo::VexoFrame{x}, vexo::VexoFrame{real}, {{"type", "float64"}});
      x = real;
    }
    const bool integer = equal_ && equal_->integer_codes();
    const Intervals iv = equal_ ? equal_intervals(equal_->cutpoints().at(j), equal_->nan_value(), integer)
                                : monotonic_intervals(monotonic_->binners().at(static_cast<int64_t>(j)));
    vexo::VexoColumn out(cols[j], integer ? "int64" : "float64");
    vexo += vexo::make<vexo::VqT_IntervalMap>(
        vexo::VexoFrame{x}, vexo::VexoFrame{out},
        {{"breakpoints", core::Value::list(iv.breakpoints)}, {"values", core::Value::list(iv.values)}});
    binned_x += out;
  }
  vexo::VexoFrame transformed_x = coder_.write_to_vexo(vexo, binned_x);
  transformed_x.set_names(convert_feature_names(transformed_x.names()));
  transformed_x.drop(dropped_names());
  return transformed_x;
}

}  // namespace vennelcore::transformers
