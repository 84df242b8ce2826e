// The pairwise interactions in the scoring pipeline: per planned column its
// two operands as float64, then one binary op ("divide" with the guard
// 1e-15 for the safe division), in fitting order, less the dropped columns.
#include "vennelcore/transformers/numeric/interactions.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/steps.h"

namespace vennelcore::transformers {

vexo::VexoFrame BulkInteractionsTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                           const vexo::VexoFrame& iframe) const {
  vexo::VexoFrame out;
  for (const Planned& p : plan_) {
    core::ValueMap params;
    if (p.op == InteractionOp::safe_divide) {
      params.set("op", core::Value("divide"));
      params.set("eps", core::Value(kSafeDivideEps));
    } else {
      params.set("op", core::Value(std::string(kInteractionOps[static_cast<std::size_t>(p.op)].name)));
    }
    const vexo::VexoFrame result{vexo::VexoColumn(p.name, vexo::VexoType::FLOAT64)};
    const vexo::VexoFrame operands = vexo::AsType(vexo::VexoType::FLOAT64)
                                         .write_to_vexo(vexo, iframe.select(std::vector<std::string>{p.first, p.second}));
    vexo += vexo::make<vexo::VqT_BinaryOp>(operands, result, std::move(params));
    out.cbind(result);
  }
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
