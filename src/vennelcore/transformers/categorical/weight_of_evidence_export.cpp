// The scoring-pipeline form of the weight-of-evidence encoder: one lookup of
// the joint table on the input columns, the fill value of each output where
// the lookup finds nothing, then the engine's precision.
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/precision.h"
#include "vennelcore/transformers/base/vexo_table.h"
#include "vennelcore/transformers/categorical/weight_of_evidence.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/ops/cast_op.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

vexo::VexoFrame WeightOfEvidenceTransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                           const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw AttributeError(std::string(kWoeNotFitted));
  const vexo::VexoFrame in = iframe.select(*input_feature_names_);
  const std::vector<std::string>& names = *output_feature_names_;
  std::vector<vexo::VexoColumn> looked_up;
  for (const std::string& n : names) looked_up.emplace_back(n, "float64");
  vexo += vexo::make<vexo::VqT_Map>(in, vexo::VexoFrame(looked_up),
                                    {{"map", exact_key_pairs(joint_, in, true)},
                                     {"missing", core::Value::list(core::Value::List(names.size()))}});

  vexo::VexoFrame oframe;
  for (size_t i = 0; i < names.size(); ++i) {
    oframe.cbind(NanReplace(framekit::Scalar(woes_[i])).write_to_vexo(vexo, vexo::VexoFrame{looked_up[i]}));
  }
  oframe.drop(dropped_names());
  return as_precision(vexo, oframe);
}

}  // namespace vennelcore::transformers
