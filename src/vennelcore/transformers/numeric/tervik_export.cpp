// The percentile buckets in the scoring pipeline: per fitted column one
// interval map over the column as float64 into its bucket indicators and its
// missing indicator, and in value mode one product per bucket with the value.
// The map gives what transform gives: a value equal to a cut point belongs
// to the bucket above it (each breakpoint is lowered by one step, since the
// map's bins are closed on the right), a missing value leaves every bucket
// missing and sets the indicator, and a column without cut points puts its
// present values in no bucket (in bucket 0 when there is one point). The outputs are in the engine's precision.
#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/transformers/numeric/tervik.h"
#include "vennelcore/utils/separators.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using core::Value;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

vexo::VexoFrame TervikTransform::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  VexoFrame out;
  for (const auto& [name, cuts] : columns_transforms_) {
    const VexoFrame x = vexo::AsType(VexoType::FLOAT64).write_to_vexo(vexo, iframe.select(name));
    const std::size_t k = cuts.size();
    const bool no_cuts = std::any_of(cuts.begin(), cuts.end(), [](double c) { return std::isnan(c); });
    // One missing cut point: every present value is in bucket 0.
    const bool all_below = no_cuts && k == 1;
    Value::List breakpoints;
    if (!no_cuts)
      for (const double c : cuts) breakpoints.emplace_back(std::nextafter(c, -std::numeric_limits<double>::infinity()));
    // One row per bin the map knows (none but "above" without cut points), then the missing row.
    Value::List values;
    const std::size_t bins = no_cuts ? 1 : k + 1;
    for (std::size_t r = 0; r < bins; ++r) {
      Value::List row;
      for (std::size_t j = 0; j <= k + 1; ++j) row.emplace_back((!no_cuts || all_below) && j == r ? 1.0 : 0.0);
      values.push_back(Value::list(std::move(row)));
    }
    Value::List missing;
    for (std::size_t j = 0; j <= k; ++j) missing.emplace_back();
    missing.emplace_back(1.0);
    values.push_back(Value::list(std::move(missing)));

    VexoFrame indicators;
    for (std::size_t j = 0; j <= k + 1; ++j)
      indicators += VexoColumn(name + utils::extra_prefix + std::to_string(j), VexoType::FLOAT64);
    vexo += vexo::make<vexo::VqT_IntervalMap>(
        x, indicators, {{"breakpoints", Value::list(std::move(breakpoints))}, {"values", Value::list(std::move(values))}});
    if (binary_) {
      out.cbind(indicators);
      continue;
    }
    for (std::size_t j = 0; j <= k; ++j) {
      VexoFrame pair{indicators.get_column(j)};
      pair.cbind(x);
      const VexoFrame product{VexoColumn(indicators.get_column(j).name(), VexoType::FLOAT64)};
      vexo += vexo::make<vexo::VqT_BinaryOp>(pair, product, {{"op", Value("multiply")}});
      out.cbind(product);
    }
    out += indicators.get_column(k + 1);
  }
  out.drop(dropped_names());
  return vexo::AsType::global_float().write_to_vexo(vexo, out);
}

}  // namespace vennelcore::transformers
