/*
 * Declares three ops that fold the values of one row into a single output, each built on VexoOp
 * with itself as the template argument. None of them adds data members, so what toprotobuf writes
 * has to come from the frames and parameters the base holds, and validate_parameters is where
 * those get checked.
 */
#pragma once
// Ops that reduce each row of numeric columns to one value.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

// For a row of 2, 3 and 4, "sum" gives 9, "multiply" 24, "min" 2 and "max" 4.
class VqT_Agg final : public VexoOp<VqT_Agg> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Agg";
  static constexpr std::string_view CLASS = "VqT_Agg";
  static constexpr std::string_view DOC =
      "Over the input columns of a row: op \"sum\" the sum, \"multiply\" the product, \"min\" the minimum, "
      "\"max\" the maximum. The result is NA as soon as any input of the row is NA.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

// For a row of 1, 2, 3 and 6 the mean is 3, so order 2 gives (4 + 1 + 0 + 9) / 4 = 3.5, while
// order 1 gives 0.
class VqT_Moment final : public VexoOp<VqT_Moment> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Moment";
  static constexpr std::string_view CLASS = "VqT_Moment";
  static constexpr std::string_view DOC =
      "The order-th moment about the row's mean: the sum of (x_i - m)^order divided by the number of values "
      "n (not n - 1). order: an integer of at least 0.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

// A row of 1, 3, 5 and 9 gives (3 + 5) / 2 = 4, so the result need not be a value of the row.
class VqT_Median final : public VexoOp<VqT_Median> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Median";
  static constexpr std::string_view CLASS = "VqT_Median";
  static constexpr std::string_view DOC =
      "The median of the row's values; with an even number of values, the mean of the two central values. "
      "No parameters.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

}  // namespace vennelcore::vexo
