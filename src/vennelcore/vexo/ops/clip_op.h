/*
 * Declares the clip op, which holds no bounds itself: they stay in the parameters until the record
 * is written.
 */
#pragma once
// The op that bounds a numeric column to an interval.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

// With min 0 and max 10, the values -3, 4 and 12 become 0, 4 and 10; with max None, 12 stays 12.
class VqT_Clip final : public VexoOp<VqT_Clip> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Clip";
  static constexpr std::string_view CLASS = "VqT_Clip";
  static constexpr std::string_view DOC =
      "Bounds a column to the closed interval [min, max]: min below min, max above max, else the value. "
      "min, max: numbers other than truth values, or None for an open side (written as the type's extreme "
      "finite value).";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

}  // namespace vennelcore::vexo
