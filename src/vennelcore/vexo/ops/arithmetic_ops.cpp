/*
 * Checks the arguments of the two arithmetic ops and writes each op into its protobuf record.
 * Validation settles the shape of the frames, the column types and the accepted words; the record
 * writers then read the stored parameters back, turn the op word into an enum through one shared
 * table, and pick the typed field for a constant or eps from the type of the first input column. A
 * value that its typed field cannot take is therefore found only when the record is written.
 */
#include "vennelcore/vexo/ops/arithmetic_ops.h"

#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

bool is_one_of(const Value& v, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (v == Value(w)) return true;
  return false;
}

// Takes `eps` when present; when it is not none it is a number above 0.
void take_eps(ValueMap& params) {
  Value eps = take_or_none(params, "eps");
  if (eps.is_null()) return;
  check(is_number(eps));
  // With eps above 0 the shift described in the op's DOC moves a divisor away from zero on both
  // sides: for eps 0.5 a divisor of -2 becomes -2.5 and 0 becomes 0.5. A negative eps could cancel
  // the divisor instead.
  check(eps.as_double() > 0);
}

// Shared by both ops. An unknown word gives ARITH_OP_UNSPECIFIED rather than an error, so each
// caller has to test the result before storing it.
vexopb::ArithOp arith_type(const Value& op) {
  if (op == Value("add")) return vexopb::ADD;
  if (op == Value("subtract")) return vexopb::SUBTRACT;
  if (op == Value("multiply")) return vexopb::MULTIPLY;
  if (op == Value("divide")) return vexopb::DIVIDE;
  if (op == Value("pow")) return vexopb::POW;
  return vexopb::ARITH_OP_UNSPECIFIED;
}

// The eps of a real column's division, into the field of its width.
void set_eps(vexopb::BinaryOp& m, VexoType t, const Value& eps) {
  // Without an eps neither field is set, which leaves the plain x0 / x1 division.
  if (eps.is_null()) return;
  if (t == VexoType::FLOAT32) m.set_float32_eps(static_cast<float>(float_field(eps)));
  if (t == VexoType::FLOAT64) m.set_float64_eps(float_field(eps));
}

// Exactly one field is set, chosen by the column's type and not by the constant's own. An INT32
// column with const 3 sets int32_val; const 2.5 gets through validate_parameters, which does not
// compare it with the column type, and fails here in int32_field. A type without a case ends in
// the check below the switch.
void set_const(vexopb::ConstBinaryOp& m, VexoType t, const Value& c) {
  switch (t) {
    case VexoType::INT32: m.set_int32_val(int32_field(c)); return;
    case VexoType::INT64: m.set_int64_val(int64_field(c)); return;
    case VexoType::FLOAT32: m.set_float32_val(static_cast<float>(float_field(c))); return;
    case VexoType::FLOAT64: m.set_float64_val(float_field(c)); return;
    default: break;
  }
  check(false, kUnknownColType);
}

}  // namespace

void VqT_BinaryOp::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(iframe.size() == 2);
  check(oframe.size() == 1);
  // The types must match because toprotobuf looks at column 0 alone to choose the width of the eps
  // field.
  check(iframe.get_column(0).type() == iframe.get_column(1).type());
  check(is_numeric(iframe.get_column(0).type()));
  Value op = take(params, "op");
  check(is_one_of(op, {"add", "subtract", "multiply", "divide"}));
  // eps is looked for with "divide" only, since no other op has a divisor to shift.
  if (op == Value("divide")) take_eps(params);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_BinaryOp::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_inputs(iframe().get_column(0).name());
  pb_tran.add_inputs(iframe().get_column(1).name());
  pb_tran.add_outputs(oframe().get_column(0).name());
  auto* m = pb_tran.mutable_binary_op();
  vexopb::ArithOp type = arith_type(param(params(), "op"));
  // POW comes from the shared table but belongs to the constant op only, so it is refused here as
  // an unknown op.
  check(type != vexopb::ARITH_OP_UNSPECIFIED && type != vexopb::POW, kUnknownOpType);
  m->set_type(type);
  if (type == vexopb::DIVIDE) set_eps(*m, iframe().get_column(0).type(), param(params(), "eps"));
}

void VqT_ConstBinaryOp::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe,
                                            ValueMap& params) const {
  check(iframe.size() == 1);
  check(oframe.size() == 1);
  VexoType in = iframe.get_column(0).type();
  check(is_numeric(in));
  check(is_numeric(oframe.get_column(0).type()));
  // The constant is stored in the input column's type, and the result keeps that type.
  check(oframe.get_column(0).type() == in);
  Value op = take(params, "op");
  check(is_one_of(op, {"add", "subtract", "multiply", "divide", "pow"}));
  Value c = take(params, "const");
  check(is_plain_number(c));
  Value pos = take(params, "pos");
  check(is_one_of(pos, {"left", "right"}));
  // Only c / x has the column as its divisor. With pos "right" the divisor is the constant itself,
  // so no eps is taken.
  if (op == Value("divide") && pos == Value("left")) take_eps(params);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_ConstBinaryOp::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_inputs(iframe().get_column(0).name());
  pb_tran.add_outputs(oframe().get_column(0).name());
  auto* m = pb_tran.mutable_const_binary_op();
  // validate_parameters lets only "left" and "right" through, so anything but "left" means
  // "right".
  m->set_pos(param(params(), "pos") == Value("left") ? vexopb::LEFT : vexopb::RIGHT);
  vexopb::ArithOp type = arith_type(param(params(), "op"));
  check(type != vexopb::ARITH_OP_UNSPECIFIED, kUnknownOpType);
  m->set_type(type);
  VexoType in = iframe().get_column(0).type();
  // The record has no place for the eps of c / (x + eps): only the text form
  // carries it, and the runtime divides c / x.
  set_const(*m, in, param(params(), "const"));
}

}  // namespace vennelcore::vexo
