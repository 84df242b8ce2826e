/*
 * Declares three ops of the same shape: text constants that describe the op, a check of frames and
 * parameters, and a writer for its protobuf record. Each class passes itself to VexoOp as the
 * template argument, so that the base can be tied to the derived class, and inherits the base's
 * constructors.
 */
#pragma once
// Ops that rescale rows or a column: softmax, row norms, standard scaling.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

// Takes numeric columns of mixed types and needs as many float64 outputs as inputs. The row 0, 0
// gives 0.5, 0.5, and adding the same number to all inputs changes nothing.
class VqT_Softmax final : public VexoOp<VqT_Softmax> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Softmax";
  static constexpr std::string_view CLASS = "VqT_Softmax";
  static constexpr std::string_view DOC =
      "The normalised exponential over the row: output j is exp(x_j) divided by the sum of exp(x_k) over all "
      "input columns k. No parameters.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

// Inputs must already be float64, unlike those of the softmax, so other types have to be cast
// first. The row 3, -4 gives 3/7, -4/7 with "l1", 0.6, -0.8 with "l2" and 0.75, -1 with "max".
class VqT_Normalize final : public VexoOp<VqT_Normalize> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Normalize";
  static constexpr std::string_view CLASS = "VqT_Normalize";
  static constexpr std::string_view DOC =
      "Divides each element of the row by the row's norm: norm \"l1\" the sum of the absolute values, \"l2\" "
      "the square root of the sum of the squares, \"max\" the largest absolute value. A row whose norm is 0 "
      "gives zeros.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

// Works on exactly one numeric column and one float64 output, so a frame of several columns needs
// one op per column. With mean 10 and scale 2, an x of 14 becomes 2 and an x of 10 becomes 0.
class VqT_Scale final : public VexoOp<VqT_Scale> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Scale";
  static constexpr std::string_view CLASS = "VqT_Scale";
  static constexpr std::string_view DOC =
      "y = (x - mean) / scale, the transform of a standard scaler. mean: a real; scale: a real greater than "
      "0.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

}  // namespace vennelcore::vexo
