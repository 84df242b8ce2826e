#pragma once
// Ops on date-time columns: calendar parts, and parts on the unit circle.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

class VqT_Datepart final : public VexoOp<VqT_Datepart> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "Datepart";
  static constexpr std::string_view CLASS = "VqT_Datepart";
  static constexpr std::string_view DOC =
      "y is the part fn of the date-time x: \"year\", \"quarter\", \"month\", \"week\" (of the year), "
      "\"weekday\", \"day\" (of the month), \"dayofyear\", \"hour\", \"minute\" or \"second\"; an integer.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

class VqT_DatePolar final : public VexoOp<VqT_DatePolar> {
 public:
  using VexoOp::VexoOp;
  static constexpr std::string_view NAME = "DatePolar";
  static constexpr std::string_view CLASS = "VqT_DatePolar";
  static constexpr std::string_view DOC =
      "The outputs are cos(2 pi v / p) and then sin(2 pi v / p), the part v and period p named by fn: "
      "\"hour_in_day\" (24), \"minute_in_hour\" (60), \"day_in_month\" (365.25/12), \"day_in_year\" (365.25), "
      "\"quarter_in_year\" (4), \"month_in_year\" (12), \"week_in_year\" (365.25/7), \"weekday_in_week\" (7). "
      "Written in the text form only.";
  void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override;
  void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override;
};

}  // namespace vennelcore::vexo
