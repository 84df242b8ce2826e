/*
 * Checks three ops that reduce numeric input columns to one output column, and writes each into
 * its protobuf record. The checks settle the frame shapes, take the op's own parameter if it has
 * one, and leave the rest to the base. The `toprotobuf` methods rely on what was admitted there:
 * they add the column names, then fill the record that tells the ops apart.
 */
#include "vennelcore/vexo/ops/aggregate_ops.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

// True for an empty frame, so an op that needs an input column has to test for one itself.
bool all_numeric(const VexoFrame& f) {
  return std::all_of(f.begin(), f.end(), [](const VexoColumn& c) { return is_numeric(c.type()); });
}

bool all_real(const VexoFrame& f) {
  return std::all_of(f.begin(), f.end(), [](const VexoColumn& c) { return c.pytype() == PyType::Float; });
}

void add_names(vexopb::Transform& pb_tran, const VexoTransformer& op) {
  for (const auto& c : op.iframe()) pb_tran.add_inputs(c.name());
  // Column 0 exists because the checks of all three ops demand exactly one output column.
  pb_tran.add_outputs(op.oframe().get_column(0).name());
}

}  // namespace

void VqT_Agg::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(oframe.size() == 1);
  check(all_numeric(iframe));
  check(all_numeric(oframe));
  Value op = take(params, "op");
  VexoType out = oframe.get_column(0).type();
  if (op == Value("sum") || op == Value("multiply")) {
    // Must come before `get_column(0)` below; the wording is Python's own for max() of nothing.
    if (iframe.empty()) throw ValueError("max() arg is an empty sequence");
    VexoType widest = iframe.get_column(0).type();
    for (const auto& c : iframe) widest = std::max(widest, c.type());
    // Compares by enumerator order: INT32 and FLOAT32 inputs make FLOAT32 the widest, so a FLOAT64
    // output passes and an INT64 output fails.
    check(out >= widest);
  } else if (op == Value("min") || op == Value("max")) {
    // A minimum or maximum is one of the inputs, so the types must be equal: INT32 inputs with an
    // INT64 output are refused.
    check(std::all_of(iframe.begin(), iframe.end(), [&](const VexoColumn& c) { return c.type() == out; }));
  } else {
    check(false, kInvalidOperation, {Value(py_str(op))});
  }
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Agg::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  add_names(pb_tran, *this);
  const Value& op = param(params(), "op");
  vexopb::AggType type = vexopb::AGG_TYPE_UNSPECIFIED;
  if (op == Value("sum")) type = vexopb::SUM;
  else if (op == Value("multiply")) type = vexopb::PROD;
  else if (op == Value("min")) type = vexopb::MIN;
  else if (op == Value("max")) type = vexopb::MAX;
  // Catches a name that the checks admit but the chain above does not map; a new operation has to
  // be added in both places.
  check(type != vexopb::AGG_TYPE_UNSPECIFIED, kUnknownOpType);
  pb_tran.mutable_agg_op()->set_type(type);
}

void VqT_Moment::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(oframe.size() == 1);
  check(all_numeric(iframe));
  check(all_real(oframe));
  Value order = take(params, "order");
  // The type is tested before `as_int` reads the value; order 0 passes the next check.
  check(is_int(order));
  check(order.as_int() >= 0);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Moment::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  add_names(pb_tran, *this);
  pb_tran.mutable_moment_op()->set_order(int64_field(param(params(), "order")));
}

void VqT_Median::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(oframe.size() == 1);
  // Has to precede the read of column 0 below.
  check(!iframe.empty());
  VexoType first = iframe.get_column(0).type();
  check(is_numeric(first));
  // The output must be real even for integer inputs, since the median of 1 and 2 is 1.5.
  check(all_real(oframe));
  check(std::all_of(iframe.begin(), iframe.end(), [&](const VexoColumn& c) { return c.type() == first; }));
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Median::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  add_names(pb_tran, *this);
  // The call matters though its result is dropped: it marks the record as present, and with no
  // fields to set nothing else would show which op this is.
  pb_tran.mutable_median_op();
}

}  // namespace vennelcore::vexo
