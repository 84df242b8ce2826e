// The scoring-pipeline form of the text-keyed numeric-by-category encoder:
// the key columns as text with "___NA___" for missing ones, the rare-category
// replacement when on, one Map of the statistics table, the global value of
// each output where the lookup finds nothing. The columns keep the lookup's
// type (the table's float64): unlike transform they are not cast to the
// engine width; the models' exports cast their inputs to the width they read.
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/vexo_table.h"
#include "vennelcore/transformers/categorical/cat_num_encode_f.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

vexo::VexoFrame CVCatNumEncodeF::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw AttributeError(std::string(kCatNumFNotFitted));
  vexo::VexoFrame keys;
  for (const std::string& name : column_names_) {
    const vexo::VexoFrame text = vexo::AsType(vexo::VexoType::STR).write_to_vexo(vexo, iframe.select(name));
    keys.cbind(NanReplace(framekit::Scalar(std::string(kNaReplacer))).write_to_vexo(vexo, text));
  }
  // A category the replacer never saw comes out missing and finds no row.
  if (replacer_) keys = replacer_->write_to_vexo(vexo, keys);
  vexo::VexoFrame oframe = write_lookup_with_fills(vexo, keys, table_, *output_feature_names_, global_mean_);
  oframe.drop(dropped_names());
  return oframe;
}

}  // namespace vennelcore::transformers
