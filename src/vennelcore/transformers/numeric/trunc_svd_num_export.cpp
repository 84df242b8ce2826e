// The truncated-SVD components in the scoring pipeline, as transform
// computes them: the inputs as float64 with infinities read as missing, each
// missing value filled as the fit decided (0 for a column missing at fit,
// else its training mean), one matrix product with the components, the
// kept outputs in the engine's precision. A fit too small to decompose
// exports its zero columns as constants.
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/estimator_exports.h"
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
    const auto k = static_cast<Eigen::Index>(x.size());
    const Eigen::MatrixXd components =
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            components_.data(), static_cast<Eigen::Index>(names_.size()), k);
    out = export_truncated_svd(components, vexo, filled);
    out.set_names(names_);
  } else {
    for (const auto& name : names_) {
      const VexoColumn zero(name, VexoType::FLOAT64);
      vexo += vexo::make<vexo::VqT_NewColumn>(VexoFrame{}, VexoFrame{zero}, {{"fill_value", Value(0.0)}});
      out += zero;
    }
  }
  out.drop(dropped_names());
  return vexo::AsType::global_float().write_to_vexo(vexo, out);
}

}  // namespace vennelcore::transformers
