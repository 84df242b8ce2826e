// The scoring-pipeline form of the cluster target encoder: the clusterer's
// nearest-centre ids, then the encoder's export, renamed and pruned as
// transform does.
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/categorical/cluster_te.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {

vexo::VexoFrame ClusterTETransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!te_coder_) throw ValueError(std::string(kClusterNotFitted));
  const vexo::VexoFrame ids = cluster_id_->write_to_vexo(vexo, iframe.select(params_.num_cols));
  vexo::VexoFrame out = te_coder_->write_to_vexo(vexo, ids);
  out.set_names(convert_feature_names(out.names()));
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
