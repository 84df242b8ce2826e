/*
 * Validates and writes three small ops: one that makes a column from a constant, one that tests
 * for NA and one that replaces NA. The constants go into a field chosen by the output column's
 * type, and a type without such a field is refused while the record is written, after validation
 * has passed. In each record the op is marked by touching its submessage, even where there is
 * nothing to put into it.
 */
#include "vennelcore/vexo/ops/const_ops.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

// The typed field a constant goes into: a type without a field, or a value
// the field cannot hold exactly, fails when the record is written, not as a
// silent cast.
void set_fill_value(vexopb::NewColumnOp& m, VexoType t, const Value& v) {
  // STR and BOOL have no case here, so a constant for such a column ends in the check below.
  switch (t) {
    case VexoType::INT32: m.set_int32_fill_value(int32_field(v)); return;
    case VexoType::INT64: m.set_int64_fill_value(int64_field(v)); return;
    case VexoType::FLOAT32: m.set_float32_fill_value(static_cast<float>(float_field(v))); return;
    case VexoType::FLOAT64: m.set_float64_fill_value(float_field(v)); return;
    default: break;
  }
  check(false, kUnknownFillValueType);
}

void set_replacement(vexopb::FillNaOp& m, VexoType t, const Value& v) {
  switch (t) {
    case VexoType::INT32: m.set_int32_replacement(int32_field(v)); return;
    case VexoType::INT64: m.set_int64_replacement(int64_field(v)); return;
    case VexoType::FLOAT32: m.set_float32_replacement(static_cast<float>(float_field(v))); return;
    case VexoType::FLOAT64: m.set_float64_replacement(float_field(v)); return;
    // Text has a field here, unlike in NewColumnOp. The kind is tested first so that a wrong one
    // raises a TypeError naming the value and its type.
    case VexoType::STR:
      if (!v.is_string()) throw TypeError(pyformat(kTableStrType, v, v.type_name()));
      m.set_string_replacement(v.as_string());
      return;
    default: break;
  }
  check(false, kUnknownFillNaValueType);
}

}  // namespace

void VqT_NewColumn::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(iframe.size() == 0, kNewColumnNoInput);
  check(oframe.size() == 1);
  Value fill_value = take(params, "fill_value");
  const VexoColumn& col = oframe.get_column(0);
  check(col.type() != VexoType::DATETIME64, kDateTimeNotSupported);
  // The constant has to survive conversion to the column's Python type unchanged. For an integer
  // column 2.5 is refused, because no integer equals it. None passes and stands for NA.
  check(fill_value.is_null() || convert(fill_value, col.pytype()) == fill_value);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_NewColumn::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_outputs(oframe().get_column(0).name());
  // This call already marks the record as a new-column op. The NA case below returns without
  // setting a fill value, and the record still says which op it is.
  auto* m = pb_tran.mutable_new_col_op();
  VexoType t = oframe().types(0);
  const Value& fill_value = param(params(), "fill_value");
  if (fill_value.is_null()) {
    // No constant: a column of the type's NA.
    check(t == VexoType::INT32 || t == VexoType::INT64 || t == VexoType::FLOAT32 || t == VexoType::FLOAT64,
          kUnknownFillValueType);
    return;
  }
  set_fill_value(*m, t, fill_value);
}

void VqT_IsNa::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(iframe.size() == 1 && oframe.size() == 1);
  // Only the output type is fixed; the input column may have any type.
  check(oframe.get_column(0).typestr() == "bool");
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_IsNa::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_inputs(iframe().get_column(0).name());
  pb_tran.add_outputs(oframe().get_column(0).name());
  // The result is not used, but the call is needed: it creates the empty submessage that tells
  // which op the record holds.
  pb_tran.mutable_is_na_op();
}

void VqT_FillNa::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(oframe.size() == 1 && iframe.size() == 1);
  // Values that are not NA pass through unchanged, so both columns need the same type.
  check(oframe.get_column(0).type() == iframe.get_column(0).type());
  PyType kind = oframe.get_column(0).pytype();
  Value repl = take(params, "repl");
  // Stricter than the fill_value test above: repl is not converted and compared but must already
  // be an instance of the column's Python type. The message names the value, the expected type and
  // the actual one.
  check(is_instance(repl, kind), kReplWrongType,
        {repl, Value(std::string(pytype_text(kind))), Value(repl.type_name())});
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_FillNa::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_inputs(iframe().get_column(0).name());
  pb_tran.add_outputs(oframe().get_column(0).name());
  set_replacement(*pb_tran.mutable_fill_na_op(), oframe().get_column(0).type(), param(params(), "repl"));
}

}  // namespace vennelcore::vexo
