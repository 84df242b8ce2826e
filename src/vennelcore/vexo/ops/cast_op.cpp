/*
 * Validates a column conversion and writes its record. The "type" parameter has to agree with the
 * output column, so the record carries only the column names and an optional format, and the
 * target type is read from the output column.
 */
#include "vennelcore/vexo/ops/cast_op.h"

#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

bool is_type_text(const Value& v) {
  for (const char* t : {"bool", "str", "float32", "float64", "int32", "int64", "datetime64"})
    if (v == Value(t)) return true;
  return false;
}

}  // namespace

void VqT_AsType::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(iframe.size() == 1);
  check(oframe.size() == 1);
  VexoType in = iframe.get_column(0).type(), out = oframe.get_column(0).type();
  // Tested ahead of the take so that a missing type is reported with its own message.
  check(params.contains(Value("type")), kTypeMissing);
  Value type = take(params, "type");
  check(type.is_string());
  check(is_type_text(type), kInvalidType, {type});
  // A conversion to the type the column already has is refused: "int64" to "int64" fails here.
  check(type.as_string() != typestr(in));
  check(type.as_string() == typestr(out));
  // Which formats are accepted depends on the pair of types. Parsing text into datetime64 takes
  // any text, other types written as text take only the two listed formats, and for the remaining
  // pairs, datetime64 to str among them, format is not looked at.
  if (in == VexoType::STR && out == VexoType::DATETIME64) {
    Value format = take_or_none(params, "format");
    check(format.is_null() || format.is_string());
  } else if (out == VexoType::STR && in != VexoType::DATETIME64) {
    // Numbers written as text columns hold them: "%d" or "%f", missing as "nan".
    Value format = take_or_none(params, "format");
    check(format.is_null() || format == Value("%d") || format == Value("%f"));
  }
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_AsType::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_inputs(iframe().get_column(0).name());
  pb_tran.add_outputs(oframe().get_column(0).name());
  auto* m = pb_tran.mutable_as_type_op();
  const Value& format = param(params(), "format");
  // With no text format the field stays unset.
  if (format.is_string()) m->set_format_string(format.as_string());
}

}  // namespace vennelcore::vexo
