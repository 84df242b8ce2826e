#include "vennelcore/vexo/ops/math_ops.h"

#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

// One numeric input column, one real output column.
void check_unary_frames(const VexoFrame& iframe, const VexoFrame& oframe) {
  check(iframe.size() == 1 && oframe.size() == 1);
  check(oframe.get_column(0).pytype() == PyType::Float);
  check(is_numeric(iframe.get_column(0).type()));
}

void add_names(vexopb::Transform& pb_tran, const VexoTransformer& op) {
  pb_tran.add_inputs(op.iframe().get_column(0).name());
  pb_tran.add_outputs(op.oframe().get_column(0).name());
}

}  // namespace

void VqT_Sigmoid::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(oframe.size() == iframe.size() && iframe.size() == 1);
  check(is_numeric(iframe.get_column(0).type()));
  check(oframe.get_column(0).typestr() == "float64");
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Sigmoid::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  add_names(pb_tran, *this);
  pb_tran.mutable_sigmoid_op();
}

#define VZ_VEXO_PLAIN_UNARY(Class, field)                                                                      \
  void Class::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const { \
    check_unary_frames(iframe, oframe);                                                                      \
    VexoTransformer::validate_parameters(iframe, oframe, params);                                            \
  }                                                                                                          \
  void Class::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {             \
    add_names(pb_tran, *this);                                                                               \
    pb_tran.mutable_##field();                                                                               \
  }

VZ_VEXO_PLAIN_UNARY(VqT_Log, log_op)
VZ_VEXO_PLAIN_UNARY(VqT_Exp, exp_op)
VZ_VEXO_PLAIN_UNARY(VqT_ExpM1, expm1_op)
VZ_VEXO_PLAIN_UNARY(VqT_Sqrt, sqrt_op)

#undef VZ_VEXO_PLAIN_UNARY

void VqT_Power::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check_unary_frames(iframe, oframe);
  Value exp = take(params, "exp");
  check(is_number(exp));
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Power::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  add_names(pb_tran, *this);
  pb_tran.mutable_power_op()->set_exp(float_field(param(params(), "exp")));
}

}  // namespace vennelcore::vexo
