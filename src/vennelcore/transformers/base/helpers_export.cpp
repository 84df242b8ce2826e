// The scoring-pipeline forms of the helper steps: toVector and
// DenseTransformer have no step of their own (the pipeline's frames are
// already flat and dense), NanReplace fills each column's missing values,
// ExpandTransformer pads with columns of zeros.
#include <set>
#include <string>

#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/const_ops.h"

namespace vennelcore::transformers {

using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

VexoFrame toVector::write_to_vexo(vexo::VexoWriter& /*vexo*/, const VexoFrame& iframe) const { return iframe; }

VexoFrame DenseTransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/, const VexoFrame& iframe) const {
  return iframe;
}

VexoFrame NanReplace::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  const core::Value repl = get_params().at(core::Value("nan_replacement"));
  VexoFrame out;
  for (const VexoColumn& c : iframe) {
    const VexoFrame one{c};
    const VexoFrame filled = one.duplicate();
    vexo += vexo::make<vexo::VqT_FillNa>(one, filled, {{core::Value("repl"), repl}});
    out.cbind(filled);
  }
  return out;
}

VexoFrame ExpandTransformer::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  if (!min_dims_ || static_cast<std::int64_t>(iframe.size()) >= *min_dims_) return iframe;
  // The widest of float64 and the input's types, as transform's common type.
  VexoType common = VexoType::FLOAT64;
  for (const VexoColumn& c : iframe)
    if (common < c.type()) common = c.type();
  VexoFrame out = vexo_cast(vexo, iframe, common);
  std::set<std::string> taken;
  for (const VexoColumn& c : out) taken.insert(c.name());
  // The integer 0 whatever the type: the text form writes "fill_value = 0".
  const core::Value zero(std::int64_t{0});
  std::int64_t k = 0;
  for (auto n = static_cast<std::int64_t>(iframe.size()); n < *min_dims_; ++n) {
    while (taken.contains(std::to_string(k))) ++k;
    const VexoColumn pad(std::to_string(k), common);
    taken.insert(pad.name());
    vexo += vexo::make<vexo::VqT_NewColumn>(VexoFrame{}, VexoFrame{pad}, {{core::Value("fill_value"), zero}});
    out += pad;
  }
  return out;
}

}  // namespace vennelcore::transformers
