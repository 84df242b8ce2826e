// The scoring-pipeline form of the binned-numeric weight-of-evidence encoder:
// the binner's export, then the coder's own export on the binned columns
// under the numeric columns' names. The outputs keep the coder's width (the
// engine's float type); transform casts to the width the precision setting
// names at the call, the pipeline adds no cast of its own.
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/categorical/num_to_cat_woe.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

vexo::VexoFrame NumToCatWoETransformer::write_to_vexo(vexo::VexoWriter& vexo,
                                                      const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw AttributeError(std::string(kNumToCatWoENotFitted));
  const std::vector<std::string>& cols = *input_feature_names_;
  const vexo::VexoFrame in = iframe.select(cols);
  vexo::VexoFrame binned_x = equal_ ? equal_->write_to_vexo(vexo, in) : monotonic_->write_to_vexo(vexo, in);
  binned_x.set_names(cols);
  vexo::VexoFrame transformed_x = coder_.write_to_vexo(vexo, binned_x);
  transformed_x.set_names(convert_feature_names(transformed_x.names()));
  transformed_x.drop(dropped_names());
  return transformed_x;
}

}  // namespace vennelcore::transformers
