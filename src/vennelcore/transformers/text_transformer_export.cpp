#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/text_transformer.h"

namespace vennelcore::transformers {

vexo::VexoFrame TextTransformer::write_to_vexo(vexo::VexoWriter& /*vexo*/, const vexo::VexoFrame& /*iframe*/) const {
  throw NotImplementedError("");
}

}  // namespace vennelcore::transformers
