#pragma once
// Ops that apply one function to every value of a numeric column, into a
// real column.
#include "vennelcore/vexo/base/transformer.h"

namespace vennelcore::vexo {

#define VZ_VEXO_UNARY_OP(Class, Name, Doc)                                                                    \
  class Class final : public VexoOp<Class> {                                                                  \
   public:                                                                                                    \
    using VexoOp::VexoOp;                                                                                     \
    static constexpr std::string_view NAME = Name;                                                            \
    static constexpr std::string_view CLASS = #Class;                                                         \
    static constexpr std::string_view DOC = Doc;                                                              \
    void validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const override; \
    void toprotobuf(vexopb::Transform& pb_tran, PipelineArchive& ziph, std::string_view base_dir) const override; \
  }

VZ_VEXO_UNARY_OP(VqT_Sigmoid, "Sigmoid", "The standard logistic function 1/(1 + exp(-x)). No parameters.");
VZ_VEXO_UNARY_OP(VqT_Log, "Log", "The natural logarithm log(x). No parameters.");
VZ_VEXO_UNARY_OP(VqT_Exp, "Exp", "exp(x). No parameters.");
VZ_VEXO_UNARY_OP(VqT_ExpM1, "ExpM1",
                 "exp(x) - 1, computed as one function: more accurate than exp(x) minus 1 for small x. No "
                 "parameters.");
VZ_VEXO_UNARY_OP(VqT_Sqrt, "Sqrt", "The square root sqrt(x). No parameters.");
VZ_VEXO_UNARY_OP(VqT_Power, "Power", "x raised to the power exp. exp: the exponent, a number, integer or real.");

#undef VZ_VEXO_UNARY_OP

}  // namespace vennelcore::vexo
