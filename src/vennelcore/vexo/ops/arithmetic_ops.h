/*
 * Declares two ops that share the same op words but differ in where the second operand comes from:
 * another column, or the "const" parameter with "pos" giving its side. Neither class keeps state
 * of its own; both rely on the frames and parameters held by the base.
 */
#pragma once
// Arithmetic between two columns, and between a column and a constant.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

// With "divide" and eps 0.5, x0 = 1 and x1 = 0 give 1 / 0.5 = 2, and x1 = -1.5 gives 1 / -2 =
// -0.5.
class VqT_BinaryOp final : public VexoOp<VqT_BinaryOp> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "BinaryOp";
  static constexpr std::string_view CLASS = "VqT_BinaryOp";
  static constexpr std::string_view DOC =
      "op \"add\" x0 + x1, \"subtract\" x0 - x1, \"multiply\" x0 * x1, \"divide\" x0 / x1 when eps is None, "
      "else x0 / (x1 + e) with e = -eps when x1 < 0 and e = eps otherwise, so that a divisor of 0 becomes eps.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

// The side matters for every op that is not commutative: with c = 2 and x = 3, "left" gives 2 - 3
// = -1 and 2 to the power 3 = 8, "right" gives 1 and 9.
class VqT_ConstBinaryOp final : public VexoOp<VqT_ConstBinaryOp> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "ConstBinaryOp";
  static constexpr std::string_view CLASS = "VqT_ConstBinaryOp";
  static constexpr std::string_view DOC =
      "With c = const and pos \"left\": \"add\" c + x, \"subtract\" c - x, \"multiply\" c * x, \"divide\" c / x, "
      "or c / (x + e) with e as in BinaryOp when eps is given, \"pow\" c to the power x; with pos \"right\": "
      "x + c, x - c, x * c, x / c, x to the power c.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

}  // namespace vennelcore::vexo
