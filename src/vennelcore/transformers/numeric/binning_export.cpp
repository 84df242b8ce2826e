// The scoring-pipeline forms of the two numeric binners: one IntervalMap per
// column over its cut points, the codes as float64 columns "x<position>".
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/numeric/equal_bin.h"
#include "vennelcore/transformers/numeric/monotonic_bin.h"
#include "vennelcore/vexo/base/types.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using core::Value;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

namespace {

Value row_of(double v) {
  return Value::list({std::isnan(v) ? Value::none() : Value(v)});
}

// The columns of `iframe` at the fitted positions, each through `one`, named
// "x<position>" and bound side by side.
template <class Positions, class One>
VexoFrame per_position(const VexoFrame& iframe, const Positions& positions, One one) {
  const std::vector<std::string> names = iframe.names();
  VexoFrame out;
  for (const auto pos : positions) {
    // A fitted position the frame lacks fails as the name lookup; the
    // operations of earlier positions stay appended.
    if (pos < 0 || static_cast<std::size_t>(pos) >= names.size()) throw IndexError(std::string(kListIndex));
    VexoFrame coded = one(iframe.select(names[static_cast<std::size_t>(pos)]), pos);
    coded.set_names({fmt::format("x{}", pos)});
    out.cbind(coded);
  }
  return out;
}

}  // namespace

VexoFrame EqualBinTransformerEx::write_to_vqt_imap(vexo::VexoWriter& vexo, const VexoFrame& iframe,
                                                   std::size_t col) const {
  VZ_ASSERT(iframe.size() == 1, "");
  if (col >= cutpoints_.size()) throw KeyError(std::to_string(col));
  const std::vector<double>& edges = cutpoints_[col];
  const VexoFrame x = vexo_cast(vexo, iframe, VexoType::FLOAT64);
  Value::List breakpoints, values;
  for (const double e : edges) breakpoints.push_back(Value(e));
  // Bin k is (e_{k-1}, e_k]; the lowest edge is lowered so that the training
  // minimum falls into bin 0. At or below it, above the highest edge and
  // missing take nan_value.
  breakpoints.front() = Value(std::nextafter(edges.front(), -std::numeric_limits<double>::infinity()));
  values.push_back(row_of(nan_value()));
  for (std::size_t k = 1; k < edges.size(); ++k) values.push_back(row_of(static_cast<double>(k - 1)));
  values.push_back(row_of(nan_value()));
  values.push_back(row_of(nan_value()));
  const VexoFrame out{VexoColumn("col", VexoType::FLOAT64)};
  vexo += vexo::make<vexo::VqT_IntervalMap>(x, out,
                                            {{Value("breakpoints"), Value::list(std::move(breakpoints))},
                                             {Value("values"), Value::list(std::move(values))}});
  return out;
}

VexoFrame EqualBinTransformerEx::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  std::vector<std::size_t> positions(cutpoints_.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
  return per_position(iframe, positions, [&](const VexoFrame& one, std::size_t pos) {
    return write_to_vqt_imap(vexo, one, pos);
  });
}

VexoFrame MiniMonotonicityBinTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                        const VexoFrame& iframe) const {
  // float32 columns too: the engine bins in double precision, and a float32
  // comparison with rounded cut points could move values on a cut point.
  const VexoFrame x = vexo_cast(vexo, iframe, VexoType::FLOAT64);
  const std::vector<double>& cuts = fitted_bins();
  Value::List breakpoints, values;
  for (const double c : cuts) breakpoints.push_back(Value(c));
  for (std::size_t k = 0; k <= cuts.size(); ++k) values.push_back(row_of(static_cast<double>(k)));
  values.push_back(Value::list({Value::none()}));
  VexoFrame filled;
  for (const VexoColumn& c : x) {
    const VexoColumn ocol = c.duplicate();
    vexo += vexo::make<vexo::VqT_FillNa>(VexoFrame{c}, VexoFrame{ocol},
                                         {{Value("repl"), vexo::convert(Value(nan_replace()), c.pytype())}});
    filled += ocol;
  }
  VexoFrame out{VexoColumn("0", VexoType::FLOAT64)};
  vexo += vexo::make<vexo::VqT_IntervalMap>(filled, out,
                                            {{Value("breakpoints"), Value::list(std::move(breakpoints))},
                                             {Value("values"), Value::list(std::move(values))}});
  if (need_it_as_string_) out = vexo_cast(vexo, out, VexoType::STR);
  return out;
}

VexoFrame MonotonicityBinTransformer::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  if (binners_.empty()) throw Exception(std::string(kMonoNotFitted));
  return per_position(iframe, *cols_, [&](const VexoFrame& one, int64_t pos) {
    return binners_.at(pos).write_to_vexo(vexo, one);
  });
}

}  // namespace vennelcore::transformers
