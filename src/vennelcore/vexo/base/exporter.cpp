/*
 * Supplies the default exports, which always throw, so a class must override each direction it
 * supports.
 */
#include "vennelcore/vexo/base/exporter.h"

#include "vennelcore/core/errors.h"

namespace vennelcore::vexo {

VexoFrame VexoExporter::write_to_vexo(VexoWriter&, const VexoFrame&) const {
  throw NotImplementedError("");
}

VexoFrame VexoExporter::write_inverse_to_vexo(VexoWriter&, const VexoFrame&) const {
  throw NotImplementedError("");
}

}  // namespace vennelcore::vexo
