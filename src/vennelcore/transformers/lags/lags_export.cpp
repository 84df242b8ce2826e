// The lags in the scoring pipeline: per lag size L one lookup table of the
// history keyed by (time + L, groups), so that a scored row at time T finds
// the value of T - L in its groups, then a fill of the rows the table
// cannot serve with the marker. The pipeline holds the history as it is at
// the export (after the mfr cut, the cut history).
#include <set>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/lags/lags.h"
#include "vennelcore/transformers/lags/messages.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"

namespace vennelcore::transformers {

using core::Value;
using vexo::VexoColumn;
using vexo::VexoFrame;

vexo::VexoFrame LagsTransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!history_) throw Exception(fmt::format(fmt::runtime(lag_messages::kNotFitted), class_name()));
  const framekit::Frame& memo = history_->frame();
  const std::vector<std::string> names = feature_names();
  const auto times = memo.column(0).span<std::int64_t>();
  VexoFrame out;
  for (std::size_t i = 0; i < lag_sizes_.size(); ++i) {
    std::vector<std::int64_t> shifted(times.begin(), times.end());
    for (std::int64_t& t : shifted) t += lag_sizes_[i];
    framekit::Frame table = memo;
    table.set_column(0, framekit::Column::from_vector(shifted));
    const VexoFrame looked_up =
        vexo::MergeTransformer::from_frame(table, tgc_).write_to_vexo(vexo, iframe).select(*lag_feature_);
    VexoFrame value = looked_up;
    value.set_names({names[i]});
    const VexoColumn ocol = value.get_column(0).duplicate();
    vexo += vexo::make<vexo::VqT_FillNa>(value, VexoFrame{ocol},
                                         {{Value("repl"), vexo::convert(Value(nan_value_), ocol.pytype())}});
    out += ocol;
  }
  out = vexo::AsType(vexo::VexoType::FLOAT64).write_to_vexo(vexo, out);
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
