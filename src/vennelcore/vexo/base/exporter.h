#pragma once
// What an object that writes itself into a scoring pipeline implements: the
// transformers (whose class flag `vexo` says they can), the models and meta
// models, and the target transforms (forward and inverse).
//
//   VexoFrame out = transformer.write_to_vexo(vexo, iframe);
//
// An export appends its ops to `vexo`, reading the pipeline columns of
// `iframe`, and returns the frame of the columns it produced; `iframe` itself
// is not changed. An object without an export keeps the base's, which throws
// NotImplementedError with an empty text: the pipeline build reports that as
// a transformer without an export and stops.
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::vexo {

class VexoExporter {
 public:
  virtual ~VexoExporter() = default;
  virtual VexoFrame write_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const;
  // A target transform's inverse, from the model's prediction back to the target's scale.
  virtual VexoFrame write_inverse_to_vexo(VexoWriter& vexo, const VexoFrame& iframe) const;
};

}  // namespace vennelcore::vexo
