/*
 * Declares three ops around constants and NA. They differ in what they ask of the frames: the
 * first takes no input column, the second turns one column into a boolean one, and the third keeps
 * the type of its input. None of them has data members, so constants stay in the parameters held
 * by the base.
 */
#pragma once
// Ops that make a constant column, test for NA and fill NA.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

// With fill_value 7 every row holds 7; with None every row is NA.
class VqT_NewColumn final : public VexoOp<VqT_NewColumn> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "NewColumn";
  static constexpr std::string_view CLASS = "VqT_NewColumn";
  static constexpr std::string_view DOC =
      "Creates one new column and fills every row with fill_value, which has the output column's type (NA "
      "when fill_value is None). Takes no input columns.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

// A column of 4, NA, 0 gives false, true, false: a zero is a value and not a missing one.
class VqT_IsNa final : public VexoOp<VqT_IsNa> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "IsNa";
  static constexpr std::string_view CLASS = "VqT_IsNa";
  static constexpr std::string_view DOC =
      "Equivalent to isna: for each row 1 (True) if the input value is NA and 0 (False) otherwise. No "
      "parameters; the result is boolean.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

// With repl 9 a column of 4, NA, 0 becomes 4, 9, 0. Since repl has the column's own type, filling
// never changes that type.
class VqT_FillNa final : public VexoOp<VqT_FillNa> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "FillNa";
  static constexpr std::string_view CLASS = "VqT_FillNa";
  static constexpr std::string_view DOC =
      "For each row, repl if the input value is NA, otherwise the input value unchanged. The output type is "
      "the input type, and repl has the input column's type.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

}  // namespace vennelcore::vexo
