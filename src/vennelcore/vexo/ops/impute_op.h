#pragma once
// The op that fills a row's NAs with the mean of the row.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

class VqT_ImputeNa final : public VexoOp<VqT_ImputeNa> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "ImputeNa";
  static constexpr std::string_view CLASS = "VqT_ImputeNa";
  static constexpr std::string_view DOC =
      "Each NA of the row is replaced by the mean of the row's present values, and by 0 when the row has no "
      "present value; present values pass unchanged. strategy: \"mean\", the only value.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

}  // namespace vennelcore::vexo
