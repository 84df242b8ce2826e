// The truncated-SVD components in the scoring pipeline, as transform
// computes them: the inputs as float64 with infinities read as missing, each
// missing value filled as the fit decided (0 for a column missing at fit,
// else its training mean), one matrix product with the components, the
// kept outputs in the engine's precision. A fit too small to decompose
// exports its zero columns as constants.
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/helpers.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/transformers/numeric/trunc_svd_num.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using core::Value;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

vexo::VexoFrame TruncSVDNumTransformer::write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const {
  if (!fitted_) throw ValueError(std::string(kTruncSvdNotFitted));
  VexoFrame out;
  for (const auto& name : names_) out += VexoColumn(name, VexoType::FLOAT64);
  if (decomposed()) {
    const VexoFrame x = vexo::AsType(VexoType::FLOAT64).write_to_vexo(vexo, iframe.select(*input_feature_names_));
    const double inf = std::numeric_limits<double>::infinity();
    VexoFrame filled;
    for (std::size_t c = 0; c < x.size(); ++c) {
      const VexoFrame in{x.get_column(c)};
      const VexoFrame finite = in.duplicate();
      vexo += vexo::make<vexo::VqT_Replace>(
          in, finite, {{"map", Value::list({Value::list({Value(inf), Value()}), Value::list({Value(-inf), Value()})})}});
      filled.cbind(NanReplace(framekit::Scalar(fills_.at(c))).write_to_vexo(vexo, finite));
    }
    const std::size_t k = x.size();
    Value::List matrix;
    for (std::size_t j = 0; j < names_.size(); ++j) {
      Value::List row;
      for (std::size_t c = 0; c < k; ++c) row.emplace_back(components_[j * k + c]);
      matrix.push_back(Value::list(std::move(row)));
    }
    vexo += vexo::make<vexo::VqT_MatrixProduct>(filled, out, {{"matrix", Value::list(std::move(matrix))}});
  } else {
    for (const auto& c : out)
      vexo += vexo::make<vexo::VqT_NewColumn>(VexoFrame{}, VexoFrame{c}, {{"fill_value", Value(0.0)}});
  }
  out.drop(dropped_names());
  return vexo::AsType::global_float().write_to_vexo(vexo, out);
}

}  // namespace vennelcore::transformers
