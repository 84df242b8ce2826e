/*
 * Checks the softmax, norm and scaling ops and writes their protobuf records. For each op,
 * validate_parameters tests the frames and the op's own parameters before handing over to the base
 * class, and toprotobuf adds column names and fills the record. The rescaling itself is not done
 * here. Archive and folder go unused, because the records hold all that these ops need and no
 * table entry is written.
 */
#include "vennelcore/vexo/ops/scaling_ops.h"

#include <algorithm>

#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

bool all_float64(const VexoFrame& f) {
  return std::all_of(f.begin(), f.end(), [](const VexoColumn& c) { return c.typestr() == "float64"; });
}

void add_all_names(vexopb::Transform& pb_tran, const VexoTransformer& op) {
  // Names go in frame order, which is what ties output j to input j.
  for (const auto& c : op.iframe()) pb_tran.add_inputs(c.name());
  for (const auto& c : op.oframe()) pb_tran.add_outputs(c.name());
}

}  // namespace

void VqT_Softmax::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(oframe.size() == iframe.size());
  for (const auto& c : iframe) check(is_numeric(c.type()));
  for (const auto& c : oframe) check(c.typestr() == "float64");
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Softmax::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  add_all_names(pb_tran, *this);
  // Called for its effect: the accessor marks the softmax record as present although there is no
  // parameter to put in it. Without the call the transform would name columns but carry no op.
  pb_tran.mutable_softmax_op();
}

void VqT_Normalize::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(iframe.size() == oframe.size());
  // Needs its own check, because all_float64 is true for a frame without columns.
  check(!iframe.empty());
  check(params.contains(Value("norm")));
  Value norm = take(params, "norm");
  check(norm == Value("l1") || norm == Value("l2") || norm == Value("max"));
  check(all_float64(iframe));
  check(all_float64(oframe));
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Normalize::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  add_all_names(pb_tran, *this);
  const Value& norm = param(params(), "norm");
  // The unspecified type stands for "no match yet": "l2" turns it into L2_NORM, while a norm
  // outside the three names leaves it and is refused below before the record is created.
  vexopb::NormType type = vexopb::NORM_TYPE_UNSPECIFIED;
  if (norm == Value("l1")) type = vexopb::L1_NORM;
  else if (norm == Value("l2")) type = vexopb::L2_NORM;
  else if (norm == Value("max")) type = vexopb::MAX_NORM;
  check(type != vexopb::NORM_TYPE_UNSPECIFIED, kUnknownNormType);
  pb_tran.mutable_normalize_op()->set_type(type);
}

void VqT_Scale::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(iframe.size() == 1);
  check(oframe.size() == 1);
  check(is_numeric(iframe.get_column(0).type()));
  check(oframe.get_column(0).typestr() == "float64");
  Value mean = take(params, "mean");
  Value scale = take(params, "scale");
  check(is_float(mean));
  check(is_float(scale));
  // The transform divides by the scale, so 0 is refused along with negative numbers. NaN fails as
  // well, since NaN > 0 is false.
  check(scale.as_double() > 0);
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Scale::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_inputs(iframe().get_column(0).name());
  pb_tran.add_outputs(oframe().get_column(0).name());
  auto* m = pb_tran.mutable_scale_op();
  m->set_scale(float_field(param(params(), "scale")));
  m->set_mean(float_field(param(params(), "mean")));
}

}  // namespace vennelcore::vexo
