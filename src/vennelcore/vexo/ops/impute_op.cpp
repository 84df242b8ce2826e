#include "vennelcore/vexo/ops/impute_op.h"

#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

void VqT_ImputeNa::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(oframe.size() == iframe.size());
  check(!iframe.empty());
  const VexoColumn& in0 = iframe.get_column(0);
  const VexoColumn& out0 = oframe.get_column(0);
  check(in0.pytype() == out0.pytype() && out0.pytype() == PyType::Float);
  VexoType in = in0.type(), out = out0.type();
  check(out >= in);
  bool same = true;
  for (std::size_t i = 1; i < iframe.size(); ++i)
    same = same && iframe.get_column(i).type() == in && oframe.get_column(i).type() == out;
  check(same);
  Value strategy = take(params, "strategy");
  check(strategy == Value("mean"));
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_ImputeNa::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  for (const auto& c : iframe()) pb_tran.add_inputs(c.name());
  for (const auto& c : oframe()) pb_tran.add_outputs(c.name());
  check(param(params(), "strategy") == Value("mean"), kUnknownStrategy);
  pb_tran.mutable_impute_na_op()->set_type(vexopb::MEAN);
}

}  // namespace vennelcore::vexo
