// The scoring-pipeline form of the binned-numeric target encoders: the
// binner's codes under the numeric column names, the raw categorical columns
// that are not also binned beside them, then the encoder's export, renamed
// and pruned as transform does.
#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/categorical/num_to_cat_te.h"

namespace vennelcore::transformers {

vexo::VexoFrame NumToCatTETransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!te_coder_) throw KeyError("0");
  vexo::VexoFrame coded = binner_.write_to_vexo(vexo, iframe.select(params_.cat_cols));
  coded.set_names(params_.cat_cols);
  for (const std::string& c : raw_cols_) {
    if (std::find(params_.cat_cols.begin(), params_.cat_cols.end(), c) == params_.cat_cols.end())
      coded.cbind(iframe.select(c));
  }
  vexo::VexoFrame out = te_coder_->write_to_vexo(vexo, coded);
  out.set_names(convert_feature_names(out.names()));
  out.drop(dropped_names());
  return out;
}

}  // namespace vennelcore::transformers
