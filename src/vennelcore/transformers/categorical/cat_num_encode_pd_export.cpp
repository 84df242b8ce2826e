// The scoring-pipeline form of CVCatNumEncode: the key columns as text, a
// missing value reading what transform reads ("nan", "None"), the
// rare-category replacement when on, one Map of the statistics table, the
// global value of each output where the lookup finds nothing (by position),
// the columns keeping the lookup's float64 (transform casts to the engine
// width; the pipeline does not).
#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/base/vexo_table.h"
#include "vennelcore/transformers/categorical/cat_num_encode_pd.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {
namespace {

// What transform reads a missing category of a column of this type as.
std::string missing_text(vexo::VexoType t) {
  switch (t) {
    case vexo::VexoType::INT32:
    case vexo::VexoType::INT64:
    case vexo::VexoType::FLOAT32:
    case vexo::VexoType::FLOAT64:
      return "nan";
    case vexo::VexoType::DATETIME64:
      return "NaT";
    default:
      return "None";
  }
}

}  // namespace

vexo::VexoFrame CVCatNumEncode::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw AttributeError(std::string(kCatNumPdNotFitted));
  vexo::VexoFrame keys;
  for (const std::string& name : column_names_) {
    const vexo::VexoFrame one = iframe.select(name);
    // The runtime's cast keeps a missing value missing; transform reads it
    // as the text its column type gives.
    const vexo::VexoFrame text = vexo::AsType(vexo::VexoType::STR).write_to_vexo(vexo, one);
    keys.cbind(
        NanReplace(framekit::Scalar(missing_text(one.get_column(0).type()))).write_to_vexo(vexo, text));
  }
  if (replacer_) keys = replacer_->write_to_vexo(vexo, keys);
  vexo::VexoFrame oframe = write_lookup_with_fills(vexo, keys, table_, *output_feature_names_, global_mean_);
  oframe.drop(dropped_names());
  return oframe;
}

}  // namespace vennelcore::transformers
