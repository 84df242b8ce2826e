/*
 * Declares the conversion op, whose target type is given twice, as the "type" parameter and as the
 * output column's type.
 */
#pragma once
// The op that converts a column to another type.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

// The class keeps no converted type of its own: changing the target means changing both the
// parameter and the output frame.
class VqT_AsType final : public VexoOp<VqT_AsType> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "AsType";
  static constexpr std::string_view CLASS = "VqT_AsType";
  static constexpr std::string_view DOC =
      "y is x converted to type, a plain type conversion; the target type is the output column's. A str "
      "value converted to datetime64 is parsed by format when one is given.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

}  // namespace vennelcore::vexo
