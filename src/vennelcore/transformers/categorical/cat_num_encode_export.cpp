// The scoring-pipeline form of the numeric-by-category encoder: the rare
// categories replaced as in fitting, one lookup of the statistics table on
// the categorical columns, the full-data statistic where the lookup finds
// nothing or the category was never seen. The columns keep the lookup's
// float64: unlike transform they are not cast to the engine width.
#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/vexo_table.h"
#include "vennelcore/transformers/categorical/cat_num_encode.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

vexo::VexoFrame CVCatNumEncodeDT::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (pandas_) return pandas_->write_to_vexo(vexo, iframe);
  if (!fitted_) throw AttributeError(std::string(kCatNumNotFitted));
  vexo::VexoFrame keys = iframe.select(column_names_);
  vexo::VexoFrame unseen;
  if (replacer_) {
    unseen = replacer_->write_unseen_to_vexo(vexo, keys);
    keys = replacer_->write_to_vexo(vexo, keys);
  }
  std::vector<vexo::VexoColumn> looked_up;
  for (const std::string& n : col_list_) looked_up.emplace_back(n, "float64");
  vexo += vexo::make<vexo::VqT_Map>(keys, vexo::VexoFrame(looked_up),
                                    {{"map", map_pairs(table_, keys, true)},
                                     {"missing", core::Value::list(core::Value::List(col_list_.size()))}});
  // One fill per output, in output order (numeric column outer).
  vexo::VexoFrame oframe;
  for (const std::string& name : *output_feature_names_) {
    const size_t c =
        static_cast<size_t>(std::find(col_list_.begin(), col_list_.end(), name) - col_list_.begin());
    if (c == col_list_.size()) throw KeyError(py_repr(core::Value(name)));
    vexo::VexoColumn found = looked_up[c];
    if (!unseen.empty()) {
      // A category fitting never saw reads as missing after the replacement;
      // the marker sends it to the full-data statistic, not the missing group.
      found = vexo::VexoColumn(col_list_[c], "float64");
      vexo += vexo::make<vexo::VqT_BinaryOp>(vexo::VexoFrame{looked_up[c], unseen.get_column(0)},
                                             vexo::VexoFrame{found}, {{"op", "add"}});
    }
    oframe.cbind(NanReplace(framekit::Scalar(global_mean_[c])).write_to_vexo(vexo, vexo::VexoFrame{found}));
  }
  oframe.drop(dropped_names());
  return oframe;
}

}  // namespace vennelcore::transformers
