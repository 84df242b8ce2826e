// The replacer in the scoring pipeline, as transform replaces: a numeric
// column (float32 kept, any other cast to float64) gets its fill for missing
// values and for both infinities; every other
// column, as text, gets "__VAZ__NaN__" for its missing values.
#include <algorithm>
#include <limits>

#include "vennelcore/transformers/numeric/nan_replacer.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using core::Value;
using vexo::VexoFrame;
using vexo::VexoType;

vexo::VexoFrame nan_replacer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  VexoFrame out;
  for (const auto& column : iframe) {
    const VexoFrame one{column};
    const auto it = num_nans_.find(column.name());
    if (it == num_nans_.end()) {
      const VexoFrame text = vexo::AsType(VexoType::STR).write_to_vexo(vexo, one);
      const VexoFrame filled = text.duplicate();
      vexo += vexo::make<vexo::VqT_FillNa>(text, filled, {{"repl", Value(nan_value_)}});
      out.cbind(filled);
      continue;
    }
    const VexoFrame real = vexo::AsType(VexoType::FLOAT64, {VexoType::FLOAT32}).write_to_vexo(vexo, one);
    double fill = it->second;
    if (real.get_column(0).type() == VexoType::FLOAT32)
      fill = std::min(fill, static_cast<double>(std::numeric_limits<float>::max()));
    const double inf = std::numeric_limits<double>::infinity();
    const VexoFrame bounded = real.duplicate();
    vexo += vexo::make<vexo::VqT_Replace>(
        real, bounded,
        {{"map", Value::list({Value::list({Value(inf), Value(fill)}), Value::list({Value(-inf), Value(fill)})})}});
    const VexoFrame filled = bounded.duplicate();
    vexo += vexo::make<vexo::VqT_FillNa>(bounded, filled, {{"repl", Value(fill)}});
    out.cbind(filled);
  }
  return out;
}

}  // namespace vennelcore::transformers
